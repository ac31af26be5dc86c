#pragma once

// The engine's root table: where the host places its objects, classes and functions.

#include "script/sqrat/TableBase.h"

namespace Sqrat {

class RootTable : public TableBase {
  public:
    explicit RootTable(HSQUIRRELVM v) {
        sq_pushroottable(v);
        takeTop(v);
    }
};

} // namespace Sqrat
