#pragma once

// The base library: the root-table functions and constants, and the default delegates of every
// type, registered by sq_open.

#include "script/SquirrelApi.h"

namespace halvo::script {

class BaseLib {
  public:
    static void registerAll(HSQUIRRELVM v);
};

} // namespace halvo::script
