#pragma once

// The construction policy of a class that scripts only receive from the host: calling the class
// raises a script error unless Ctor adds a form.

namespace Sqrat {

template <class C> class NoConstructor {
  public:
    static constexpr bool kScriptConstructible = false;
};

} // namespace Sqrat
