#pragma once

// The io library: the "file" class, stdin/stdout/stderr, and loading, running and writing scripts
// from files (text or compiled stream, told apart by the compiled stream's leading tag).

#include "script/SquirrelApi.h"

namespace halvo::script {

class StdIo {
  public:
    static SQRESULT registerLibrary(HSQUIRRELVM v);
};

} // namespace halvo::script
