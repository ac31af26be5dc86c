#include "toolkit_multiwindow/scripthost/ScriptInt64.h"

#include "script/sqrat/Exception.h"

#include <cmath>

namespace Toolkit {

namespace {

// Truncates toward zero; values beyond the 32-bit range saturate rather than being undefined.
int32_t truncateToInt32(SQFloat f) noexcept {
    if (std::isnan(f))
        return 0;
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

// The element at index `index` of the array at absolute stack position `array`.
int32_t readElement(HSQUIRRELVM v, SQInteger array, SQInteger index) {
    sq_pushinteger(v, index);
    if (SQ_FAILED(sq_get(v, array)))
        return 0;
    int32_t result = 0;
    switch (sq_gettype(v, -1)) {
    case OT_INTEGER: {
        SQInteger i = 0;
        sq_getinteger(v, -1, &i);
        result = i;
        break;
    }
    case OT_FLOAT: {
        SQFloat f = 0;
        sq_getfloat(v, -1, &f);
        result = truncateToInt32(f);
        break;
    }
    case OT_BOOL: {
        SQBool b = SQFalse;
        sq_getbool(v, -1, &b);
        result = b ? 1 : 0;
        break;
    }
    default:
        break;
    }
    sq_pop(v, 1);
    return result;
}

} // namespace

int64_t ScriptInt64::readInt64FromScript(HSQUIRRELVM v, SQInteger idx) {
    const SQInteger array = idx < 0 ? sq_gettop(v) + idx + 1 : idx;
    if (sq_gettype(v, array) != OT_ARRAY || sq_getsize(v, array) != 2)
        throw Sqrat::Exception(kShapeError);
    const uint32_t high = static_cast<uint32_t>(readElement(v, array, 0));
    const uint32_t low = static_cast<uint32_t>(readElement(v, array, 1));
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

void ScriptInt64::pushScriptInt64(HSQUIRRELVM v, int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    sq_newarray(v, 2);
    sq_pushinteger(v, 0);
    sq_pushinteger(v, static_cast<SQInteger>(static_cast<uint32_t>(bits >> 32)));
    sq_set(v, -3);
    sq_pushinteger(v, 1);
    sq_pushinteger(v, static_cast<SQInteger>(static_cast<uint32_t>(bits)));
    sq_set(v, -3);
}

} // namespace Toolkit
