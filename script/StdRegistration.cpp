#include "script/StdRegistration.h"

namespace halvo::script {

void StdRegistration::addFunctions(HSQUIRRELVM v, SQInteger idx, const SQRegFunction* functions) {
    const SQInteger target = idx < 0 ? sq_gettop(v) + idx + 1 : idx;
    for (const SQRegFunction* f = functions; f->name != nullptr; ++f) {
        sq_pushstring(v, f->name, -1);
        sq_newclosure(v, f->f, 0);
        sq_setparamscheck(v, f->nparamscheck, f->typemask);
        sq_setnativeclosurename(v, -1, f->name);
        sq_newslot(v, target, SQFalse);
    }
}

bool StdRegistration::pushRegisteredClass(HSQUIRRELVM v, const SQChar* key) {
    const SQInteger top = sq_gettop(v);
    sq_pushregistrytable(v);
    sq_pushstring(v, key, -1);
    if (SQ_FAILED(sq_rawget(v, -2)) || sq_gettype(v, -1) != OT_CLASS) {
        sq_settop(v, top);
        return false;
    }
    sq_remove(v, -2);
    return true;
}

void StdRegistration::registerClass(HSQUIRRELVM v, const SQChar* key) {
    sq_pushregistrytable(v);
    sq_pushstring(v, key, -1);
    sq_push(v, -3);
    sq_rawset(v, -3);
    sq_pop(v, 1);
}

} // namespace halvo::script
