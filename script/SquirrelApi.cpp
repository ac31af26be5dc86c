// The C API over the engine's threads. Every entry point keeps C++ exceptions inside: a script
// error becomes SQ_ERROR with the thread's last error set.

#include "script/SquirrelApi.h"

#include "script/ArrayObject.h"
#include "script/BaseLib.h"
#include "script/ClassObject.h"
#include "script/ClosureObject.h"
#include "script/Compiler.h"
#include "script/GeneratorObject.h"
#include "script/InstanceObject.h"
#include "script/NativeClosureObject.h"
#include "script/SharedState.h"
#include "script/SizeLimitError.h"
#include "script/StreamIo.h"
#include "script/StringObject.h"
#include "script/TableObject.h"
#include "script/UserDataObject.h"
#include "script/Vm.h"
#include "script/WeakRefObject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

using halvo::script::ArrayObject;
using halvo::script::BaseLib;
using halvo::script::ClassObject;
using halvo::script::ClosureObject;
using halvo::script::Compiler;
using halvo::script::FunctionProto;
using halvo::script::InstanceObject;
using halvo::script::NativeClosureObject;
using halvo::script::PoolRecord;
using halvo::script::ScriptError;
using halvo::script::SharedState;
using halvo::script::SizeLimitError;
using halvo::script::StreamIo;
using halvo::script::StringObject;
using halvo::script::TableObject;
using halvo::script::UserDataObject;
using halvo::script::Value;
using halvo::script::Vm;
using halvo::script::WeakRefObject;

namespace {

// Extra bytes added to the requested pool size for the block that sq_open reserves and keeps in
// its PoolRecord.
constexpr size_t kPoolControlBlockSize = 6536;

// Sets the thread's last error and returns SQ_ERROR, so an entry point can report and return in a
// single statement.
SQRESULT fail(HSQUIRRELVM v, const char* message) {
    v->setLastError(message);
    return SQ_ERROR;
}

// Runs `fn`, turning a script error into SQ_ERROR.
template <typename F> SQRESULT guarded(HSQUIRRELVM v, F&& fn) {
    try {
        // Any exception other than the three caught below passes through guarded to the caller.
        return fn();
    } catch (const ScriptError&) {
        return SQ_ERROR;
    } catch (const SizeLimitError& e) {
        // This handler must stay above the std::bad_alloc one: SizeLimitError derives from
        // std::bad_alloc, so otherwise the limit text would be replaced by "out of memory".
        return fail(v, e.what());
    } catch (const std::bad_alloc&) {
        return fail(v, "out of memory");
    }
}

// Reader state for sq_compilebuffer: the characters, how many there are, and the next position to
// hand out.
struct BufferReader {
    const SQChar* data;
    SQInteger size;
    SQInteger pos;
};

// Each character goes out as an unsigned byte, so a byte above 127 is never negative; past the end
// it returns 0, the same value a zero byte inside the buffer gives.
SQInteger readBuffer(SQUserPointer up) {
    auto* r = static_cast<BufferReader*>(up);
    if (r->pos >= r->size)
        return 0;
    return static_cast<unsigned char>(r->data[r->pos++]);
}

} // namespace

// ---- virtual machine ---------------------------------------------------------------------------

HSQUIRRELVM sq_open(SQUnsignedInteger initialstacksize, SQInteger poolsize, SQUnsignedInteger thirdsize) {
    PoolRecord* pool = nullptr;
    // A pool size of zero or less reserves nothing, leaves `pool` null, and sq_close then has no
    // block to free.
    if (poolsize > 0) {
        // Reserved as the original engine does, and never handed out.
        void* block = std::malloc(static_cast<size_t>(poolsize) + kPoolControlBlockSize);
        if (block == nullptr)
            return nullptr;
        // The nothrow form lets this failure return null like the others, after the block just
        // taken is freed.
        pool = new (std::nothrow) PoolRecord();
        if (pool == nullptr) {
            std::free(block);
            return nullptr;
        }
        // The block is recorded in `blocks`, which both the failure path below and sq_close free,
        // and also kept as the handle.
        pool->blocks.push_back(block);
        pool->allocatorHandle = block;
        pool->thirdSize = thirdsize;
    }
    try {
        // The shared state comes from the system heap because it owns the engine's memory;
        // anything thrown from here on is turned into a null return by the catch below.
        auto* shared = new SharedState(pool);
        // The root thread is the engine's handle, which hosts keep and compare. It takes a heap block
        // of its own, not a slot in the engine's chunks, so that a closed engine's handle comes back
        // as the system allocator reuses blocks (the registry lives in the engine, never by address).
        auto* vm =
            shared->makeSized<Vm>(std::max(sizeof(Vm), halvo::script::SmallBlockPool::kMaxBlock + 1), false);
        // The engine keeps one reference on its root thread; sq_close later destroys that thread
        // directly.
        vm->addRef();
        // Set before init, so anything that looks for the root thread during init or the base
        // library's registration finds it.
        shared->rootVm = vm;
        // Tear-down order matters: the half-built thread drops what it holds, its block goes back
        // to the shared state that owns it, then the shared state is deleted, and the reserved
        // pool block is freed last.
        if (!vm->init(initialstacksize, nullptr)) {
            vm->clearChildren();
            shared->destroy(vm);
            delete shared;
            if (pool != nullptr) {
                for (void* b : pool->blocks)
                    std::free(b);
                delete pool;
            }
            return nullptr;
        }
        // The base library is registered before the handle is returned, so a host receives a
        // thread whose library functions are already present.
        BaseLib::registerAll(vm);
        return vm;
    } catch (...) {
        return nullptr;
    }
}

void sq_close(HSQUIRRELVM v) {
    // Taken before the root thread is destroyed, since afterwards neither the shared state nor the
    // pool can be reached through `v`.
    SharedState* shared = &v->shared();
    PoolRecord* pool = shared->pool();
    // The root thread releases what it holds first; clearAll then clears every remaining object,
    // and only then is the root thread's own block released, while the shared state owning that
    // memory still exists.
    v->clearChildren();
    shared->clearAll();
    shared->destroy(v);
    delete shared;
    if (pool != nullptr) {
        for (void* b : pool->blocks)
            std::free(b);
        delete pool;
    }
}

HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize) {
    // Wrapped in a Value before init so the thread is referenced during init; when init fails,
    // null is returned and nothing is pushed.
    auto* t = friendvm->shared().make<Vm>(true);
    Value tv = Value::object(t);
    // A requested stack below 16 slots, zero or negative included, is raised to 16.
    if (!t->init(static_cast<uint32_t>(std::max<SQInteger>(initialstacksize, 16)), friendvm))
        return nullptr;
    // The new thread inherits its friend's error handler and is pushed on the friend's stack,
    // which is where the host reaches it as a value.
    t->errorHandler = friendvm->errorHandler;
    friendvm->push(tv);
    return t;
}

void sq_seterrorhandler(HSQUIRRELVM v) {
    // The top value is popped whether or not it was accepted: only a closure, a native closure or
    // null becomes the handler, and any other type is dropped without an error; an empty frame
    // changes nothing.
    if (v->top() > v->base()) {
        Value h = v->at(-1);
        if (h.is(OT_CLOSURE) || h.is(OT_NATIVECLOSURE) || h.isNull())
            v->errorHandler = h;
        v->pop(1);
    }
}

void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) {
    v->foreignPtr = p;
}
SQUserPointer sq_getforeignptr(HSQUIRRELVM v) {
    return v->foreignPtr;
}
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc) {
    // The print function lives in the shared state, so setting it through any thread changes it
    // for every thread of the engine.
    v->shared().printFunction = printfunc;
}
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) {
    return v->shared().printFunction;
}

SQRESULT sq_suspendvm(HSQUIRRELVM v) {
    // Only a native function running directly in a thread may suspend it (it returns this value).
    if (!v->canSuspend())
        return fail(v, "cannot suspend an idle vm");
    return SQ_SUSPEND_FLAG;
}

SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror) {
    // Only a suspended thread may be woken; this check sits outside guarded, so its error is
    // reported without running any of the wake code.
    if (v->state != SQ_VMSTATE_SUSPENDED)
        return fail(v, "cannot resume a vm that is not running any code");
    return guarded(v, [&]() -> SQRESULT {
        Value wake;
        // With resumedret set and a value in the frame, the top is popped and handed to the
        // suspended call as its result; otherwise a null is passed. raiseerror is not consulted.
        if (resumedret && sq_gettop(v) > 0) {
            wake = v->at(-1);
            v->pop(1);
        }
        Value result;
        // A false return becomes SQ_ERROR with whatever last error threadWakeup left; the woken
        // thread's result is pushed only on success and only when retval is set.
        if (!v->threadWakeup(wake, result)) {
            (void)raiseerror;
            return SQ_ERROR;
        }
        if (retval)
            v->push(std::move(result));
        return SQ_OK;
    });
}

SQInteger sq_getvmstate(HSQUIRRELVM v) {
    return v->state;
}

// ---- compiler ----------------------------------------------------------------------------------

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename,
                    SQBool raiseerror) {
    return guarded(v, [&]() -> SQRESULT {
        // The compiler works in the shared state, so the prototype it builds belongs to the engine
        // rather than to `v`.
        Compiler compiler(v->shared(), read, p, sourcename);
        Value proto;
        if (!compiler.compile(proto)) {
            // The host's compiler error handler runs only when raiseerror is set and a handler is
            // installed, but the last error is set either way and nothing is pushed.
            if (raiseerror && v->shared().compilerErrorHandler != nullptr)
                v->shared().compilerErrorHandler(v, compiler.errorMessage.c_str(),
                                                 compiler.errorSource.c_str(), compiler.errorLine,
                                                 compiler.errorColumn);
            v->lastError = v->newString(compiler.errorMessage);
            return SQ_ERROR;
        }
        // On success the prototype is wrapped in a fresh closure, which is the one value pushed.
        v->push(Value::object(v->shared().make<ClosureObject>(proto.as<FunctionProto>())));
        return SQ_OK;
    });
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename,
                          SQBool raiseerror) {
    // The reader lives in this frame; sq_compile reads every character from it before returning. A
    // zero byte ends the source early, as readBuffer gives the same 0 it returns at the end.
    BufferReader reader{s, size, 0};
    return sq_compile(v, &readBuffer, &reader, sourcename, raiseerror);
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) {
    // This flag and the one below are shared, so they apply to every thread of the engine, not
    // only `v`.
    v->shared().debugInfo = enable != 0;
}
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable) {
    v->shared().notifyAllExceptions = enable != 0;
}
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) {
    v->shared().compilerErrorHandler = f;
}

// ---- stack -------------------------------------------------------------------------------------

void sq_push(HSQUIRRELVM v, SQInteger idx) {
    // Copied out of the stack before push, so push is never handed a value that lives in the stack
    // it is changing.
    Value copy = v->at(idx);
    v->push(std::move(copy));
}

void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop) {
    v->pop(nelemstopop);
}
void sq_poptop(HSQUIRRELVM v) {
    v->pop(1);
}

void sq_remove(HSQUIRRELVM v, SQInteger idx) {
    // Every slot above the index moves down one and the duplicated last slot is popped: with a b c
    // d and idx naming b, the stack becomes a c d d and then a c d.
    const int32_t a = v->absIndex(idx);
    for (int32_t i = a; i + 1 < v->top(); ++i)
        v->slot(i) = std::move(v->slot(i + 1));
    v->pop(1);
}

SQInteger sq_gettop(HSQUIRRELVM v) {
    // Stack sizes and indices in this API are counted from the frame's base, not from the bottom
    // of the thread's stack.
    return v->top() - v->base();
}

void sq_settop(HSQUIRRELVM v, SQInteger newtop) {
    // A negative new top is clamped to 0, emptying the frame; a ScriptError from setTop is
    // swallowed, so the caller gets no sign the resize was refused.
    if (newtop < 0)
        newtop = 0;
    try {
        v->setTop(v->base() + newtop);
    } catch (const ScriptError&) {
    }
}

SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize) {
    // Only checks and allocates nothing: a negative size, or top plus nsize plus a margin of 64
    // slots past Vm::kMaxStack, fails with "stack overflow".
    if (nsize < 0 || int64_t(v->top()) + nsize + 64 > Vm::kMaxStack)
        return fail(v, "stack overflow");
    return SQ_OK;
}

SQInteger sq_cmp(HSQUIRRELVM v) {
    try {
        // The two values stay on the stack; a ScriptError from compare yields 0, which the caller
        // cannot tell apart from equal.
        return v->compare(v->at(-2), v->at(-1));
    } catch (const ScriptError&) {
        return 0;
    }
}

void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx) {
    // The value is copied onto dest and left on src, so both threads hold it afterwards.
    dest->push(src->at(idx));
}

// ---- object creation ---------------------------------------------------------------------------

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size) {
    // A size above 2^31 - 1 returns null with nothing pushed.
    if (size > 0x7fffffffu)
        return nullptr;
    UserDataObject* ud = UserDataObject::create(v->shared(), size);
    v->push(Value::object(ud));
    // The pointer is into the userdata just pushed, so the host may fill it in while the object is
    // on the stack.
    return ud->payload();
}

void sq_newtable(HSQUIRRELVM v) {
    v->push(Value::object(v->shared().make<TableObject>()));
}

void sq_newarray(HSQUIRRELVM v, SQInteger size) {
    // A negative size makes an empty array.
    v->push(Value::object(v->shared().make<ArrayObject>(static_cast<uint32_t>(size < 0 ? 0 : size))));
}

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars) {
    auto* nc = v->shared().make<NativeClosureObject>(func);
    Value nv = Value::object(nc);
    // At most as many free variables as the frame holds; e.g. with x y z on top and nfreevars 2,
    // outers become y then z, both are popped, and the closure is pushed in their place.
    const int32_t n = static_cast<int32_t>(std::min<SQUnsignedInteger>(nfreevars, sq_gettop(v)));
    for (int32_t i = n; i > 0; --i)
        nc->outers.push_back(v->at(-i));
    v->pop(n);
    v->push(std::move(nv));
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask) {
    // The native closure must be on top; it is changed in place and not popped.
    Value& o = v->at(-1);
    if (!o.is(OT_NATIVECLOSURE))
        return fail(v, "native closure expected");
    NativeClosureObject* nc = o.as<NativeClosureObject>();
    // SQ_MATCHTYPEMASKSTRING is first stored as 0 and replaced by the number of masks only when a
    // typemask is given.
    nc->paramsCheck = nparamscheck == SQ_MATCHTYPEMASKSTRING ? 0 : nparamscheck;
    // Cleared so that calling again replaces the masks rather than adding to them.
    nc->typeMask.clear();
    if (typemask != nullptr) {
        uint32_t mask = 0;
        // Each letter adds a type bit to the current parameter's mask, and '|' joins letters into
        // one mask; e.g. "t|as" yields two masks, table or array, then string.
        for (const char* p = typemask;; ++p) {
            const char c = *p;
            if (c == 0 || c == ' ') {
                if (mask != 0 || c == ' ')
                    nc->typeMask.push_back(mask);
                mask = 0;
                if (c == 0)
                    break;
                continue;
            }
            switch (c) {
            case 'o':
                mask |= _RT_NULL;
                break;
            case 'i':
                mask |= _RT_INTEGER;
                break;
            case 'f':
                mask |= _RT_FLOAT;
                break;
            case 'n':
                mask |= _RT_INTEGER | _RT_FLOAT;
                break;
            case 's':
                mask |= _RT_STRING;
                break;
            case 't':
                mask |= _RT_TABLE;
                break;
            case 'a':
                mask |= _RT_ARRAY;
                break;
            case 'u':
                mask |= _RT_USERDATA;
                break;
            case 'c':
                mask |= _RT_CLOSURE | _RT_NATIVECLOSURE;
                break;
            case 'b':
                mask |= _RT_BOOL;
                break;
            case 'g':
                mask |= _RT_GENERATOR;
                break;
            case 'p':
                mask |= _RT_USERPOINTER;
                break;
            case 'v':
                mask |= _RT_THREAD;
                break;
            case 'x':
                mask |= _RT_INSTANCE;
                break;
            case 'y':
                mask |= _RT_CLASS;
                break;
            case 'r':
                mask |= _RT_WEAKREF;
                break;
            case '.':
                // '.' accepts every type; its mask is stored as 0 when the parameter is closed
                // below.
                mask = 0xffffffffu;
                break;
            case '|':
                break;
            default:
                // An unknown letter fails at once, keeping the masks parsed before it and the
                // paramsCheck already set.
                return fail(v, "invalid typemask");
            }
            // A parameter's mask is closed after a letter unless the next character is '|', which
            // continues the same mask.
            if (p[1] != '|' && c != '|') {
                nc->typeMask.push_back(mask == 0xffffffffu ? 0 : mask);
                mask = 0;
            }
        }
        // With SQ_MATCHTYPEMASKSTRING the count checked is the number of masks parsed, two for
        // "t|as".
        if (nparamscheck == SQ_MATCHTYPEMASKSTRING)
            nc->paramsCheck = static_cast<SQInteger>(nc->typeMask.size());
    }
    return SQ_OK;
}

SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx) {
    // The closure at idx is left unchanged: the environment on top is popped and replaced by a
    // clone of the closure that carries the new environment.
    Value o = v->at(idx);
    Value env = v->at(-1);
    if (!o.is(OT_CLOSURE) && !o.is(OT_NATIVECLOSURE))
        return fail(v, "the target is not a closure");
    if (!env.is(OT_TABLE) && !env.is(OT_CLASS) && !env.is(OT_INSTANCE))
        return fail(v, "invalid environment");
    // The clone holds its environment through a weak reference, so binding does not keep the
    // table, class or instance alive.
    Value weak = Value::object(WeakRefObject::of(env.gc()));
    Value c = v->clone(o);
    if (c.is(OT_CLOSURE))
        c.as<ClosureObject>()->env = weak;
    else
        c.as<NativeClosureObject>()->env = weak;
    v->pop(1);
    v->push(std::move(c));
    return SQ_OK;
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len) {
    // A null pointer pushes null instead of a string.
    if (s == nullptr) {
        v->push(Value());
        return;
    }
    // A negative length measures the string with strlen; otherwise exactly len bytes are taken,
    // zero bytes included.
    const size_t n = len < 0 ? std::strlen(s) : static_cast<size_t>(len);
    v->push(v->newString(std::string_view(s, n)));
}

void sq_pushfloat(HSQUIRRELVM v, SQFloat f) {
    v->push(Value::floating(f));
}
void sq_pushinteger(HSQUIRRELVM v, SQInteger n) {
    v->push(Value::integer(n));
}
void sq_pushbool(HSQUIRRELVM v, SQBool b) {
    v->push(Value::boolean(b != 0));
}
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) {
    v->push(Value::userPointer(p));
}
void sq_pushnull(HSQUIRRELVM v) {
    v->push(Value());
}

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) {
    return v->at(idx).type();
}

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx) {
    const Value& o = v->at(idx);
    switch (o.type()) {
    case OT_STRING:
        return static_cast<SQInteger>(o.as<StringObject>()->size());
    case OT_TABLE:
        return static_cast<SQInteger>(o.as<TableObject>()->count());
    case OT_ARRAY:
        return static_cast<SQInteger>(o.as<ArrayObject>()->items.size());
    case OT_USERDATA:
        return static_cast<SQInteger>(o.as<UserDataObject>()->size());
    default:
        // For other types this returns SQ_ERROR, a negative value the caller has to tell apart
        // from a size.
        return fail(v, "wrong type");
    }
}

SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx) {
    const Value& o = v->at(idx);
    if (!o.is(OT_CLASS))
        return fail(v, "the object is not a class");
    Value b = o.as<ClassObject>()->baseValue();
    v->push(std::move(b));
    return SQ_OK;
}

SQBool sq_instanceof(HSQUIRRELVM v) {
    // Both operands stay on the stack; nothing is popped.
    return v->instanceOf(v->at(-2), v->at(-1)) ? SQTrue : SQFalse;
}

void sq_tostring(HSQUIRRELVM v, SQInteger idx) {
    Value o = v->at(idx);
    // On a ScriptError from the conversion the string "(error)" is pushed instead, so the stack
    // still grows by one.
    try {
        v->push(v->toString(o));
    } catch (const ScriptError&) {
        v->push(v->newString("(error)"));
    }
}

void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
    *b = v->at(idx).truthy() ? SQTrue : SQFalse;
}

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c) {
    const Value& o = v->at(idx);
    // Unlike most getters here, a wrong type returns SQ_ERROR without setting a last error; the
    // pointer points into the string object.
    if (!o.is(OT_STRING))
        return SQ_ERROR;
    *c = o.as<StringObject>()->data();
    return SQ_OK;
}

SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i) {
    const Value& o = v->at(idx);
    // Integers and floats are both accepted; a float is converted with toInteger.
    if (!o.isNumeric())
        return SQ_ERROR;
    *i = o.toInteger();
    return SQ_OK;
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f) {
    const Value& o = v->at(idx);
    if (!o.isNumeric())
        return SQ_ERROR;
    *f = o.toFloat();
    return SQ_OK;
}

SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
    const Value& o = v->at(idx);
    // Only a real bool is accepted, without the truthiness sq_tobool applies.
    if (!o.is(OT_BOOL))
        return SQ_ERROR;
    *b = o.asBool() ? SQTrue : SQFalse;
    return SQ_OK;
}

SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread) {
    const Value& o = v->at(idx);
    if (!o.is(OT_THREAD))
        return fail(v, "wrong type");
    *thread = o.as<Vm>();
    return SQ_OK;
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p) {
    const Value& o = v->at(idx);
    if (!o.is(OT_USERPOINTER))
        return fail(v, "wrong type");
    *p = o.asUserPointer();
    return SQ_OK;
}

SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag) {
    const Value& o = v->at(idx);
    if (!o.is(OT_USERDATA))
        return fail(v, "wrong type");
    *p = o.as<UserDataObject>()->payload();
    // The type tag is optional; a null out pointer skips it.
    if (typetag != nullptr)
        *typetag = o.as<UserDataObject>()->typeTag;
    return SQ_OK;
}

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag) {
    const Value& o = v->at(idx);
    // Only userdata and classes carry a tag of their own; an instance reports its class's tag
    // through sq_getobjtypetag.
    if (o.is(OT_USERDATA))
        o.as<UserDataObject>()->typeTag = typetag;
    else if (o.is(OT_CLASS))
        o.as<ClassObject>()->typeTag = typetag;
    else
        return fail(v, "invalid object type");
    return SQ_OK;
}

SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag) {
    // The value is converted to a handle so that the same switch serves stack values and host
    // handles.
    SQObject o = v->at(idx).handle();
    if (SQ_FAILED(sq_getobjtypetag(&o, typetag)))
        return fail(v, "invalid object type");
    return SQ_OK;
}

SQRESULT sq_getobjtypetag(const HSQOBJECT* o, SQUserPointer* typetag) {
    auto* gc = static_cast<halvo::script::GcObject*>(o->_unVal.pRefCounted);
    // The handle's type alone picks the cast; an instance answers with its class's tag, and other
    // types return SQ_ERROR without writing typetag.
    switch (o->_type) {
    case OT_USERDATA:
        *typetag = static_cast<UserDataObject*>(gc)->typeTag;
        return SQ_OK;
    case OT_CLASS:
        *typetag = static_cast<ClassObject*>(gc)->typeTag;
        return SQ_OK;
    case OT_INSTANCE:
        *typetag = static_cast<InstanceObject*>(gc)->cls()->typeTag;
        return SQ_OK;
    default:
        return SQ_ERROR;
    }
}

void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook) {
    const Value& o = v->at(idx);
    // Types other than userdata and instance are ignored without an error.
    if (o.is(OT_USERDATA))
        o.as<UserDataObject>()->hook = hook;
    else if (o.is(OT_INSTANCE))
        o.as<InstanceObject>()->hook = hook;
}

SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize) {
    // One buffer for every thread of the engine, and it only grows: minsize 100 then 10 gives at
    // least 100 bytes both times, and an empty buffer gets 16 bytes. Growing the vector may move
    // it, so a pointer from an earlier call may go stale.
    auto& s = v->shared().scratch;
    if (minsize > 0 && s.size() < static_cast<size_t>(minsize))
        s.resize(static_cast<size_t>(minsize));
    if (s.empty())
        s.resize(16);
    return s.data();
}

SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger* nparams,
                           SQUnsignedInteger* nfreevars) {
    const Value& o = v->at(idx);
    // Only script closures answer; a native closure fails like any other type.
    if (o.is(OT_CLOSURE)) {
        ClosureObject* c = o.as<ClosureObject>();
        *nparams = static_cast<SQUnsignedInteger>(c->proto()->parameters.size());
        *nfreevars = static_cast<SQUnsignedInteger>(c->outers.size());
        return SQ_OK;
    }
    return fail(v, "the object is not a closure");
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name) {
    const Value& o = v->at(idx);
    if (!o.is(OT_NATIVECLOSURE))
        return fail(v, "the object is not a nativeclosure");
    // The name is stored as an engine string, so the host's buffer need not outlive the call.
    o.as<NativeClosureObject>()->name = v->newString(name);
    return SQ_OK;
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p) {
    const Value& o = v->at(idx);
    if (!o.is(OT_INSTANCE))
        return fail(v, "the object is not a class instance");
    o.as<InstanceObject>()->userPointer = p;
    return SQ_OK;
}

SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag) {
    const Value& o = v->at(idx);
    if (!o.is(OT_INSTANCE))
        return fail(v, "the object is not a class instance");
    InstanceObject* inst = o.as<InstanceObject>();
    // With a tag, the instance's class and each base up the chain are compared, so an instance of
    // a subclass passes a tag set on its base; a null tag skips the check.
    if (typetag != nullptr) {
        bool found = false;
        for (ClassObject* c = inst->cls(); c != nullptr; c = c->base())
            if (c->typeTag == typetag) {
                found = true;
                break;
            }
        if (!found)
            return fail(v, "invalid type tag");
    }
    *p = inst->userPointer;
    return SQ_OK;
}

SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize) {
    const Value& o = v->at(idx);
    if (!o.is(OT_CLASS))
        return fail(v, "the object is not a class");
    // Once the class is locked its size can no longer change.
    if (o.as<ClassObject>()->locked)
        return fail(v, "the class is locked");
    o.as<ClassObject>()->udSize = udsize;
    return SQ_OK;
}

SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase) {
    ClassObject* base = nullptr;
    // With hasbase, the base class on top is popped and the new class takes its place; a non-class
    // on top fails before anything is made.
    if (hasbase) {
        const Value& b = v->at(-1);
        if (!b.is(OT_CLASS))
            return fail(v, "invalid base type");
        base = b.as<ClassObject>();
    }
    Value c = Value::object(v->shared().make<ClassObject>(base));
    if (hasbase)
        v->pop(1);
    v->push(std::move(c));
    return SQ_OK;
}

SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx) {
    const Value& o = v->at(idx);
    if (!o.is(OT_CLASS))
        return fail(v, "the object is not a class");
    // The class stays at idx; the new instance is pushed above it.
    v->push(Value::object(v->shared().make<InstanceObject>(o.as<ClassObject>())));
    return SQ_OK;
}

SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx) {
    Value o = v->at(idx);
    if (!o.is(OT_CLASS))
        return fail(v, "the object is not a class");
    ClassObject* cls = o.as<ClassObject>();
    Value val = v->at(-1);
    Value key = v->at(-2);
    Value old;
    // Key at -2, value at -1: a null key sets the class's own attributes, any other key must name
    // a member, or the call fails with both left on the stack.
    if (key.isNull()) {
        old = cls->attributes;
        cls->attributes = val;
    } else {
        const int32_t m = cls->indexOf(key);
        if (m < 0)
            return fail(v, "wrong index");
        old = cls->members[static_cast<size_t>(m)].attributes;
        cls->members[static_cast<size_t>(m)].attributes = val;
    }
    // On success key and value are popped and the previous attributes pushed in their place.
    v->pop(2);
    v->push(std::move(old));
    return SQ_OK;
}

SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx) {
    Value o = v->at(idx);
    if (!o.is(OT_CLASS))
        return fail(v, "the object is not a class");
    ClassObject* cls = o.as<ClassObject>();
    Value key = v->at(-1);
    Value out;
    // The key on top is replaced by the attributes it names: the class's own for null, a member's
    // otherwise.
    if (key.isNull()) {
        out = cls->attributes;
    } else {
        const int32_t m = cls->indexOf(key);
        if (m < 0)
            return fail(v, "wrong index");
        out = cls->members[static_cast<size_t>(m)].attributes;
    }
    v->pop(1);
    v->push(std::move(out));
    return SQ_OK;
}

SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx) {
    const Value& o = v->at(idx);
    if (!o.is(OT_INSTANCE))
        return fail(v, "the object is not a class instance");
    Value c = Value::object(o.as<InstanceObject>()->cls());
    v->push(std::move(c));
    return SQ_OK;
}

void sq_weakref(HSQUIRRELVM v, SQInteger idx) {
    const Value& o = v->at(idx);
    // Values without a count (numbers, bools, null) are pushed as they are, since there is no
    // object to refer to weakly.
    if (o.isRefCounted())
        v->push(Value::object(WeakRefObject::of(o.gc())));
    else
        v->push(o);
}

SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t) {
    SharedState& s = v->shared();
    switch (t) {
    case OT_TABLE:
        v->push(s.tableDelegate);
        return SQ_OK;
    case OT_ARRAY:
        v->push(s.arrayDelegate);
        return SQ_OK;
    case OT_STRING:
        v->push(s.stringDelegate);
        return SQ_OK;
    // Integers and floats share one delegate, as do script and native closures; null, userdata and
    // other types fail.
    case OT_INTEGER:
    case OT_FLOAT:
        v->push(s.numberDelegate);
        return SQ_OK;
    case OT_BOOL:
        v->push(s.boolDelegate);
        return SQ_OK;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
        v->push(s.closureDelegate);
        return SQ_OK;
    case OT_GENERATOR:
        v->push(s.generatorDelegate);
        return SQ_OK;
    case OT_THREAD:
        v->push(s.threadDelegate);
        return SQ_OK;
    case OT_CLASS:
        v->push(s.classDelegate);
        return SQ_OK;
    case OT_INSTANCE:
        v->push(s.instanceDelegate);
        return SQ_OK;
    case OT_WEAKREF:
        v->push(s.weakrefDelegate);
        return SQ_OK;
    default:
        return fail(v, "the type doesn't have a default delegate");
    }
}

// ---- object manipulation -----------------------------------------------------------------------

void sq_pushroottable(HSQUIRRELVM v) {
    // The root table belongs to each thread, while the registry and the const table below are
    // shared by the engine.
    v->push(v->rootTable);
}
void sq_pushregistrytable(HSQUIRRELVM v) {
    v->push(v->shared().registry);
}
void sq_pushconsttable(HSQUIRRELVM v) {
    v->push(v->shared().consts);
}

SQRESULT sq_setroottable(HSQUIRRELVM v) {
    Value o = v->at(-1);
    // Null is accepted and clears this thread's root table only.
    if (!o.is(OT_TABLE) && !o.isNull())
        return fail(v, "ivalid type");
    v->rootTable = o;
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_setconsttable(HSQUIRRELVM v) {
    Value o = v->at(-1);
    // The const table must be a table, and setting it changes it for every thread.
    if (!o.is(OT_TABLE))
        return fail(v, "ivalid type, expected table");
    v->shared().consts = o;
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) {
    // The frame must hold at least three values for the target, key and value.
    if (sq_gettop(v) < 3)
        return fail(v, "not enough params in the stack");
    return guarded(v, [&]() -> SQRESULT {
        Value self = v->at(idx);
        Value key = v->at(-2);
        Value val = v->at(-1);
        if (!self.is(OT_TABLE) && !self.is(OT_CLASS)) {
            // Key and value are popped on this failure too, so the stack loses two values on both
            // paths; the copies taken above keep them alive through newSlot.
            v->pop(2);
            return fail(v, "invalid param type");
        }
        v->pop(2);
        v->newSlot(self, key, val, bstatic != 0);
        return SQ_OK;
    });
}

SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    return guarded(v, [&]() -> SQRESULT {
        Value self = v->at(idx);
        Value key = v->at(-1);
        v->pop(1);
        // Differs from sq_rawdeleteslot only in the flag passed to deleteSlot; the key is already
        // popped when deleteSlot runs, so it is gone even on failure.
        Value old = v->deleteSlot(self, key, false);
        if (pushval)
            v->push(std::move(old));
        return SQ_OK;
    });
}

SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    return guarded(v, [&]() -> SQRESULT {
        Value self = v->at(idx);
        Value key = v->at(-1);
        v->pop(1);
        Value old = v->deleteSlot(self, key, true);
        if (pushval)
            v->push(std::move(old));
        return SQ_OK;
    });
}

SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx) {
    return guarded(v, [&]() -> SQRESULT {
        Value self = v->at(idx);
        Value key = v->at(-2);
        Value val = v->at(-1);
        // Key and value are popped before set runs, so they are gone even when it throws.
        v->pop(2);
        v->set(self, key, val, false);
        return SQ_OK;
    });
}

SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx) {
    return guarded(v, [&]() -> SQRESULT {
        Value self = v->at(idx);
        Value key = v->at(-2);
        Value val = v->at(-1);
        v->pop(2);
        // For a table the slot is made with newSlot, so an absent key is added rather than
        // refused; a null key fails, and other types go through set with the raw flag.
        if (self.is(OT_TABLE)) {
            if (key.isNull())
                return fail(v, "null key");
            self.as<TableObject>()->newSlot(key, val);
            return SQ_OK;
        }
        v->set(self, key, val, true);
        return SQ_OK;
    });
}

SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx) {
    return guarded(v, [&]() -> SQRESULT {
        Value self = v->at(idx);
        Value key = v->at(-1);
        // The key is popped first, so on a missing index it is gone and nothing is pushed.
        v->pop(1);
        Value out;
        if (!v->get(self, key, out, false, false))
            return fail(v, "the index doesn't exist");
        v->push(std::move(out));
        return SQ_OK;
    });
}

SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx) {
    return guarded(v, [&]() -> SQRESULT {
        Value self = v->at(idx);
        Value key = v->at(-1);
        v->pop(1);
        Value out;
        // Differs from sq_get only in the last flag passed to get.
        if (!v->get(self, key, out, false, true))
            return fail(v, "the index doesn't exist");
        v->push(std::move(out));
        return SQ_OK;
    });
}

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx) {
    Value a = v->at(idx);
    if (!a.is(OT_ARRAY))
        return fail(v, "the object is not an array");
    // The value on top is appended and then popped; the array stays at idx.
    a.as<ArrayObject>()->items.push_back(v->at(-1));
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval) {
    Value a = v->at(idx);
    if (!a.is(OT_ARRAY))
        return fail(v, "the object is not an array");
    auto& items = a.as<ArrayObject>()->items;
    if (items.empty())
        return fail(v, "empty array");
    // Moved out before pop_back so the last item survives to be pushed.
    Value last = std::move(items.back());
    items.pop_back();
    if (pushval)
        v->push(std::move(last));
    return SQ_OK;
}

SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize) {
    Value a = v->at(idx);
    if (!a.is(OT_ARRAY))
        return fail(v, "the object is not an array");
    // A negative size fails, leaving the array unchanged.
    if (newsize < 0)
        return fail(v, "negative size");
    a.as<ArrayObject>()->items.resize(static_cast<size_t>(newsize));
    return SQ_OK;
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx) {
    Value a = v->at(idx);
    if (!a.is(OT_ARRAY))
        return fail(v, "the object is not an array");
    a.as<ArrayObject>()->items.reverse();
    return SQ_OK;
}

SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx) {
    Value a = v->at(idx);
    if (!a.is(OT_ARRAY))
        return fail(v, "the object is not an array");
    auto& items = a.as<ArrayObject>()->items;
    // Valid positions run from 0 to size - 1; anything else fails before erasing.
    if (itemidx < 0 || static_cast<size_t>(itemidx) >= items.size())
        return fail(v, "index out of range");
    items.erase(items.begin() + itemidx);
    return SQ_OK;
}

SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos) {
    Value a = v->at(idx);
    if (!a.is(OT_ARRAY))
        return fail(v, "the object is not an array");
    auto& items = a.as<ArrayObject>()->items;
    // destpos may equal the size, which appends: with 3 items, 0 to 3 are accepted.
    if (destpos < 0 || static_cast<size_t>(destpos) > items.size())
        return fail(v, "index out of range");
    items.insert(items.begin() + destpos, v->at(-1));
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx) {
    Value self = v->at(idx);
    Value d = v->at(-1);
    // Null is accepted and removes the delegate; a table refuses a delegate that would form a
    // cycle.
    if (!d.is(OT_TABLE) && !d.isNull())
        return fail(v, "invalid type");
    if (self.is(OT_TABLE)) {
        if (!self.as<TableObject>()->setDelegate(d))
            return fail(v, TableObject::kDelegateCycle);
    } else if (self.is(OT_USERDATA))
        self.as<UserDataObject>()->delegate = d;
    else
        return fail(v, "wrong type");
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx) {
    Value self = v->at(idx);
    if (self.is(OT_TABLE))
        v->push(self.as<TableObject>()->delegate());
    else if (self.is(OT_USERDATA))
        v->push(self.as<UserDataObject>()->delegate);
    else
        return fail(v, "wrong type");
    return SQ_OK;
}

SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx) {
    return guarded(v, [&]() -> SQRESULT {
        Value o = v->at(idx);
        v->push(v->clone(o));
        return SQ_OK;
    });
}

SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
    Value o = v->at(idx);
    Value val = v->at(-1);
    // The index is checked against the closure's own free variables; anything else fails with the
    // value left on the stack.
    if (o.is(OT_CLOSURE) && nval < o.as<ClosureObject>()->outers.size())
        o.as<ClosureObject>()->outers[nval] = val;
    else if (o.is(OT_NATIVECLOSURE) && nval < o.as<NativeClosureObject>()->outers.size())
        o.as<NativeClosureObject>()->outers[nval] = val;
    else
        return fail(v, "invalid free var index");
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx) {
    Value o = v->at(idx);
    Value it = v->at(-1);
    // The iterator on top drives the walk: null starts at position 0, and each step overwrites it
    // with the next position before pushing key and value, so the caller pops two per step and
    // keeps the iterator.
    int32_t from = it.isNull() ? 0 : it.toInteger();
    switch (o.type()) {
    case OT_TABLE: {
        Value k, val;
        const int32_t next = o.as<TableObject>()->next(from, k, val);
        // A negative position from the table means the walk is over: SQ_ERROR with no last error
        // set.
        if (next < 0)
            return SQ_ERROR;
        v->at(-1) = Value::integer(next);
        v->push(std::move(k));
        v->push(std::move(val));
        return SQ_OK;
    }
    case OT_ARRAY: {
        auto& items = o.as<ArrayObject>()->items;
        // For arrays the position is the index: after item 2 the iterator holds 3, and the key
        // pushed is 2.
        if (from < 0 || static_cast<size_t>(from) >= items.size())
            return SQ_ERROR;
        Value val = items[static_cast<size_t>(from)];
        v->at(-1) = Value::integer(from + 1);
        v->push(Value::integer(from));
        v->push(std::move(val));
        return SQ_OK;
    }
    case OT_CLASS:
    case OT_INSTANCE: {
        ClassObject* cls = o.is(OT_CLASS) ? o.as<ClassObject>() : o.as<InstanceObject>()->cls();
        // Classes and instances both walk the class's member keys, reading each value with the
        // same flags sq_rawget passes.
        if (from < 0 || static_cast<size_t>(from) >= cls->memberKeys.size())
            return SQ_ERROR;
        Value key = cls->memberKeys[static_cast<size_t>(from)];
        Value val;
        try {
            v->get(o, key, val, false, true);
        } catch (const ScriptError&) {
            return SQ_ERROR;
        }
        v->at(-1) = Value::integer(from + 1);
        v->push(std::move(key));
        v->push(std::move(val));
        return SQ_OK;
    }
    default:
        return fail(v, "cannot iterate a non-table");
    }
}

SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx) {
    Value o = v->at(idx);
    if (!o.is(OT_WEAKREF))
        return fail(v, "the object must be a weakref");
    // Pushes whatever the weak reference reports for its target.
    v->push(o.as<WeakRefObject>()->target());
    return SQ_OK;
}

SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx) {
    Value o = v->at(idx);
    // Tables and arrays are emptied in place; the object stays on the stack.
    if (o.is(OT_TABLE))
        o.as<TableObject>()->clear();
    else if (o.is(OT_ARRAY))
        o.as<ArrayObject>()->items.clear();
    else
        return fail(v, "clear only works on table and array");
    return SQ_OK;
}

// ---- calls -------------------------------------------------------------------------------------

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror) {
    // The params count the arguments below the top; the function must sit below them.
    if (params < 0 || sq_gettop(v) < params + 1)
        return fail(v, "not enough params in the stack");
    // E.g. params 2 and top 10: the function is slot 7 and the arguments are slots 8 and 9.
    const int32_t fn = v->top() - params - 1;
    Value result;
    bool ok;
    // The same three handlers as guarded, written out because the arguments must be popped
    // whatever the outcome.
    try {
        ok = v->call(fn, fn + 1, params, result, raiseerror != 0);
    } catch (const ScriptError&) {
        ok = false;
    } catch (const SizeLimitError& e) {
        v->setLastError(e.what());
        ok = false;
    } catch (const std::bad_alloc&) {
        v->setLastError("out of memory");
        ok = false;
    }
    // The arguments are popped even on failure, leaving the function where the caller pushed it.
    v->pop(params);
    if (!ok)
        return SQ_ERROR;
    if (retval)
        v->push(std::move(result));
    return SQ_OK;
}

SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror) {
    // The generator stays on the stack; raiseerror is not consulted.
    Value g = v->at(-1);
    if (!g.is(OT_GENERATOR))
        return fail(v, "only generators can be resumed");
    return guarded(v, [&]() -> SQRESULT {
        Value result;
        try {
            v->resume(g.as<halvo::script::GeneratorObject>(), result);
        } catch (const ScriptError&) {
            (void)raiseerror;
            return SQ_ERROR;
        }
        if (retval)
            v->push(std::move(result));
        return SQ_OK;
    });
}

const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx) {
    std::string name;
    Value value;
    // When there is no such local, null is returned and nothing is pushed.
    if (!v->local(static_cast<int32_t>(level), static_cast<int32_t>(idx), name, value))
        return nullptr;
    v->push(std::move(value));
    Value interned = v->newString(name);
    return interned.as<StringObject>()->data(); // interned: lives while the name is referenced
}

const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
    Value o = v->at(idx);
    // Both kinds push the value; a script closure names it from its prototype, a native closure
    // gives a fixed name.
    if (o.is(OT_CLOSURE)) {
        ClosureObject* c = o.as<ClosureObject>();
        if (nval >= c->outers.size())
            return nullptr;
        v->push(c->outers[nval]);
        return c->proto()->outers[nval].name.as<StringObject>()->data();
    }
    if (o.is(OT_NATIVECLOSURE)) {
        NativeClosureObject* c = o.as<NativeClosureObject>();
        if (nval >= c->outers.size())
            return nullptr;
        v->push(c->outers[nval]);
        return "@NATIVE";
    }
    return nullptr;
}

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err) {
    // Nothing is thrown: the native function returns the SQ_ERROR given here, and the dispatch
    // loop sees the error set.
    v->lastError = v->newString(err);
    return SQ_ERROR;
}

void sq_reseterror(HSQUIRRELVM v) {
    v->lastError.reset();
}
void sq_getlasterror(HSQUIRRELVM v) {
    v->push(v->lastError);
}

// ---- raw objects -------------------------------------------------------------------------------

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po) {
    *po = v->at(idx).handle();
    return SQ_OK;
}

void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) {
    v->push(Value::fromHandle(obj));
}

void sq_addref(HSQUIRRELVM v, HSQOBJECT* po) {
    // Host references are counted in the shared refs table, keyed by the object: the first addref
    // stores 1 and each further one adds 1, and the entry is what holds the object.
    if (!ISREFCOUNTED(po->_type))
        return;
    Value key = Value::fromHandle(*po);
    TableObject* refs = v->shared().refs;
    Value count;
    const SQInteger n = refs->get(key, count) ? count.asInteger() : 0;
    refs->newSlot(key, Value::integer(n + 1));
}

SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po) {
    // Values without a count report SQTrue at once.
    if (!ISREFCOUNTED(po->_type))
        return SQTrue;
    Value key = Value::fromHandle(*po);
    TableObject* refs = v->shared().refs;
    Value count;
    // An object never added reports SQFalse without any change.
    if (!refs->get(key, count))
        return SQFalse;
    // A count of 1 or less removes the entry and reports the last reference gone; with a count of
    // 2 the entry drops to 1 and SQFalse is returned.
    if (count.asInteger() <= 1) {
        refs->remove(key);
        return SQTrue;
    }
    refs->set(key, Value::integer(count.asInteger() - 1));
    return SQFalse;
}

void sq_resetobject(HSQOBJECT* po) {
    // Both fields are cleared, so the handle reads as null with no stale pointer bits.
    po->_type = OT_NULL;
    po->_unVal.raw = 0;
}

const SQChar* sq_objtostring(const HSQOBJECT* o) {
    // Only a string handle yields text; every other type gives null.
    if (o->_type != OT_STRING)
        return nullptr;
    return static_cast<StringObject*>(static_cast<halvo::script::GcObject*>(o->_unVal.pRefCounted))->data();
}

SQBool sq_objtobool(const HSQOBJECT* o) {
    // A bool handle stores its value in nInteger; any other type reads as false.
    return o->_type == OT_BOOL ? (o->_unVal.nInteger != 0 ? SQTrue : SQFalse) : SQFalse;
}

SQInteger sq_objtointeger(const HSQOBJECT* o) {
    if (o->_type == OT_INTEGER)
        return o->_unVal.nInteger;
    // Floats saturate at the integer range instead of overflowing; types that are not numbers give
    // 0.
    if (o->_type == OT_FLOAT)
        return halvo::script::saturatingToInteger(o->_unVal.fFloat);
    return 0;
}

SQFloat sq_objtofloat(const HSQOBJECT* o) {
    if (o->_type == OT_FLOAT)
        return o->_unVal.fFloat;
    if (o->_type == OT_INTEGER)
        return static_cast<SQFloat>(o->_unVal.nInteger);
    return 0.0f;
}

// ---- garbage collection, serialisation, memory, debug -------------------------------------------

SQInteger sq_collectgarbage(HSQUIRRELVM v) {
    // A full collection from the root thread, whichever thread `v` is, followed by giving the kept
    // large blocks back; the count returned is the number of objects freed.
    const SQInteger freed = v->shared().collect({v->shared().rootVm});
    v->shared().releaseCachedBlocks();
    return freed;
}

void sq_getheapbytes(HSQUIRRELVM v, size_t* current, size_t* peak) {
    // Either out pointer may be null; the figures cover the engine's live blocks, not the memory
    // charged outside them.
    if (current != nullptr)
        *current = v->shared().liveBytes();
    if (peak != nullptr)
        *peak = v->shared().peakBytes();
}

void sq_resetheappeak(HSQUIRRELVM v) {
    // The peak restarts at the current live bytes rather than at 0.
    v->shared().resetPeak();
}

SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up) {
    return StreamIo::writeClosure(v, writef, up);
}

SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up) {
    return StreamIo::readClosure(v, readf, up);
}

// These go straight to the system heap, outside the engine's memory and its limit; the size
// arguments of sq_realloc and sq_free are ignored.
void* sq_malloc(SQUnsignedInteger size) {
    return std::malloc(size);
}
void* sq_realloc(void* p, SQUnsignedInteger, SQUnsignedInteger newsize) {
    return std::realloc(p, newsize);
}
void sq_free(void* p, SQUnsignedInteger) {
    std::free(p);
}

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si) {
    Vm::StackInfo info;
    // When stackInfo finds no frame at that level, SQ_ERROR is returned and `si` is left
    // untouched.
    if (!v->stackInfo(level, info))
        return SQ_ERROR;
    si->funcname = info.function;
    si->source = info.source;
    si->line = info.line;
    return SQ_OK;
}

void sq_setdebughook(HSQUIRRELVM v) {
    // Like sq_seterrorhandler but with no type check: whatever is on top becomes the hook, and an
    // empty frame changes nothing.
    if (v->top() > v->base()) {
        v->debugHook = v->at(-1);
        v->pop(1);
    }
}
