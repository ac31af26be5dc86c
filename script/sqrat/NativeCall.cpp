#include "script/sqrat/NativeCall.h"

#include <string>

namespace Sqrat {

namespace {
// The dispatcher's free variables: the overload table, then the container it was made for.
constexpr SQUnsignedInteger kDispatchTable = 0;
constexpr SQUnsignedInteger kDispatchOwner = 1;

bool isDispatcherOf(HSQUIRRELVM v, SQUserPointer owner) {
    // The candidate closure is on top.
    if (sq_gettype(v, -1) != OT_NATIVECLOSURE || sq_getfreevariable(v, -1, kDispatchOwner) == nullptr)
        return false;
    SQUserPointer madeFor = nullptr;
    const bool mine = SQ_SUCCEEDED(sq_getuserpointer(v, -1, &madeFor)) && madeFor == owner;
    sq_poptop(v);
    return mine;
}
} // namespace

void NativeCall::pushOverloadTable(HSQUIRRELVM v, SQInteger idx, const SQChar* name) {
    if (idx < 0)
        idx = sq_gettop(v) + idx + 1;
    HSQOBJECT container;
    sq_getstackobj(v, idx, &container);
    SQUserPointer owner = container._unVal.pRefCounted;
    sq_pushstring(v, name, -1);
    if (SQ_SUCCEEDED(sq_rawget(v, idx))) {
        if (isDispatcherOf(v, owner) && sq_getfreevariable(v, -1, kDispatchTable) != nullptr) {
            sq_remove(v, -2);
            return;
        }
        sq_poptop(v);
    }
    // A fresh dispatcher: a class's overloads never reach into the table its base was given.
    sq_newtable(v);
    const SQInteger table = sq_gettop(v);
    sq_pushstring(v, name, -1);
    sq_push(v, table);
    sq_pushuserpointer(v, owner);
    sq_newclosure(v, &NativeCall::dispatch, 2);
    if (SQ_FAILED(sq_newslot(v, idx, SQFalse))) {
        sq_settop(v, table - 1);
        throw Exception(std::string("Cannot bind '") + name + "': the class already has instances");
    }
}

SQInteger NativeCall::dispatch(HSQUIRRELVM v) {
    return ErrorGuard::run(v, [v]() -> SQInteger {
        // this, the arguments, then the two free variables.
        const SQInteger top = sq_gettop(v);
        const SQInteger table = top - 1;
        const SQInteger count = top - 3;
        if (sq_getsize(v, table) == 0)
            throw Exception(ArgumentError::kNoConstructor);
        sq_pushinteger(v, count);
        if (SQ_FAILED(sq_rawget(v, table)))
            throw Exception(ArgumentError::kNoOverload);
        for (SQInteger i = 1; i <= count + 1; ++i)
            sq_push(v, i);
        if (SQ_FAILED(sq_call(v, count + 1, SQTrue, SQFalse)))
            return SQ_ERROR;
        return 1;
    });
}

namespace {
[[noreturn]] void raiseMissingIndex(HSQUIRRELVM v, SQInteger key) {
    throw Exception("the index '" + Var<std::string>::text(v, key) + "' does not exist");
}
} // namespace

SQInteger NativeCall::getProperty(HSQUIRRELVM v) {
    return ErrorGuard::run(v, [v]() -> SQInteger {
        // this, key, the getter table.
        sq_push(v, 2);
        if (SQ_FAILED(sq_get(v, 3)))
            raiseMissingIndex(v, 2);
        sq_push(v, 1);
        if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse)))
            return SQ_ERROR;
        return 1;
    });
}

SQInteger NativeCall::setProperty(HSQUIRRELVM v) {
    return ErrorGuard::run(v, [v]() -> SQInteger {
        // this, key, value, the setter table.
        sq_push(v, 2);
        if (SQ_FAILED(sq_get(v, 4)))
            raiseMissingIndex(v, 2);
        sq_push(v, 1);
        sq_push(v, 3);
        if (SQ_FAILED(sq_call(v, 2, SQFalse, SQFalse)))
            return SQ_ERROR;
        return 0;
    });
}

SQInteger NativeCall::cloneInstance(HSQUIRRELVM v) {
    return ErrorGuard::run(v, [v]() -> SQInteger {
        // The new instance, the original, the class's tag.
        SQUserPointer tag = nullptr;
        sq_getuserpointer(v, 3, &tag);
        InstanceHolder* original = InstanceHolder::find(v, 2, tag);
        SQUserPointer unused = nullptr;
        if (original == nullptr || sq_gettype(v, 1) != OT_INSTANCE ||
            SQ_FAILED(sq_getinstanceup(v, 1, &unused, tag)))
            throw Exception(ArgumentError::kNotStatic);
        InstanceHolder::attach(v, 1, original->clone());
        return 0;
    });
}

} // namespace Sqrat
