#pragma once

// What the layer binds into a script table: functions (one, or overloads by argument count), raw
// natives, values, host objects by reference and other objects (classes, tables).

#include "script/SquirrelApi.h"
#include "script/sqrat/Function.h"
#include "script/sqrat/NativeCall.h"
#include "script/sqrat/Object.h"
#include "script/sqrat/Var.h"

namespace Sqrat {

class TableBase : public Object {
  public:
    using Object::Object;

    // A function of the table; the script's `this` is not passed on.
    template <class F> TableBase& Func(const SQChar* name, F f) {
        return slot(name, [&](HSQUIRRELVM v) { NativeCall::pushStatic(v, std::move(f)); });
    }

    // One form of an overloaded function, chosen by the script's argument count.
    template <class F> TableBase& Overload(const SQChar* name, F f) {
        HSQUIRRELVM v = GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushobject(v, GetObject());
        try {
            NativeCall::pushOverloadTable(v, -1, name);
        } catch (...) {
            sq_settop(v, top);
            throw;
        }
        sq_pushinteger(v, static_cast<SQInteger>(FunctionTraits<F>::kArity));
        NativeCall::pushStatic(v, std::move(f));
        sq_rawset(v, -3);
        sq_settop(v, top);
        return *this;
    }

    // A native written against the engine's API; the count and mask as sq_setparamscheck takes them.
    TableBase& SquirrelFunc(const SQChar* name, SQFUNCTION f, SQInteger paramsCheck = 0,
                            const SQChar* typeMask = nullptr) {
        return slot(name, [&](HSQUIRRELVM v) {
            sq_newclosure(v, f, 0);
            if (paramsCheck != 0 || typeMask != nullptr)
                sq_setparamscheck(v, paramsCheck, typeMask);
            sq_setnativeclosurename(v, -1, name);
        });
    }

    template <class V> TableBase& SetValue(const SQChar* name, V&& value) {
        return slot(name, [&](HSQUIRRELVM v) { PushVar(v, std::forward<V>(value)); });
    }

    // A host object placed by reference: the script never frees it.
    template <class C> TableBase& SetInstance(const SQChar* name, C* object) {
        return slot(name, [&](HSQUIRRELVM v) { Var<C*>::push(v, object); });
    }

    // A class, table or other object under `name`.
    TableBase& Bind(const SQChar* name, const Object& object) {
        return slot(name, [&](HSQUIRRELVM v) { sq_pushobject(v, object.GetObject()); });
    }

    // The function in slot `name`, called with this table as `this`; null when there is none.
    Function GetFunction(const SQChar* name) const { return Function(*this, name); }

  protected:
    // Creates or replaces slot `name` with the value `push` leaves on the stack.
    template <class Push> TableBase& slot(const SQChar* name, Push&& push) {
        HSQUIRRELVM v = GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushobject(v, GetObject());
        sq_pushstring(v, name, -1);
        try {
            push(v);
        } catch (...) {
            sq_settop(v, top);
            throw;
        }
        sq_newslot(v, -3, SQFalse);
        sq_settop(v, top);
        return *this;
    }
};

} // namespace Sqrat
