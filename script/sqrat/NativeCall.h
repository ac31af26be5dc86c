#pragma once

// Makes native closures out of C++ callables. The callable is copied into a userdata that the closure
// keeps as its free variable; the closure checks the argument count, converts each argument with
// Var, calls, pushes the result with PushResult, and runs inside ErrorGuard so that nothing thrown
// reaches the engine. Overloads by argument count share one dispatching closure per name.

#include "script/SquirrelApi.h"
#include "script/sqrat/ArgumentError.h"
#include "script/sqrat/ClassType.h"
#include "script/sqrat/ErrorGuard.h"
#include "script/sqrat/Exception.h"
#include "script/sqrat/FunctionTraits.h"
#include "script/sqrat/InstanceHolder.h"
#include "script/sqrat/OwnedHolder.h"
#include "script/sqrat/Var.h"

#include <cstddef>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Sqrat {

class NativeCall {
  public:
    // A closure calling `f` with the script's arguments; `this` is not used.
    template <class F> static void pushStatic(HSQUIRRELVM v, F f) {
        using Traits = FunctionTraits<F>;
        pushClosure(v, std::move(f), &staticThunk<F>, static_cast<SQInteger>(Traits::kArity) + 1);
    }

    // A closure calling `f` on the object of the instance `this` of bound class C: `f` is a member
    // function, or a callable whose first parameter is C* or C&.
    template <class C, class F> static void pushMember(HSQUIRRELVM v, F f) {
        pushClosure(v, std::move(f), &memberThunk<C, F>, static_cast<SQInteger>(scriptArity<F>()) + 1);
    }

    // A script constructor of bound class C taking arguments A.
    template <class C, class... A> static void pushConstructor(HSQUIRRELVM v) {
        sq_newclosure(v, &constructorThunk<C, A...>, 0);
        sq_setparamscheck(v, static_cast<SQInteger>(sizeof...(A)) + 1, nullptr);
    }

    // The number of script arguments of a member callable (without the object).
    template <class F> static constexpr std::size_t scriptArity() {
        using Traits = FunctionTraits<F>;
        if constexpr (Traits::kMember)
            return Traits::kArity;
        else
            return Traits::kArity - 1;
    }

    // Pushes the overload table (argument count -> closure) of slot `name` of the table or class at
    // `idx`, first placing a new dispatcher there unless the slot holds one made for this container;
    // throws (stack unchanged) when the slot cannot be made.
    static void pushOverloadTable(HSQUIRRELVM v, SQInteger idx, const SQChar* name);

    // The natives every bound class carries: `_get` and `_set` (free variable: the class's getter or
    // setter table) and `_cloned` (free variable: the class's type tag as a user pointer).
    static SQInteger getProperty(HSQUIRRELVM v);
    static SQInteger setProperty(HSQUIRRELVM v);
    static SQInteger cloneInstance(HSQUIRRELVM v);

  private:
    static SQInteger dispatch(HSQUIRRELVM v);

    template <class F> static SQInteger destroy(SQUserPointer p, SQInteger) {
        static_cast<F*>(p)->~F();
        return 1;
    }

    template <class F> static void pushClosure(HSQUIRRELVM v, F f, SQFUNCTION thunk, SQInteger paramsCheck) {
        static_assert(alignof(F) <= alignof(std::max_align_t), "over-aligned callable");
        void* memory = sq_newuserdata(v, static_cast<SQUnsignedInteger>(sizeof(F)));
        new (memory) F(std::move(f));
        if constexpr (!std::is_trivially_destructible_v<F>)
            sq_setreleasehook(v, -1, &destroy<F>);
        sq_newclosure(v, thunk, 1);
        sq_setparamscheck(v, paramsCheck, nullptr);
    }

    // The callable is the closure's free variable, the last value on the native's stack.
    template <class F> static F& callable(HSQUIRRELVM v) {
        SQUserPointer p = nullptr;
        sq_getuserdata(v, -1, &p, nullptr);
        return *static_cast<F*>(p);
    }

    template <class T> using ArgVar = Var<std::remove_cvref_t<T>>;

    // Converts the arguments (the first at stack index 2) in order, calls, pushes the result.
    template <class Args, std::size_t Offset, class R, class Invoke, std::size_t... I>
    static SQInteger invokeWith([[maybe_unused]] HSQUIRRELVM v, Invoke&& invoke, std::index_sequence<I...>) {
        [[maybe_unused]] std::tuple<ArgVar<std::tuple_element_t<I + Offset, Args>>...> args{
            ArgVar<std::tuple_element_t<I + Offset, Args>>(v, static_cast<SQInteger>(I + 2))...};
        if constexpr (std::is_void_v<R>) {
            invoke(std::get<I>(args).get()...);
            return 0;
        } else {
            PushResult<R>(v, invoke(std::get<I>(args).get()...));
            return 1;
        }
    }

    template <class F> static SQInteger staticThunk(HSQUIRRELVM v) {
        return ErrorGuard::run(v, [v]() -> SQInteger {
            using Traits = FunctionTraits<F>;
            F& f = callable<F>(v);
            return invokeWith<typename Traits::Args, 0, typename Traits::Result>(
                v, [&f](auto&&... a) -> decltype(auto) { return f(std::forward<decltype(a)>(a)...); },
                std::make_index_sequence<Traits::kArity>());
        });
    }

    template <class C, class F> static SQInteger memberThunk(HSQUIRRELVM v) {
        return ErrorGuard::run(v, [v]() -> SQInteger {
            using Traits = FunctionTraits<F>;
            using Args = typename Traits::Args;
            using R = typename Traits::Result;
            C* self = static_cast<C*>(InstanceHolder::objectAs(v, 1, ClassType<C>::tag()));
            if (self == nullptr)
                throw Exception(ArgumentError::kNotStatic);
            F& f = callable<F>(v);
            if constexpr (Traits::kMember) {
                return invokeWith<Args, 0, R>(
                    v,
                    [self, &f](auto&&... a) -> decltype(auto) {
                        return (self->*f)(std::forward<decltype(a)>(a)...);
                    },
                    std::make_index_sequence<Traits::kArity>());
            } else if constexpr (std::is_pointer_v<std::tuple_element_t<0, Args>>) {
                return invokeWith<Args, 1, R>(
                    v,
                    [self, &f](auto&&... a) -> decltype(auto) {
                        return f(self, std::forward<decltype(a)>(a)...);
                    },
                    std::make_index_sequence<Traits::kArity - 1>());
            } else {
                return invokeWith<Args, 1, R>(
                    v,
                    [self, &f](auto&&... a) -> decltype(auto) {
                        return f(*self, std::forward<decltype(a)>(a)...);
                    },
                    std::make_index_sequence<Traits::kArity - 1>());
            }
        });
    }

    template <class C, class... A, std::size_t... I>
    static std::unique_ptr<C> construct([[maybe_unused]] HSQUIRRELVM v, std::index_sequence<I...>) {
        [[maybe_unused]] std::tuple<ArgVar<A>...> args{ArgVar<A>(v, static_cast<SQInteger>(I + 2))...};
        return std::make_unique<C>(std::get<I>(args).get()...);
    }

    template <class C, class... A> static SQInteger constructorThunk(HSQUIRRELVM v) {
        return ErrorGuard::run(v, [v]() -> SQInteger {
            SQUserPointer previous = nullptr;
            if (sq_gettype(v, 1) != OT_INSTANCE ||
                SQ_FAILED(sq_getinstanceup(v, 1, &previous, const_cast<void*>(ClassType<C>::tag()))))
                throw Exception(ArgumentError::kNotStatic);
            std::unique_ptr<C> object = construct<C, A...>(v, std::index_sequence_for<A...>());
            InstanceHolder::attach(v, 1, std::make_unique<OwnedHolder<C>>(std::move(object)));
            return 0;
        });
    }
};

} // namespace Sqrat
