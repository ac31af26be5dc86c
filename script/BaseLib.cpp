#include "script/BaseLib.h"

#include "script/ArrayObject.h"
#include "script/CLocale.h"
#include "script/ClassObject.h"
#include "script/ClosureObject.h"
#include "script/GeneratorObject.h"
#include "script/InstanceObject.h"
#include "script/NativeClosureObject.h"
#include "script/SizeLimitError.h"
#include "script/StringObject.h"
#include "script/TableObject.h"
#include "script/Vm.h"
#include "script/WeakRefObject.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace halvo::script {

namespace {

// Natives read their arguments with at(1) = this, at(2) = first argument.
SQInteger ret(HSQUIRRELVM v, Value r) {
    v->push(std::move(r));
    return 1;
}

SQInteger error(HSQUIRRELVM v, const char* message) {
    return sq_throwerror(v, message);
}

SQInteger nargs(HSQUIRRELVM v) {
    return sq_gettop(v);
}

// ---- root functions ----------------------------------------------------------------------------

SQInteger basePrint(HSQUIRRELVM v) {
    Value s = v->toString(v->at(2));
    if (v->shared().printFunction != nullptr)
        v->shared().printFunction(v, "%s", s.as<StringObject>()->data());
    return 0;
}

SQInteger baseAssert(HSQUIRRELVM v) {
    if (!v->at(2).truthy())
        return error(v, "assertion failed");
    return 0;
}

SQInteger baseType(HSQUIRRELVM v) {
    return ret(v, v->newString(Vm::typeName(v->at(2).type())));
}

SQInteger baseArray(HSQUIRRELVM v) {
    const Value& n = v->at(2);
    if (!n.isNumeric())
        return error(v, "integer expected");
    const int64_t size = n.toInteger();
    if (size < 0)
        return error(v, "negative size");
    if (static_cast<uint64_t>(size) > SizeLimitError::kMaxArrayItems)
        return error(v, "array too big");
    auto* a = v->shared().make<ArrayObject>();
    Value av = Value::object(a);
    a->items.assign(static_cast<size_t>(size), nargs(v) > 2 ? v->at(3) : Value());
    return ret(v, av);
}

SQInteger baseGetRootTable(HSQUIRRELVM v) {
    return ret(v, v->rootTable);
}

SQInteger baseSetRootTable(HSQUIRRELVM v) {
    Value old = v->rootTable;
    const Value& t = v->at(2);
    if (!t.is(OT_TABLE) && !t.isNull())
        return error(v, "wrong parameter type");
    v->rootTable = t;
    return ret(v, old);
}

SQInteger baseGetConstTable(HSQUIRRELVM v) {
    return ret(v, v->shared().consts);
}

SQInteger baseSetConstTable(HSQUIRRELVM v) {
    Value old = v->shared().consts;
    const Value& t = v->at(2);
    if (!t.is(OT_TABLE))
        return error(v, "wrong parameter type");
    v->shared().consts = t;
    return ret(v, old);
}

SQInteger baseSetErrorHandler(HSQUIRRELVM v) {
    v->errorHandler = v->at(2);
    return 0;
}

SQInteger baseSetDebugHook(HSQUIRRELVM v) {
    v->debugHook = v->at(2);
    return 0;
}

SQInteger baseEnableDebugInfo(HSQUIRRELVM v) {
    v->shared().debugInfo = v->at(2).truthy();
    return 0;
}

SQInteger baseCompileString(HSQUIRRELVM v) {
    const Value& src = v->at(2);
    if (!src.is(OT_STRING))
        return error(v, "wrong parameter type");
    const char* name =
        nargs(v) > 2 && v->at(3).is(OT_STRING) ? v->at(3).as<StringObject>()->data() : "unnamedbuffer";
    StringObject* s = src.as<StringObject>();
    if (SQ_FAILED(sq_compilebuffer(v, s->data(), static_cast<SQInteger>(s->size()), name, SQFalse)))
        return SQ_ERROR;
    return 1;
}

SQInteger baseCollectGarbage(HSQUIRRELVM v) {
    return ret(v, Value::integer(sq_collectgarbage(v)));
}

SQInteger baseGetStackInfos(HSQUIRRELVM v) {
    const Value& lv = v->at(2);
    if (!lv.isNumeric())
        return error(v, "integer expected");
    // Level 0 is the function that called this native, whose own frame is the top one.
    const int64_t asked = lv.toInteger();
    if (asked < 0 || asked >= INT32_MAX)
        return ret(v, Value());
    const int32_t level = static_cast<int32_t>(asked) + 1;
    Vm::StackInfo info;
    if (!v->stackInfo(level, info))
        return ret(v, Value());
    auto* t = v->shared().make<TableObject>();
    Value tv = Value::object(t);
    t->newSlot(v->newString("func"), v->newString(info.function));
    t->newSlot(v->newString("src"), v->newString(info.source));
    t->newSlot(v->newString("line"), Value::integer(info.line));
    auto* locals = v->shared().make<TableObject>();
    Value lt = Value::object(locals);
    std::string name;
    Value value;
    for (int32_t i = 0; v->local(level, i, name, value); ++i)
        locals->newSlot(v->newString(name), value);
    t->newSlot(v->newString("locals"), lt);
    return ret(v, tv);
}

SQInteger baseNewThread(HSQUIRRELVM v) {
    const Value& fn = v->at(2);
    if (!fn.is(OT_CLOSURE) && !fn.is(OT_NATIVECLOSURE))
        return error(v, "wrong parameter type");
    HSQUIRRELVM t = sq_newthread(v, 1024);
    t->push(fn);
    return 1;
}

SQInteger baseSuspend(HSQUIRRELVM v) {
    if (!v->canSuspend())
        return error(v, "cannot suspend through native calls/metamethods");
    v->suspendValue = nargs(v) > 1 ? v->at(2) : Value();
    throw SuspendSignal{};
}

SQInteger generatorGetStatus(HSQUIRRELVM v) {
    switch (v->at(1).as<GeneratorObject>()->state) {
    case GeneratorObject::State::Running:
        return ret(v, v->newString("running"));
    case GeneratorObject::State::Suspended:
        return ret(v, v->newString("suspended"));
    default:
        return ret(v, v->newString("dead"));
    }
}

// Runs `run` on thread `t`. Its failures, and its refusals of a call in the wrong status, are the
// thread's errors: the caller raises them as its own.
template <typename Run> SQInteger runOnThread(HSQUIRRELVM v, Vm* t, Run run) {
    Value r;
    bool ok = false;
    try {
        ok = run(r);
    } catch (const ScriptError&) {
    }
    if (!ok)
        v->raise(t->lastError);
    return ret(v, r);
}

SQInteger threadCall(HSQUIRRELVM v) {
    Vm* t = v->at(1).as<Vm>();
    std::vector<Value> args{v->rootTable};
    for (SQInteger i = 2; i <= nargs(v); ++i)
        args.push_back(v->at(i));
    return runOnThread(v, t, [&](Value& r) { return t->threadCall(args, r); });
}

SQInteger threadWakeup(HSQUIRRELVM v) {
    Vm* t = v->at(1).as<Vm>();
    const Value value = nargs(v) > 1 ? v->at(2) : Value();
    return runOnThread(v, t, [&](Value& r) { return t->threadWakeup(value, r); });
}

SQInteger threadGetStatus(HSQUIRRELVM v) {
    switch (v->at(1).as<Vm>()->state) {
    case SQ_VMSTATE_RUNNING:
        return ret(v, v->newString("running"));
    case SQ_VMSTATE_SUSPENDED:
        return ret(v, v->newString("suspended"));
    default:
        return ret(v, v->newString("idle"));
    }
}

// ---- numbers -----------------------------------------------------------------------------------

SQInteger numberToFloat(HSQUIRRELVM v) {
    const Value& s = v->at(1);
    return ret(v, Value::floating(s.is(OT_BOOL) ? (s.asBool() ? 1.0f : 0.0f) : s.toFloat()));
}

SQInteger numberToInteger(HSQUIRRELVM v) {
    const Value& s = v->at(1);
    return ret(v, Value::integer(s.is(OT_BOOL) ? (s.asBool() ? 1 : 0) : s.toInteger()));
}

SQInteger numberToString(HSQUIRRELVM v) {
    return ret(v, v->toString(v->at(1)));
}

SQInteger numberToChar(HSQUIRRELVM v) {
    const char c = static_cast<char>(v->at(1).toInteger());
    return ret(v, v->newString(std::string_view(&c, 1)));
}

SQInteger anyWeakRef(HSQUIRRELVM v) {
    sq_weakref(v, 1);
    return 1;
}

SQInteger anyToString(HSQUIRRELVM v) {
    return ret(v, v->toString(v->at(1)));
}

// ---- strings -----------------------------------------------------------------------------------

bool stringToNumber(const StringObject* s, Value& out) {
    const char* text = s->data();
    char* end = nullptr;
    // Only a text with a decimal point is read as a float: "1e2" reads as the integer 1.
    if (std::strchr(text, '.') != nullptr) {
        const double d = CLocale::cLocaleStrtod(text, &end);
        if (end == text)
            return false;
        out = Value::floating(static_cast<float>(d));
        return true;
    }
    errno = 0;
    const long long n = std::strtoll(text, &end, 10);
    if (end == text)
        return false;
    out = Value::integer(static_cast<SQInteger>(static_cast<uint32_t>(n)));
    return true;
}

SQInteger stringLen(HSQUIRRELVM v) {
    return ret(v, Value::integer(static_cast<SQInteger>(v->at(1).as<StringObject>()->size())));
}

SQInteger stringToInteger(HSQUIRRELVM v) {
    Value n;
    if (!stringToNumber(v->at(1).as<StringObject>(), n))
        return error(v, "cannot convert the string");
    return ret(v, Value::integer(n.toInteger()));
}

SQInteger stringToFloat(HSQUIRRELVM v) {
    Value n;
    if (!stringToNumber(v->at(1).as<StringObject>(), n))
        return error(v, "cannot convert the string");
    return ret(v, Value::floating(n.toFloat()));
}

bool sliceRange(HSQUIRRELVM v, int64_t length, int64_t& start, int64_t& end) {
    start = nargs(v) > 1 ? v->at(2).toInteger() : 0;
    end = nargs(v) > 2 ? v->at(3).toInteger() : length;
    if (start < 0)
        start += length;
    if (end < 0)
        end += length;
    return start >= 0 && end >= start && end <= length;
}

SQInteger stringSlice(HSQUIRRELVM v) {
    StringObject* s = v->at(1).as<StringObject>();
    int64_t start = 0, end = 0;
    if (!sliceRange(v, s->size(), start, end))
        return error(v, "slice out of range");
    return ret(v, v->newString(std::string_view(s->data() + start, static_cast<size_t>(end - start))));
}

SQInteger stringFind(HSQUIRRELVM v) {
    StringObject* s = v->at(1).as<StringObject>();
    const Value& sub = v->at(2);
    if (!sub.is(OT_STRING))
        return error(v, "wrong parameter type");
    int64_t start = nargs(v) > 2 ? v->at(3).toInteger() : 0;
    if (start < 0 || start > s->size())
        return ret(v, Value());
    const size_t pos = s->view().find(sub.as<StringObject>()->view(), static_cast<size_t>(start));
    if (pos == std::string_view::npos)
        return ret(v, Value());
    return ret(v, Value::integer(static_cast<SQInteger>(pos)));
}

SQInteger stringCase(HSQUIRRELVM v, bool upper) {
    std::string s(v->at(1).as<StringObject>()->view());
    for (char& c : s)
        c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                    : std::tolower(static_cast<unsigned char>(c)));
    return ret(v, v->newString(s));
}
SQInteger stringToLower(HSQUIRRELVM v) {
    return stringCase(v, false);
}
SQInteger stringToUpper(HSQUIRRELVM v) {
    return stringCase(v, true);
}

// ---- tables ------------------------------------------------------------------------------------

SQInteger tableLen(HSQUIRRELVM v) {
    return ret(v, Value::integer(static_cast<SQInteger>(v->at(1).as<TableObject>()->count())));
}

SQInteger tableRawGet(HSQUIRRELVM v) {
    Value out;
    if (!v->get(v->at(1), v->at(2), out, false, true))
        return error(v, "the index doesn't exist");
    return ret(v, out);
}

SQInteger tableRawSet(HSQUIRRELVM v) {
    if (v->at(2).isNull())
        return error(v, "null cannot be used as index");
    v->at(1).as<TableObject>()->newSlot(v->at(2), v->at(3));
    return 0;
}

SQInteger tableRawDelete(HSQUIRRELVM v) {
    TableObject* t = v->at(1).as<TableObject>();
    Value old;
    if (t->get(v->at(2), old))
        t->remove(v->at(2));
    return ret(v, old);
}

SQInteger anyRawIn(HSQUIRRELVM v) {
    Value out;
    return ret(v, Value::boolean(v->get(v->at(1), v->at(2), out, false, true)));
}

SQInteger containerClear(HSQUIRRELVM v) {
    sq_clear(v, 1);
    return 0;
}

// ---- arrays ------------------------------------------------------------------------------------

ValueVector& items(HSQUIRRELVM v) {
    return v->at(1).as<ArrayObject>()->items;
}

SQInteger arrayLen(HSQUIRRELVM v) {
    return ret(v, Value::integer(static_cast<SQInteger>(items(v).size())));
}

SQInteger arrayAppend(HSQUIRRELVM v) {
    items(v).push_back(v->at(2));
    return 0;
}

SQInteger arrayExtend(HSQUIRRELVM v) {
    if (!v->at(2).is(OT_ARRAY))
        return error(v, "wrong parameter type");
    auto& mine = items(v);
    const ValueVector& other = v->at(2).as<ArrayObject>()->items;
    mine.insert(mine.end(), other.begin(), other.end());
    return 0;
}

SQInteger arrayPop(HSQUIRRELVM v) {
    auto& it = items(v);
    if (it.empty())
        return error(v, "empty array");
    Value last = std::move(it.back());
    it.pop_back();
    return ret(v, last);
}

SQInteger arrayTop(HSQUIRRELVM v) {
    auto& it = items(v);
    if (it.empty())
        return error(v, "empty array");
    return ret(v, it.back());
}

SQInteger arrayInsert(HSQUIRRELVM v) {
    auto& it = items(v);
    const Value& idx = v->at(2);
    if (!idx.isNumeric())
        return error(v, "wrong parameter type");
    const int64_t i = idx.toInteger();
    if (i < 0 || i > static_cast<int64_t>(it.size()))
        return error(v, "index out of range");
    it.insert(it.begin() + i, v->at(3));
    return 0;
}

SQInteger arrayRemove(HSQUIRRELVM v) {
    auto& it = items(v);
    const Value& idx = v->at(2);
    if (!idx.isNumeric())
        return error(v, "wrong parameter type");
    const int64_t i = idx.toInteger();
    if (i < 0 || i >= static_cast<int64_t>(it.size()))
        return error(v, "index out of range");
    Value old = it[static_cast<size_t>(i)];
    it.erase(it.begin() + i);
    return ret(v, old);
}

SQInteger arrayResize(HSQUIRRELVM v) {
    const Value& n = v->at(2);
    if (!n.isNumeric())
        return error(v, "wrong parameter type");
    const int64_t size = n.toInteger();
    if (size < 0)
        return error(v, "negative size");
    if (static_cast<uint64_t>(size) > SizeLimitError::kMaxArrayItems)
        return error(v, "array too big");
    items(v).resize(static_cast<size_t>(size), nargs(v) > 2 ? v->at(3) : Value());
    return 0;
}

SQInteger arrayReverse(HSQUIRRELVM v) {
    items(v).reverse();
    return 0;
}

SQInteger arraySlice(HSQUIRRELVM v) {
    auto& it = items(v);
    int64_t start = 0, end = 0;
    if (!sliceRange(v, static_cast<int64_t>(it.size()), start, end))
        return error(v, "slice out of range");
    auto* a = v->shared().make<ArrayObject>();
    Value av = Value::object(a);
    a->items.assign(it.begin() + start, it.begin() + end);
    return ret(v, av);
}

// A merge sort over a copy: a comparison that is inconsistent, throws or changes the array never
// takes the sort out of bounds.
SQInteger arraySort(HSQUIRRELVM v) {
    Value self = v->at(1);
    Value cmp = nargs(v) > 1 ? v->at(2) : Value();
    ValueVector work = self.as<ArrayObject>()->items;
    ValueVector tmp(work.shared(), work.size());
    auto less = [&](const Value& a, const Value& b) -> bool {
        if (cmp.isNull())
            return v->compare(a, b) < 0;
        Value r = v->callWith(cmp, {v->rootTable, a, b});
        if (!r.isNumeric())
            v->raise("_cmp must return an integer");
        return r.toInteger() < 0;
    };
    for (size_t width = 1; width < work.size(); width *= 2) {
        for (size_t lo = 0; lo < work.size(); lo += 2 * width) {
            const size_t mid = std::min(lo + width, work.size());
            const size_t hi = std::min(lo + 2 * width, work.size());
            size_t a = lo, b = mid, k = lo;
            while (a < mid && b < hi)
                tmp[k++] = less(work[b], work[a]) ? work[b++] : work[a++];
            while (a < mid)
                tmp[k++] = work[a++];
            while (b < hi)
                tmp[k++] = work[b++];
        }
        work.swap(tmp);
    }
    self.as<ArrayObject>()->items = std::move(work);
    return 0;
}

// ---- functions ---------------------------------------------------------------------------------

SQInteger callWithArgs(HSQUIRRELVM v, std::vector<Value> args, bool protectedCall) {
    Value fn = v->at(1);
    if (args.empty())
        args.push_back(v->rootTable);
    if (protectedCall) {
        const int32_t saved = v->top();
        v->push(fn);
        for (const Value& a : args)
            v->push(a);
        Value result;
        const bool ok = v->call(saved, saved + 1, static_cast<int32_t>(args.size()), result, false);
        v->setTop(saved);
        if (!ok)
            return SQ_ERROR;
        return ret(v, result);
    }
    return ret(v, v->callWith(fn, args));
}

SQInteger closureCall(HSQUIRRELVM v) {
    std::vector<Value> args;
    for (SQInteger i = 2; i <= nargs(v); ++i)
        args.push_back(v->at(i));
    return callWithArgs(v, std::move(args), false);
}

SQInteger closurePCall(HSQUIRRELVM v) {
    std::vector<Value> args;
    for (SQInteger i = 2; i <= nargs(v); ++i)
        args.push_back(v->at(i));
    return callWithArgs(v, std::move(args), true);
}

SQInteger closureACall(HSQUIRRELVM v) {
    if (!v->at(2).is(OT_ARRAY))
        return error(v, "wrong parameter type");
    const auto& items = v->at(2).as<ArrayObject>()->items;
    return callWithArgs(v, std::vector<Value>(items.begin(), items.end()), false);
}

SQInteger closurePACall(HSQUIRRELVM v) {
    if (!v->at(2).is(OT_ARRAY))
        return error(v, "wrong parameter type");
    const auto& items = v->at(2).as<ArrayObject>()->items;
    return callWithArgs(v, std::vector<Value>(items.begin(), items.end()), true);
}

SQInteger closureBindEnv(HSQUIRRELVM v) {
    if (SQ_FAILED(sq_bindenv(v, 1)))
        return SQ_ERROR;
    return 1;
}

// ---- classes, instances, weak references -------------------------------------------------------

SQInteger classInstance(HSQUIRRELVM v) {
    return ret(v, Value::object(v->shared().make<InstanceObject>(v->at(1).as<ClassObject>())));
}

SQInteger classGetAttributes(HSQUIRRELVM v) {
    ClassObject* cls = v->at(1).as<ClassObject>();
    const Value& key = v->at(2);
    if (key.isNull())
        return ret(v, cls->attributes);
    const int32_t m = cls->indexOf(key);
    if (m < 0)
        return error(v, "wrong index");
    return ret(v, cls->members[static_cast<size_t>(m)].attributes);
}

SQInteger classSetAttributes(HSQUIRRELVM v) {
    ClassObject* cls = v->at(1).as<ClassObject>();
    const Value& key = v->at(2);
    Value old;
    if (key.isNull()) {
        old = cls->attributes;
        cls->attributes = v->at(3);
    } else {
        const int32_t m = cls->indexOf(key);
        if (m < 0)
            return error(v, "wrong index");
        old = cls->members[static_cast<size_t>(m)].attributes;
        cls->members[static_cast<size_t>(m)].attributes = v->at(3);
    }
    return ret(v, old);
}

SQInteger instanceGetClass(HSQUIRRELVM v) {
    return ret(v, Value::object(v->at(1).as<InstanceObject>()->cls()));
}

SQInteger weakRefRef(HSQUIRRELVM v) {
    return ret(v, v->at(1).as<WeakRefObject>()->target());
}

// ---- registration ------------------------------------------------------------------------------

struct Entry {
    const char* name;
    SQFUNCTION fn;
    SQInteger nparams;
    const char* mask;
};

Value makeNative(HSQUIRRELVM v, const Entry& e) {
    auto* nc = v->shared().make<NativeClosureObject>(e.fn);
    Value nv = Value::object(nc);
    nc->name = v->newString(e.name);
    v->push(nv);
    sq_setparamscheck(v, e.nparams, e.mask);
    v->pop(1);
    return nv;
}

// A delegate's methods are values a script can take away and call with any `this` (`call`, a
// bound environment, a thread): each one checks that `this` is of the type it reads, given by
// `thisMask` ahead of the entry's own argument masks.
Value makeTable(HSQUIRRELVM v, const char* thisMask, std::initializer_list<Entry> entries) {
    auto* t = v->shared().make<TableObject>();
    Value tv = Value::object(t);
    for (const Entry& e : entries) {
        const std::string mask = std::string(thisMask) + (e.mask != nullptr ? e.mask : "");
        t->newSlot(v->newString(e.name), makeNative(v, Entry{e.name, e.fn, e.nparams, mask.c_str()}));
    }
    return tv;
}

} // namespace

void BaseLib::registerAll(HSQUIRRELVM v) {
    TableObject* root = v->rootTable.as<TableObject>();
    const Entry globals[] = {
        {"seterrorhandler", baseSetErrorHandler, 2, nullptr},
        {"setdebughook", baseSetDebugHook, 2, nullptr},
        {"enabledebuginfo", baseEnableDebugInfo, 2, nullptr},
        {"getstackinfos", baseGetStackInfos, 2, ".n"},
        {"getroottable", baseGetRootTable, 1, nullptr},
        {"setroottable", baseSetRootTable, 2, nullptr},
        {"getconsttable", baseGetConstTable, 1, nullptr},
        {"setconsttable", baseSetConstTable, 2, nullptr},
        {"assert", baseAssert, 2, nullptr},
        {"print", basePrint, 2, nullptr},
        {"compilestring", baseCompileString, -2, ".ss"},
        {"newthread", baseNewThread, 2, ".c"},
        {"suspend", baseSuspend, -1, nullptr},
        {"array", baseArray, -2, ".n"},
        {"type", baseType, 2, nullptr},
        {"collectgarbage", baseCollectGarbage, 1, nullptr},
    };
    for (const Entry& e : globals)
        root->newSlot(v->newString(e.name), makeNative(v, e));
    root->newSlot(v->newString("_version_"), v->newString(SQUIRREL_VERSION));
    root->newSlot(v->newString("_charsize_"), Value::integer(1));
    root->newSlot(v->newString("_intsize_"), Value::integer(4));
    root->newSlot(v->newString("_floatsize_"), Value::integer(4));

    SharedState& s = v->shared();
    s.numberDelegate = makeTable(v, "n|b",
                                 {{"tofloat", numberToFloat, 1, nullptr},
                                  {"tostring", numberToString, 1, nullptr},
                                  {"tointeger", numberToInteger, 1, nullptr},
                                  {"tochar", numberToChar, 1, nullptr},
                                  {"weakref", anyWeakRef, 1, nullptr}});
    // The manual gives booleans the number functions without tochar.
    s.boolDelegate = makeTable(v, "n|b",
                               {{"tofloat", numberToFloat, 1, nullptr},
                                {"tostring", numberToString, 1, nullptr},
                                {"tointeger", numberToInteger, 1, nullptr},
                                {"weakref", anyWeakRef, 1, nullptr}});
    s.stringDelegate = makeTable(v, "s",
                                 {{"len", stringLen, 1, nullptr},
                                  {"tointeger", stringToInteger, 1, nullptr},
                                  {"tofloat", stringToFloat, 1, nullptr},
                                  {"tostring", anyToString, 1, nullptr},
                                  {"slice", stringSlice, -1, "nn"},
                                  {"find", stringFind, -2, "sn"},
                                  {"tolower", stringToLower, 1, nullptr},
                                  {"toupper", stringToUpper, 1, nullptr},
                                  {"weakref", anyWeakRef, 1, nullptr}});
    s.tableDelegate = makeTable(v, "t",
                                {{"len", tableLen, 1, nullptr},
                                 {"rawget", tableRawGet, 2, nullptr},
                                 {"rawset", tableRawSet, 3, nullptr},
                                 {"rawdelete", tableRawDelete, 2, nullptr},
                                 {"rawin", anyRawIn, 2, nullptr},
                                 {"weakref", anyWeakRef, 1, nullptr},
                                 {"tostring", anyToString, 1, nullptr},
                                 {"clear", containerClear, 1, nullptr}});
    s.arrayDelegate = makeTable(v, "a",
                                {{"len", arrayLen, 1, nullptr},
                                 {"append", arrayAppend, 2, nullptr},
                                 {"push", arrayAppend, 2, nullptr},
                                 {"extend", arrayExtend, 2, nullptr},
                                 {"pop", arrayPop, 1, nullptr},
                                 {"top", arrayTop, 1, nullptr},
                                 {"insert", arrayInsert, 3, nullptr},
                                 {"remove", arrayRemove, 2, nullptr},
                                 {"resize", arrayResize, -2, nullptr},
                                 {"sort", arraySort, -1, nullptr},
                                 {"reverse", arrayReverse, 1, nullptr},
                                 {"slice", arraySlice, -1, "nn"},
                                 {"weakref", anyWeakRef, 1, nullptr},
                                 {"tostring", anyToString, 1, nullptr},
                                 {"clear", containerClear, 1, nullptr}});
    s.closureDelegate = makeTable(v, "c",
                                  {{"call", closureCall, -1, nullptr},
                                   {"pcall", closurePCall, -1, nullptr},
                                   {"acall", closureACall, 2, nullptr},
                                   {"pacall", closurePACall, 2, nullptr},
                                   {"weakref", anyWeakRef, 1, nullptr},
                                   {"tostring", anyToString, 1, nullptr},
                                   {"bindenv", closureBindEnv, 2, nullptr}});
    s.classDelegate = makeTable(v, "y",
                                {{"getattributes", classGetAttributes, 2, nullptr},
                                 {"setattributes", classSetAttributes, 3, nullptr},
                                 {"rawin", anyRawIn, 2, nullptr},
                                 {"weakref", anyWeakRef, 1, nullptr},
                                 {"tostring", anyToString, 1, nullptr},
                                 {"instance", classInstance, 1, nullptr}});
    s.instanceDelegate = makeTable(v, "x",
                                   {{"getclass", instanceGetClass, 1, nullptr},
                                    {"rawin", anyRawIn, 2, nullptr},
                                    {"weakref", anyWeakRef, 1, nullptr},
                                    {"tostring", anyToString, 1, nullptr}});
    s.weakrefDelegate = makeTable(v, "r",
                                  {{"ref", weakRefRef, 1, nullptr},
                                   {"weakref", anyWeakRef, 1, nullptr},
                                   {"tostring", anyToString, 1, nullptr}});
    s.generatorDelegate = makeTable(v, "g",
                                    {{"getstatus", generatorGetStatus, 1, nullptr},
                                     {"weakref", anyWeakRef, 1, nullptr},
                                     {"tostring", anyToString, 1, nullptr}});
    s.threadDelegate = makeTable(v, "v",
                                 {{"call", threadCall, -1, nullptr},
                                  {"wakeup", threadWakeup, -1, nullptr},
                                  {"getstatus", threadGetStatus, 1, nullptr},
                                  {"weakref", anyWeakRef, 1, nullptr},
                                  {"tostring", anyToString, 1, nullptr}});
}

} // namespace halvo::script
