#pragma once

// Writing and reading compiled closures in the compiled-stream format.

#include "script/SquirrelApi.h"

namespace halvo::script {

class StreamIo {
  public:
    static SQRESULT writeClosure(HSQUIRRELVM v, SQWRITEFUNC write, SQUserPointer up);
    static SQRESULT readClosure(HSQUIRRELVM v, SQREADFUNC read, SQUserPointer up);
};

} // namespace halvo::script
