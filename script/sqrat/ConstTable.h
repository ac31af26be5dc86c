#pragma once

// The engine's constant table: its slots are constants that scripts compiled afterwards read by name.

#include "script/sqrat/TableBase.h"

namespace Sqrat {

class ConstTable : public TableBase {
  public:
    explicit ConstTable(HSQUIRRELVM v) {
        sq_pushconsttable(v);
        takeTop(v);
    }

    // An integer, float, bool or string constant.
    template <class V> ConstTable& Const(const SQChar* name, V&& value) {
        SetValue(name, std::forward<V>(value));
        return *this;
    }
};

} // namespace Sqrat
