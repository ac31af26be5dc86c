#pragma once

// The default construction policy of a bound class: scripts may construct it without arguments when
// C is default-constructible (Ctor adds forms with arguments).

#include <type_traits>

namespace Sqrat {

template <class C> class DefaultAllocator {
  public:
    static constexpr bool kScriptConstructible = std::is_default_constructible_v<C>;
};

} // namespace Sqrat
