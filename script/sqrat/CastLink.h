#pragma once

// How a pointer to a derived bound class becomes a pointer to its bound base: the compiler's own
// conversion, kept as a function so that multiple inheritance adjusts the address correctly.

namespace Sqrat {

struct CastLink {
    void* (*apply)(void*);

    template <class Derived, class Base> static const CastLink* of() noexcept {
        static constexpr CastLink kLink{
            [](void* p) -> void* { return static_cast<Base*>(static_cast<Derived*>(p)); }};
        return &kLink;
    }
};

} // namespace Sqrat
