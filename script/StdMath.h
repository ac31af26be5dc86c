#pragma once

// The math library: the C library's functions on script numbers, rand/srand, PI and RAND_MAX.

#include "script/SquirrelApi.h"

namespace halvo::script {

class StdMath {
  public:
    static SQRESULT registerLibrary(HSQUIRRELVM v);
};

} // namespace halvo::script
