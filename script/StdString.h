#pragma once

// The string library: format (C locale), strip, lstrip, rstrip, split and the "regexp" class.

#include "script/SquirrelApi.h"

namespace halvo::script {

class StdString {
  public:
    static SQRESULT registerLibrary(HSQUIRRELVM v);
};

} // namespace halvo::script
