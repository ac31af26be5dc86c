#pragma once

// The signature of anything the layer binds: free functions, member functions (any qualifiers) and
// function objects (lambdas).

#include <cstddef>
#include <tuple>

namespace Sqrat {

template <class F> struct FunctionTraits : FunctionTraits<decltype(&F::operator())> {
    // A function object is called like a free function.
    static constexpr bool kMember = false;
};

template <class R, class... A> struct FunctionTraits<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
    using Owner = void;
    static constexpr bool kMember = false;
    static constexpr std::size_t kArity = sizeof...(A);
};

template <class R, class... A> struct FunctionTraits<R (*)(A...) noexcept> : FunctionTraits<R (*)(A...)> {};

#define SQRAT_MEMBER_TRAITS(QUALIFIERS)                                                                      \
    template <class R, class C, class... A> struct FunctionTraits<R (C::*)(A...) QUALIFIERS> {               \
        using Result = R;                                                                                    \
        using Args = std::tuple<A...>;                                                                       \
        using Owner = C;                                                                                     \
        static constexpr bool kMember = true;                                                                \
        static constexpr std::size_t kArity = sizeof...(A);                                                  \
    };
SQRAT_MEMBER_TRAITS()
SQRAT_MEMBER_TRAITS(const)
SQRAT_MEMBER_TRAITS(noexcept)
SQRAT_MEMBER_TRAITS(const noexcept)
SQRAT_MEMBER_TRAITS(&)
SQRAT_MEMBER_TRAITS(const&)
#undef SQRAT_MEMBER_TRAITS

} // namespace Sqrat
