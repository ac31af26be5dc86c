#pragma once

// The standard error handlers: a runtime error prints the error and the call stack with each level's
// locals; a compile error prints source, line, column and message. Both go through the engine's print
// function, so a host that redirects printing also redirects the reports.

#include "script/SquirrelApi.h"

namespace halvo::script {

class StdAux {
  public:
    static void setErrorHandlers(HSQUIRRELVM v);
    static void printCallStack(HSQUIRRELVM v);
};

} // namespace halvo::script
