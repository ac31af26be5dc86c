#include "script/sqrat/Function.h"

#include <string>

namespace Sqrat {

Function::Function(const Object& environment, const SQChar* name) : environment_(environment) {
    HSQUIRRELVM v = environment.GetVM();
    if (v == nullptr)
        return;
    const SQInteger top = sq_gettop(v);
    sq_pushobject(v, environment.GetObject());
    sq_pushstring(v, name, -1);
    if (SQ_SUCCEEDED(sq_get(v, -2))) {
        const SQObjectType type = sq_gettype(v, -1);
        if (type == OT_CLOSURE || type == OT_NATIVECLOSURE) {
            HSQOBJECT fn;
            sq_getstackobj(v, -1, &fn);
            function_ = Object(v, fn);
        }
    }
    sq_settop(v, top);
}

void Function::throwLastError(HSQUIRRELVM v) {
    sq_getlasterror(v);
    std::string text;
    if (sq_gettype(v, -1) != OT_NULL)
        text = Var<std::string>::text(v, -1);
    sq_poptop(v);
    throw Exception(text);
}

} // namespace Sqrat
