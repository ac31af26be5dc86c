#pragma once

// The system library: environment, shell, clocks, calendar dates and file removal/renaming.

#include "script/SquirrelApi.h"

namespace halvo::script {

class StdSystem {
  public:
    static SQRESULT registerLibrary(HSQUIRRELVM v);
};

} // namespace halvo::script
