#pragma once

// A new script table, or a handle on an existing one.

#include "script/sqrat/TableBase.h"

namespace Sqrat {

class Table : public TableBase {
  public:
    Table() = default;
    explicit Table(HSQUIRRELVM v) {
        sq_newtable(v);
        takeTop(v);
    }
    Table(HSQUIRRELVM v, HSQOBJECT table) : TableBase(v, table) {}
};

} // namespace Sqrat
