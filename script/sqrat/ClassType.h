#pragma once

// The type tag of a bound C++ class: the address of one byte per class, the same in every engine.
// Only the identity is process-wide; which script class carries it lives in each engine's registry.

#include <type_traits>

namespace Sqrat {

template <class C> class ClassType {
  public:
    static const void* tag() noexcept { return &kTagByte; }

  private:
    static_assert(std::is_same_v<C, std::remove_cv_t<C>>, "tag the unqualified class");
    static inline const char kTagByte = 0;
};

} // namespace Sqrat
