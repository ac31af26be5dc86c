#include "script/sqrat/ArgumentError.h"

#include "script/sqrat/Exception.h"

namespace Sqrat {

void ArgumentError::raise(HSQUIRRELVM v, SQInteger idx, const std::string& expected) {
    if (idx == 1)
        throw Exception(kNotStatic);
    // Arguments sit at positive indices; a negative one is a value the host reads (a result).
    const std::string what = idx > 1 ? "parameter " + std::to_string(idx - 1) : std::string("the value");
    throw Exception(what + " has an invalid type '" + typeName(sq_gettype(v, idx)) + "' ; expected: '" +
                    expected + "'");
}

const char* ArgumentError::typeName(SQObjectType type) noexcept {
    switch (type) {
    case OT_NULL:
        return "null";
    case OT_INTEGER:
        return "integer";
    case OT_FLOAT:
        return "float";
    case OT_BOOL:
        return "bool";
    case OT_STRING:
        return "string";
    case OT_TABLE:
        return "table";
    case OT_ARRAY:
        return "array";
    case OT_USERDATA:
        return "userdata";
    case OT_CLOSURE:
        return "function";
    case OT_NATIVECLOSURE:
        return "function";
    case OT_GENERATOR:
        return "generator";
    case OT_USERPOINTER:
        return "userpointer";
    case OT_THREAD:
        return "thread";
    case OT_FUNCPROTO:
        return "function";
    case OT_CLASS:
        return "class";
    case OT_INSTANCE:
        return "instance";
    case OT_WEAKREF:
        return "weakref";
    }
    return "unknown";
}

} // namespace Sqrat
