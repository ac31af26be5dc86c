#include "script/sqrat/ArgumentError.h"

#include "script/TypeNames.h"
#include "script/sqrat/Exception.h"

namespace Sqrat {

void ArgumentError::raise(HSQUIRRELVM v, SQInteger idx, const std::string& expected) {
    if (idx == 1)
        throw Exception(kNotStatic);
    // Arguments sit at positive indices; a negative one is a value the host reads (a result).
    const std::string what = idx > 1 ? "parameter " + std::to_string(idx - 1) : std::string("the value");
    throw Exception(what + " has an invalid type '" + halvo::script::typeNameOf(sq_gettype(v, idx)) +
                    "' ; expected: '" + expected + "'");
}

} // namespace Sqrat
