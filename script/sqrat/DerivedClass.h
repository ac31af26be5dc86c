#pragma once

// Binds C as a script class derived from the bound class B: instances of C are accepted wherever B is
// asked for (the pointer converted as C++ converts it), and B's members and properties apply to them.
// B must be bound in the engine first.

#include "script/sqrat/CastLink.h"
#include "script/sqrat/Class.h"
#include "script/sqrat/ClassType.h"
#include "script/sqrat/DefaultAllocator.h"

#include <string>
#include <type_traits>

namespace Sqrat {

template <class C, class B, class A = DefaultAllocator<C>> class DerivedClass : public Class<C, A> {
    static_assert(std::is_base_of_v<B, C>, "B must be a base of C");

  public:
    explicit DerivedClass(HSQUIRRELVM v, const std::string& className = std::string())
        : Class<C, A>(v, className, ClassType<B>::tag(), CastLink::of<C, B>()) {}
};

} // namespace Sqrat
