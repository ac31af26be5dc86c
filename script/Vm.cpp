#include "script/Vm.h"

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
#include "script/UserDataObject.h"
#include "script/WeakRefObject.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace halvo::script {

namespace {

// The cell of an instance's member (its own field, or the class's slot for methods), or null when
// the class has no such member.
Value* instanceSlot(const Value& obj, const Value& key, uint32_t& hint) noexcept {
    InstanceObject* inst = obj.as<InstanceObject>();
    ClassObject* cls = inst->cls();
    const int32_t i = cls->indexOf(key, hint);
    if (i < 0)
        return nullptr;
    const int32_t f = cls->fieldSlot[static_cast<size_t>(i)];
    return f >= 0 ? &inst->fields[static_cast<size_t>(f)] : &cls->members[static_cast<size_t>(i)].value;
}

// The instance's own field cell, or null: methods and statics are the class's and read-only through
// an instance, so a write never reaches every other instance.
Value* instanceField(const Value& obj, const Value& key, uint32_t& hint) noexcept {
    InstanceObject* inst = obj.as<InstanceObject>();
    ClassObject* cls = inst->cls();
    const int32_t i = cls->indexOf(key, hint);
    if (i < 0)
        return nullptr;
    const int32_t f = cls->fieldSlot[static_cast<size_t>(i)];
    return f >= 0 ? &inst->fields[static_cast<size_t>(f)] : nullptr;
}

// Drops the references among a returning frame's registers; numbers left behind are overwritten
// before they are read. Register 0 (`this`) mostly holds one; of the others most hold numbers or
// nothing, so four are tested at once.
[[gnu::always_inline]] inline void dropReferences(Value* v, Value* last) noexcept {
    if (v < last) {
        if (v->isRefCounted())
            v->reset();
        ++v;
    }
    for (; last - v >= 4; v += 4) {
        if (((static_cast<uint32_t>(v[0].type()) | static_cast<uint32_t>(v[1].type()) |
              static_cast<uint32_t>(v[2].type()) | static_cast<uint32_t>(v[3].type())) &
             SQOBJECT_REF_COUNTED) != 0) {
            for (int k = 0; k < 4; ++k)
                if (v[k].isRefCounted())
                    v[k].reset();
        }
    }
    for (; v < last; ++v)
        if (v->isRefCounted())
            v->reset();
}

SQInteger wrapAdd(SQInteger a, SQInteger b) noexcept {
    return static_cast<SQInteger>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
SQInteger wrapSub(SQInteger a, SQInteger b) noexcept {
    return static_cast<SQInteger>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
SQInteger wrapMul(SQInteger a, SQInteger b) noexcept {
    return static_cast<SQInteger>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The compare-and-jump kind that tests what a comparison operator computes.
constexpr uint8_t jcmpKindOf(Op op) noexcept {
    switch (op) {
    case Op::EQ:
        return kJcmpEq;
    case Op::NE:
        return kJcmpNe;
    case Op::LT:
        return kJcmpLt;
    case Op::LE:
        return kJcmpLe;
    case Op::GT:
        return kJcmpGt;
    default:
        return kJcmpGe;
    }
}

bool jcmpIntegers(uint8_t kind, SQInteger x, SQInteger y) noexcept {
    // Less-than, the usual loop and recursion test, before the table jump of the switch.
    if (kind == kJcmpLt)
        return x < y;
    switch (kind) {
    case kJcmpLt:
        return x < y;
    case kJcmpLe:
        return x <= y;
    case kJcmpGt:
        return x > y;
    case kJcmpGe:
        return x >= y;
    case kJcmpEq:
        return x == y;
    default:
        return x != y;
    }
}

// Nibble `kind` of kJcmpHolds has bit 0 set where the kind holds when the left operand is below the
// right, bit 1 where it holds when they are equal, bit 2 where it holds when the left is above.
constexpr uint32_t kJcmpHolds = 0x55526431u;

// Orderings only (kinds below kJcmpEq): NaN makes each of them false.
bool jcmpFloats(uint8_t kind, float x, float y) noexcept {
    const uint32_t outcome =
        static_cast<uint32_t>(x < y) | static_cast<uint32_t>(x == y) << 1 | static_cast<uint32_t>(x > y) << 2;
    return ((kJcmpHolds >> ((kind & 7u) * 4u)) & outcome) != 0;
}

// One native re-entry of the dispatch loop on the engine's C stack, for the life of the object.
class NativeEntry {
  public:
    explicit NativeEntry(Vm& vm) : depth_(vm.shared().nativeDepth) {
        if (depth_ >= Vm::kMaxNativeDepth)
            vm.raise("native stack overflow");
        ++depth_;
    }
    ~NativeEntry() { --depth_; }
    NativeEntry(const NativeEntry&) = delete;
    NativeEntry& operator=(const NativeEntry&) = delete;

  private:
    int32_t& depth_;
};

} // namespace

Vm::Vm(SharedState& shared, bool tracked)
    : GcObject(shared, OT_THREAD, tracked), stack_(tracked ? kMaxThreadStack : kMaxStack),
      frames_((tracked ? kMaxThreadFrames : kMaxFrames) + 8) {}

// A dropped thread may still hold frames: a tail-called one owns its closure.
Vm::~Vm() {
    clearStack();
    shared().refund(chargedBytes());
    if (listedAsRan_)
        shared().forgetThreadRan(this);
}

// The initial size is checked, not made: the stack grows as calls use it.
bool Vm::init(uint32_t stackSize, Vm* friendVm) {
    if (stackSize > stack_.capacity())
        return false;
    growStack(1);
    growFrames();
    if (friendVm != nullptr)
        rootTable = friendVm->rootTable;
    else
        rootTable = Value::object(shared().make<TableObject>());
    return true;
}

// ---- stack -------------------------------------------------------------------------------------

bool Vm::validIndex(SQInteger idx) const noexcept {
    const int32_t a = absIndex(idx);
    return idx != 0 && a >= stackBase_ && a < top_;
}

void Vm::ensureStack(int32_t needed) {
    if (needed <= static_cast<int32_t>(stack_.size()))
        return;
    if (static_cast<size_t>(needed) + 64 > stack_.capacity())
        raise("stack overflow");
    growStack(static_cast<size_t>(needed) + 64);
}

void Vm::growStack(size_t cells) {
    if (cells <= stack_.size())
        return;
    constexpr size_t kCellsPerPage = kPageBytes / sizeof(Value);
    const size_t pages =
        std::min((cells + kCellsPerPage - 1) / kCellsPerPage * kCellsPerPage, stack_.capacity());
    shared().charge((pages - stack_.size()) * sizeof(Value));
    stack_.grow(pages);
}

void Vm::growFrames() {
    if (framesCharged_ >= frames_.capacity())
        raise("stack overflow");
    shared().charge(kPageBytes);
    frameBytes_ += kPageBytes;
    framesCharged_ = std::min(frameBytes_ / sizeof(Frame), frames_.capacity());
}

void Vm::push(const Value& v) {
    ensureStack(top_ + 1);
    stack_[static_cast<size_t>(top_++)] = v;
}

void Vm::push(Value&& v) {
    ensureStack(top_ + 1);
    stack_[static_cast<size_t>(top_++)] = std::move(v);
}

void Vm::pop(int32_t n) noexcept {
    for (int32_t i = 0; i < n && top_ > stackBase_; ++i)
        stack_[static_cast<size_t>(--top_)].reset();
}

void Vm::setTop(int32_t abs) {
    if (abs > top_) {
        ensureStack(abs);
        top_ = abs;
    } else {
        while (top_ > abs)
            stack_[static_cast<size_t>(--top_)].reset();
    }
}

// ---- errors ------------------------------------------------------------------------------------

void Vm::setLastError(const char* text) noexcept {
    try {
        lastError = newString(text);
    } catch (const std::bad_alloc&) {
        lastError = shared().memoryLimitError;
    }
}

void Vm::raise(const Value& error) {
    lastError = error;
    errorHandled_ = false;
    throw ScriptError{};
}

void Vm::raise(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    CLocale::cLocaleVsprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    raise(newString(buffer));
}

std::string Vm::printable(const Value& v) {
    char buffer[64];
    switch (v.type()) {
    case OT_INTEGER:
        CLocale::cLocaleSprintf(buffer, sizeof buffer, "%d", v.asInteger());
        return buffer;
    case OT_FLOAT:
        CLocale::cLocaleSprintf(buffer, sizeof buffer, "%.14g", static_cast<double>(v.asFloat()));
        return buffer;
    case OT_STRING:
        return std::string(v.as<StringObject>()->view());
    default:
        return typeName(v.type());
    }
}

// ---- object protocol ---------------------------------------------------------------------------

bool Vm::metaMethod(const Value& obj, MetaMethod mm, Value& out) {
    const Value& name = shared().metaNames[static_cast<size_t>(mm)];
    switch (obj.type()) {
    case OT_TABLE: {
        // Through the delegate chain, to its end: chains never loop (TableObject::setDelegate).
        const Value* d = &obj.as<TableObject>()->delegate();
        while (d->is(OT_TABLE)) {
            if (d->as<TableObject>()->get(name, out))
                return true;
            d = &d->as<TableObject>()->delegate();
        }
        return false;
    }
    case OT_USERDATA: {
        const Value& d = obj.as<UserDataObject>()->delegate;
        return d.is(OT_TABLE) && d.as<TableObject>()->get(name, out);
    }
    case OT_INSTANCE: {
        ClassObject* cls = obj.as<InstanceObject>()->cls();
        const int32_t i = cls->indexOf(name);
        if (i < 0 || cls->fieldSlot[static_cast<size_t>(i)] >= 0)
            return false;
        out = cls->members[static_cast<size_t>(i)].value;
        return true;
    }
    case OT_CLASS: {
        if (mm != MetaMethod::Inherited && mm != MetaMethod::NewSlot)
            return false;
        ClassObject* cls = obj.as<ClassObject>();
        const int32_t i = cls->indexOf(name);
        if (i < 0)
            return false;
        out = cls->members[static_cast<size_t>(i)].value;
        return true;
    }
    default:
        return false;
    }
}

static Value defaultDelegateFor(SharedState& s, SQObjectType t) {
    switch (t) {
    case OT_TABLE:
        return s.tableDelegate;
    case OT_ARRAY:
        return s.arrayDelegate;
    case OT_STRING:
        return s.stringDelegate;
    case OT_INTEGER:
    case OT_FLOAT:
        return s.numberDelegate;
    case OT_BOOL:
        return s.boolDelegate;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
        return s.closureDelegate;
    case OT_GENERATOR:
        return s.generatorDelegate;
    case OT_THREAD:
        return s.threadDelegate;
    case OT_CLASS:
        return s.classDelegate;
    case OT_INSTANCE:
        return s.instanceDelegate;
    case OT_WEAKREF:
        return s.weakrefDelegate;
    default:
        return Value();
    }
}

bool Vm::getSlot(const Value& obj, const Value& key, Value& out, bool rootFallback, bool raw) {
    bool hasGetter = false; // the object may answer through _get
    switch (obj.type()) {
    case OT_TABLE: {
        TableObject* t = obj.as<TableObject>();
        if (t->get(key, out))
            return true;
        if (!raw) {
            const Value* d = &t->delegate();
            while (d->is(OT_TABLE)) {
                if (d->as<TableObject>()->get(key, out))
                    return true;
                d = &d->as<TableObject>()->delegate();
            }
            hasGetter = !t->delegate().isNull();
        }
        break;
    }
    case OT_ARRAY:
        if (key.isNumeric()) {
            ArrayObject* a = obj.as<ArrayObject>();
            const SQInteger i = key.toInteger();
            if (i >= 0 && static_cast<size_t>(i) < a->items.size()) {
                out = a->items[static_cast<size_t>(i)];
                return true;
            }
            return false;
        }
        break;
    case OT_STRING:
        if (key.isNumeric()) {
            StringObject* s = obj.as<StringObject>();
            const SQInteger i = key.toInteger();
            if (i >= 0 && static_cast<uint32_t>(i) < s->size()) {
                out = Value::integer(static_cast<unsigned char>(s->data()[i]));
                return true;
            }
            return false;
        }
        break;
    case OT_INSTANCE: {
        InstanceObject* inst = obj.as<InstanceObject>();
        ClassObject* cls = inst->cls();
        const int32_t i = cls->indexOf(key);
        if (i >= 0) {
            const int32_t f = cls->fieldSlot[static_cast<size_t>(i)];
            out = f >= 0 ? inst->fields[static_cast<size_t>(f)] : cls->members[static_cast<size_t>(i)].value;
            return true;
        }
        hasGetter = !raw;
        break;
    }
    case OT_CLASS: {
        ClassObject* cls = obj.as<ClassObject>();
        const int32_t i = cls->indexOf(key);
        if (i >= 0) {
            out = cls->members[static_cast<size_t>(i)].value;
            return true;
        }
        break;
    }
    case OT_USERDATA: {
        const Value& d = obj.as<UserDataObject>()->delegate;
        if (!raw && d.is(OT_TABLE)) {
            if (get(d, key, out, false, false))
                return true;
            hasGetter = true;
        }
        break;
    }
    default:
        break;
    }
    if (raw)
        return false;
    Value dd = defaultDelegateFor(shared(), obj.type());
    if (dd.is(OT_TABLE) && dd.as<TableObject>()->get(key, out))
        return true;
    if (hasGetter) {
        Value mm;
        if (metaMethod(obj, MetaMethod::Get, mm)) {
            out = callWith(mm, {obj, key});
            return true;
        }
    }
    if (rootFallback && rootTable.is(OT_TABLE) && rootTable.as<TableObject>()->get(key, out))
        return true;
    return false;
}

bool Vm::get(const Value& obj, const Value& key, Value& out, bool rootFallback, bool raw) {
    if (!getSlot(obj, key, out, rootFallback, raw))
        return false;
    // A weak reference stored in a container reads as its target.
    if (out.is(OT_WEAKREF) &&
        (obj.is(OT_TABLE) || obj.is(OT_ARRAY) || obj.is(OT_INSTANCE) || obj.is(OT_CLASS))) {
        Value target = out.as<WeakRefObject>()->target();
        out = std::move(target);
    }
    return true;
}

void Vm::getOrRaise(const Value& obj, const Value& key, Value& out, bool rootFallback) {
    if (!get(obj, key, out, rootFallback, false))
        raise("the index '%s' does not exist", printable(key).c_str());
}

void Vm::set(const Value& obj, const Value& key, const Value& val, bool raw) {
    switch (obj.type()) {
    case OT_TABLE: {
        TableObject* t = obj.as<TableObject>();
        if (t->set(key, val))
            return;
        if (!raw) {
            Value mm;
            if (!t->delegate().isNull() && metaMethod(obj, MetaMethod::Set, mm)) {
                callWith(mm, {obj, key, val});
                return;
            }
        }
        break;
    }
    case OT_ARRAY:
        if (key.isNumeric()) {
            ArrayObject* a = obj.as<ArrayObject>();
            const SQInteger i = key.toInteger();
            if (i >= 0 && static_cast<size_t>(i) < a->items.size()) {
                a->items[static_cast<size_t>(i)] = val;
                return;
            }
        }
        break;
    case OT_INSTANCE: {
        InstanceObject* inst = obj.as<InstanceObject>();
        ClassObject* cls = inst->cls();
        const int32_t i = cls->indexOf(key);
        if (const int32_t f = i >= 0 ? cls->fieldSlot[static_cast<size_t>(i)] : -1; f >= 0) {
            inst->fields[static_cast<size_t>(f)] = val;
            return;
        }
        if (!raw) {
            Value mm;
            if (metaMethod(obj, MetaMethod::Set, mm)) {
                callWith(mm, {obj, key, val});
                return;
            }
        }
        break;
    }
    case OT_CLASS: {
        ClassObject* cls = obj.as<ClassObject>();
        const int32_t i = cls->indexOf(key);
        if (i >= 0) {
            cls->members[static_cast<size_t>(i)].value = val;
            return;
        }
        break;
    }
    case OT_USERDATA: {
        Value mm;
        if (!raw && metaMethod(obj, MetaMethod::Set, mm)) {
            callWith(mm, {obj, key, val});
            return;
        }
        break;
    }
    default:
        break;
    }
    raise("the index '%s' does not exist", printable(key).c_str());
}

void Vm::newSlot(const Value& obj, const Value& key, const Value& val, bool isStatic) {
    if (key.isNull())
        raise("null cannot be used as index");
    switch (obj.type()) {
    case OT_TABLE: {
        TableObject* t = obj.as<TableObject>();
        Value mm;
        if (!t->delegate().isNull() && t->find(key) == nullptr && metaMethod(obj, MetaMethod::NewSlot, mm)) {
            callWith(mm, {obj, key, val});
            return;
        }
        t->newSlot(key, val);
        return;
    }
    case OT_CLASS: {
        ClassObject* cls = obj.as<ClassObject>();
        if (cls->locked)
            raise("trying to modify a class that has already been instantiated");
        if (key.identical(shared().constructorName))
            cls->constructor = val;
        cls->setMember(key, val, isStatic);
        return;
    }
    default:
        raise("indexing %s with %s", typeName(obj.type()), typeName(key.type()));
    }
}

Value Vm::deleteSlot(const Value& obj, const Value& key, bool raw) {
    switch (obj.type()) {
    case OT_TABLE: {
        TableObject* t = obj.as<TableObject>();
        // A delegate's _delslot answers for every key, present or not; it removes what it wants to.
        Value mm;
        if (!raw && !t->delegate().isNull() && metaMethod(obj, MetaMethod::DelSlot, mm))
            return callWith(mm, {obj, key});
        Value old;
        if (t->get(key, old)) {
            t->remove(key);
            return old;
        }
        raise("the index '%s' does not exist", printable(key).c_str());
    }
    case OT_INSTANCE:
    case OT_USERDATA: {
        Value mm;
        if (!raw && metaMethod(obj, MetaMethod::DelSlot, mm))
            return callWith(mm, {obj, key});
        raise("cannot delete a slot from %s", typeName(obj.type()));
    }
    default:
        raise("cannot delete a slot from %s", typeName(obj.type()));
    }
}

Value Vm::toString(const Value& v) {
    char buffer[64];
    switch (v.type()) {
    case OT_STRING:
        return v;
    case OT_NULL:
        return newString("null");
    case OT_BOOL:
        return newString(v.asBool() ? "true" : "false");
    case OT_INTEGER:
        CLocale::cLocaleSprintf(buffer, sizeof buffer, "%d", v.asInteger());
        return newString(buffer);
    case OT_FLOAT:
        CLocale::cLocaleSprintf(buffer, sizeof buffer, "%g", static_cast<double>(v.asFloat()));
        return newString(buffer);
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA: {
        Value mm;
        if (metaMethod(v, MetaMethod::ToString, mm)) {
            Value r = callWith(mm, {v});
            if (r.is(OT_STRING))
                return r;
        }
        [[fallthrough]];
    }
    default:
        // One "0x": the C library's %p writes its own prefix, so the address is written as a number.
        CLocale::cLocaleSprintf(buffer, sizeof buffer, "(%s : 0x%" PRIxPTR ")", typeName(v.type()),
                                reinterpret_cast<uintptr_t>(v.gc()));
        return newString(buffer);
    }
}

std::string_view Vm::joinText(const Value& v, char (&number)[64], Value& keep) {
    auto written = [&number](int n) {
        return std::string_view(number,
                                n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof number - 1));
    };
    switch (v.type()) {
    case OT_STRING:
        return v.as<StringObject>()->view();
    case OT_INTEGER:
        return written(CLocale::cLocaleSprintf(number, sizeof number, "%d", v.asInteger()));
    case OT_FLOAT:
        return written(
            CLocale::cLocaleSprintf(number, sizeof number, "%g", static_cast<double>(v.asFloat())));
    default:
        keep = toString(v);
        return keep.as<StringObject>()->view();
    }
}

Value Vm::typeOf(const Value& v) {
    if (v.is(OT_TABLE) || v.is(OT_INSTANCE) || v.is(OT_USERDATA)) {
        Value mm;
        if (metaMethod(v, MetaMethod::TypeOf, mm))
            return callWith(mm, {v});
    }
    return newString(typeName(v.type()));
}

bool Vm::equal(const Value& a, const Value& b) noexcept {
    if (a.type() == b.type())
        return a.identical(b);
    if (a.isNumeric() && b.isNumeric())
        return a.toFloat() == b.toFloat();
    return false;
}

int32_t Vm::compare(const Value& a, const Value& b) {
    if (a.isInteger() && b.isInteger())
        return a.asInteger() < b.asInteger() ? -1 : (a.asInteger() == b.asInteger() ? 0 : 1);
    if (a.isNumeric() && b.isNumeric()) {
        const float x = a.toFloat();
        const float y = b.toFloat();
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    if (a.is(OT_STRING) && b.is(OT_STRING)) {
        const auto x = a.as<StringObject>()->view();
        const auto y = b.as<StringObject>()->view();
        const int c = x.compare(y);
        return c < 0 ? -1 : (c == 0 ? 0 : 1);
    }
    if (a.type() == b.type() && (a.is(OT_TABLE) || a.is(OT_INSTANCE) || a.is(OT_USERDATA))) {
        Value mm;
        if (metaMethod(a, MetaMethod::Cmp, mm)) {
            Value r = callWith(mm, {a, b});
            if (r.isNumeric())
                return r.toInteger() < 0 ? -1 : (r.toInteger() == 0 ? 0 : 1);
            raise("_cmp must return an integer");
        }
    }
    if (a.type() == b.type() && a.isRefCounted() && a.gc() == b.gc())
        return 0;
    raise("comparison between '%s' and '%s'", typeName(a.type()), typeName(b.type()));
}

Value Vm::arith(Op op, const Value& a, const Value& b) {
    if (a.isInteger() && b.isInteger()) {
        const SQInteger x = a.asInteger();
        const SQInteger y = b.asInteger();
        switch (op) {
        case Op::ADD:
            return Value::integer(wrapAdd(x, y));
        case Op::SUB:
            return Value::integer(wrapSub(x, y));
        case Op::MUL:
            return Value::integer(wrapMul(x, y));
        case Op::DIV:
            if (y == 0)
                raise("division by zero");
            if (y == -1)
                return Value::integer(wrapSub(0, x));
            return Value::integer(x / y);
        case Op::MOD:
            if (y == 0)
                raise("division by zero");
            if (y == -1)
                return Value::integer(0);
            return Value::integer(x % y);
        default:
            break;
        }
    } else if (a.isNumeric() && b.isNumeric()) {
        const float x = a.toFloat();
        const float y = b.toFloat();
        switch (op) {
        case Op::ADD:
            return Value::floating(x + y);
        case Op::SUB:
            return Value::floating(x - y);
        case Op::MUL:
            return Value::floating(x * y);
        case Op::DIV:
            return Value::floating(x / y);
        case Op::MOD:
            return Value::floating(std::fmod(x, y));
        default:
            break;
        }
    }
    if (op == Op::ADD && (a.is(OT_STRING) || b.is(OT_STRING))) {
        char numberA[64], numberB[64];
        Value keepA, keepB;
        const std::string_view x = joinText(a, numberA, keepA);
        const std::string_view y = joinText(b, numberB, keepB);
        if (uint64_t(x.size()) + y.size() > SizeLimitError::kMaxStringBytes)
            raise("string too long");
        // Repeated doubling builds gigabytes within a few steps otherwise.
        spendStep(static_cast<int64_t>((x.size() + y.size()) >> 8));
        // Short joins are assembled on the stack and interned once; no string is made per operand.
        char joined[256];
        if (x.size() + y.size() <= sizeof joined) {
            std::memcpy(joined, x.data(), x.size());
            std::memcpy(joined + x.size(), y.data(), y.size());
            return newString(std::string_view(joined, x.size() + y.size()));
        }
        std::string longer;
        longer.reserve(x.size() + y.size());
        longer.append(x);
        longer.append(y);
        return newString(longer);
    }
    if (a.is(OT_TABLE) || a.is(OT_INSTANCE) || a.is(OT_USERDATA)) {
        MetaMethod mm = MetaMethod::Add;
        switch (op) {
        case Op::SUB:
            mm = MetaMethod::Sub;
            break;
        case Op::MUL:
            mm = MetaMethod::Mul;
            break;
        case Op::DIV:
            mm = MetaMethod::Div;
            break;
        case Op::MOD:
            mm = MetaMethod::Modulo;
            break;
        default:
            break;
        }
        Value fn;
        if (metaMethod(a, mm, fn))
            return callWith(fn, {a, b});
    }
    char opChar = '+';
    switch (op) {
    case Op::SUB:
        opChar = '-';
        break;
    case Op::MUL:
        opChar = '*';
        break;
    case Op::DIV:
        opChar = '/';
        break;
    case Op::MOD:
        opChar = '%';
        break;
    default:
        break;
    }
    raise("arith op %c on between '%s' and '%s'", opChar, typeName(a.type()), typeName(b.type()));
}

Value Vm::clone(const Value& v) {
    switch (v.type()) {
    case OT_TABLE: {
        Value c = Value::object(v.as<TableObject>()->clone());
        Value mm;
        if (metaMethod(c, MetaMethod::Cloned, mm))
            callWith(mm, {c, v});
        return c;
    }
    case OT_ARRAY: {
        auto* a = shared().make<ArrayObject>();
        Value c = Value::object(a);
        a->items = v.as<ArrayObject>()->items;
        return c;
    }
    case OT_INSTANCE: {
        Value c = Value::object(v.as<InstanceObject>()->clone());
        Value mm;
        if (metaMethod(c, MetaMethod::Cloned, mm))
            callWith(mm, {c, v});
        return c;
    }
    case OT_CLOSURE:
        return Value::object(v.as<ClosureObject>()->clone());
    case OT_NATIVECLOSURE:
        return Value::object(v.as<NativeClosureObject>()->clone());
    case OT_CLASS:
    case OT_USERDATA:
    case OT_GENERATOR:
    case OT_THREAD:
    case OT_WEAKREF:
    case OT_FUNCPROTO:
        raise("cloning a %s", typeName(v.type()));
    default:
        return v;
    }
}

bool Vm::instanceOf(const Value& obj, const Value& cls) noexcept {
    if (!obj.is(OT_INSTANCE) || !cls.is(OT_CLASS))
        return false;
    for (ClassObject* c = obj.as<InstanceObject>()->cls(); c != nullptr; c = c->base())
        if (c == cls.as<ClassObject>())
            return true;
    return false;
}

// ---- calls -------------------------------------------------------------------------------------

inline void Vm::pushFrame(ClosureObject* closure, int32_t argsBase, int32_t nargs, int32_t target,
                          bool nativeEntry) {
    FunctionProto* proto = closure->proto();
    ensureFrame();
    noteRan();
    spendStep();
    const int32_t nparams = static_cast<int32_t>(proto->parameters.size());
    int32_t vargsCount = 0;
    if (nargs != nparams) {
        const int32_t ndefaults = static_cast<int32_t>(closure->defaults.size());
        if (proto->varParams && nargs > nparams) {
            vargsCount = nargs - nparams;
        } else if (nargs < nparams && nargs >= nparams - ndefaults) {
            ensureStack(argsBase + nparams);
            for (int32_t i = nargs; i < nparams; ++i)
                stack_[static_cast<size_t>(argsBase + i)] =
                    closure->defaults[static_cast<size_t>(ndefaults - (nparams - i))];
        } else {
            raise("wrong number of parameters");
        }
    }
    if (const int32_t needed = argsBase + proto->stackSize + nargs + 8;
        needed > static_cast<int32_t>(stack_.size()))
        ensureStack(needed);
    const int32_t vargsBase = static_cast<int32_t>(vargs_.size());
    for (int32_t i = 0; i < vargsCount; ++i) {
        Value& a = stack_[static_cast<size_t>(argsBase + nparams + i)];
        vargs_.push_back(std::move(a));
    }
    if (!closure->env.isNull()) {
        Value env = closure->env.is(OT_WEAKREF) ? closure->env.as<WeakRefObject>()->target() : closure->env;
        stack_[static_cast<size_t>(argsBase)] = env;
    }
    frames_.push_back(
        Frame{closure, nullptr, nullptr, argsBase, 0, target, vargsBase, vargsCount, top_, nativeEntry});
    top_ = std::max(top_, argsBase + proto->stackSize);
    if (!debugHook.isNull() && !inDebugHook_)
        callDebugHook('c', proto, proto->lineOf(0));
}

bool Vm::replaceFrame(int32_t fn, int32_t args, int32_t nargs) {
    Frame& f = frames_.back();
    Value* const R = stack_.data() + f.base;
    // Generator frames belong to their generator, a trap of this frame must still catch, a debug
    // hook counts calls and returns, and anything but a script function runs as an ordinary call.
    if (!R[fn].is(OT_CLOSURE) || f.generator != nullptr || !debugHook.isNull() ||
        (!traps_.empty() && traps_.back().frameDepth >= frames_.size()) || args <= 0)
        return false;
    ClosureObject* callee = R[fn].as<ClosureObject>();
    const FunctionProto* proto = callee->proto();
    const int32_t nparams = static_cast<int32_t>(proto->parameters.size());
    const int32_t ndefaults = static_cast<int32_t>(callee->defaults.size());
    // A wrong count is raised by the ordinary call, while the caller's frame still stands.
    if (proto->generator || !(nargs == nparams || (proto->varParams && nargs > nparams) ||
                              (nargs < nparams && nargs >= nparams - ndefaults)))
        return false;
    callee->addRef();
    for (int32_t k = 0; k < nargs; ++k)
        R[k] = std::move(R[args + k]);
    const int32_t end = std::min(f.base + f.closure->proto()->stackSize, static_cast<int32_t>(stack_.size()));
    dropReferences(R + nargs, stack_.data() + end);
    if (vargs_.size() != static_cast<size_t>(f.vargsBase))
        vargs_.resize(static_cast<size_t>(f.vargsBase));
    const Frame replaced = f;
    top_ = replaced.savedTop;
    frames_.pop_back();
    try {
        pushFrame(callee, replaced.base, nargs, replaced.target, replaced.nativeEntry);
    } catch (...) {
        callee->release();
        if (replaced.ownsClosure)
            replaced.closure->release();
        throw;
    }
    frames_.back().ownsClosure = true;
    if (replaced.ownsClosure)
        replaced.closure->release();
    return true;
}

void Vm::callDebugHook(SQInteger event, FunctionProto* proto, int32_t line) {
    Value hook = debugHook;
    Value source = proto->sourceName;
    Value name = proto->name;
    inDebugHook_ = true;
    try {
        callWith(hook, {rootTable, Value::integer(event), source, Value::integer(line), name});
    } catch (...) {
        inDebugHook_ = false;
        throw;
    }
    inDebugHook_ = false;
}

inline void Vm::popFrame() noexcept {
    Frame& f = frames_.back();
    if (f.closure == nullptr) {
        frames_.pop_back();
        return;
    }
    if (f.generator != nullptr && f.generator->state == GeneratorObject::State::Running)
        f.generator->state = GeneratorObject::State::Dead;
    const int32_t end = std::min(f.base + f.closure->proto()->stackSize, static_cast<int32_t>(stack_.size()));
    dropReferences(stack_.data() + f.base, stack_.data() + end);
    if (vargs_.size() != static_cast<size_t>(f.vargsBase))
        vargs_.resize(static_cast<size_t>(f.vargsBase));
    top_ = f.savedTop;
    ClosureObject* owned = f.ownsClosure ? f.closure : nullptr;
    frames_.pop_back();
    if (owned != nullptr)
        owned->release();
}

// pushFrame for a call that needs none of its work; null (nothing changed) where pushFrame must run.
// It skips:
// - the argument count, defaults and extra arguments: `nargs` is the function's parameter count
//   (plainArgs: set when the function first ran; -1 before that and for generators);
// - the bound environment: the closure has none;
// - the step and the debug hook's call event: no budget is set and no hook;
// - raising "stack overflow" and growing the stack: the running frame lies below `lastShortCall`, and
//   the stack already holds the callee's registers and arguments (it never shrinks);
// - the lookup hints: made when the function first ran.
inline Vm::Frame* Vm::shortCall(Frame* f, const Frame* lastShortCall, ClosureObject* callee,
                                const FunctionProto* proto, int32_t argsBase, int32_t nargs,
                                int32_t target) noexcept {
    if (nargs != proto->plainArgs || !callee->env.isNull() || !debugHook.isNull() || stepBudget >= 0 ||
        f >= lastShortCall || argsBase + proto->stackSize + nargs + 8 > static_cast<int32_t>(stack_.size()))
        return nullptr;
    f = frames_.pushAfter(f, Frame{callee, nullptr, nullptr, argsBase, 0, target,
                                   static_cast<int32_t>(vargs_.size()), 0, top_, false});
    top_ = std::max(top_, argsBase + proto->stackSize);
    return f;
}

bool Vm::callNative(NativeClosureObject* nc, int32_t argsBase, int32_t nargs, Value& result) {
    if (nc->paramsCheck != 0) {
        if ((nc->paramsCheck > 0 && nargs != nc->paramsCheck) ||
            (nc->paramsCheck < 0 && nargs < -nc->paramsCheck))
            raise("wrong number of parameters");
    }
    // A bound environment takes the place of `this` before the check: the native reads that one.
    if (!nc->env.isNull())
        stack_[static_cast<size_t>(argsBase)] =
            nc->env.is(OT_WEAKREF) ? nc->env.as<WeakRefObject>()->target() : nc->env;
    for (size_t i = 0; i < nc->typeMask.size() && i < static_cast<size_t>(nargs); ++i) {
        const uint32_t mask = nc->typeMask[i];
        const Value& arg = stack_[static_cast<size_t>(argsBase) + i];
        if (mask != 0 && (mask & _RAW_TYPE(static_cast<uint32_t>(arg.type()))) == 0) {
            std::string expected;
            for (SQObjectType t :
                 {OT_NULL, OT_INTEGER, OT_FLOAT, OT_BOOL, OT_STRING, OT_TABLE, OT_ARRAY, OT_USERDATA,
                  OT_CLOSURE, OT_GENERATOR, OT_USERPOINTER, OT_THREAD, OT_CLASS, OT_INSTANCE, OT_WEAKREF}) {
                if ((mask & _RAW_TYPE(static_cast<uint32_t>(t))) != 0) {
                    if (!expected.empty())
                        expected += "|";
                    expected += typeName(t);
                }
            }
            raise("parameter %d has an invalid type '%s' ; expected: '%s'", static_cast<int>(i),
                  typeName(arg.type()), expected.c_str());
        }
    }
    ensureFrame();
    noteRan();
    const NativeEntry entry(*this);
    const int32_t savedBase = stackBase_;
    const int32_t savedTop = top_;
    stackBase_ = argsBase;
    top_ = argsBase + nargs;
    // Free variables follow the arguments.
    for (const Value& o : nc->outers)
        push(o);
    frames_.push_back(
        Frame{nullptr, nc, nullptr, argsBase, 0, -1, static_cast<int32_t>(vargs_.size()), 0, savedTop, true});
    SQInteger ret;
    try {
        ret = nc->function(this);
    } catch (...) {
        frames_.pop_back();
        setTop(std::max(top_, argsBase + nargs));
        for (int32_t i = top_; i > argsBase + nargs; --i)
            stack_[static_cast<size_t>(i - 1)].reset();
        stackBase_ = savedBase;
        top_ = savedTop;
        throw;
    }
    frames_.pop_back();
    if (ret == SQ_SUSPEND_FLAG && state == SQ_VMSTATE_RUNNING && shared().rootVm != this) {
        suspendValue = top_ > argsBase + nargs ? stack_[static_cast<size_t>(top_ - 1)] : Value();
        for (int32_t k = top_; k > argsBase + nargs; --k)
            stack_[static_cast<size_t>(k - 1)].reset();
        stackBase_ = savedBase;
        top_ = savedTop;
        throw SuspendSignal{};
    }
    bool ok = true;
    if (ret < 0) {
        ok = false;
    } else if (ret > 0 && top_ > stackBase_) {
        result = stack_[static_cast<size_t>(top_ - 1)];
    } else {
        result.reset();
    }
    for (int32_t i = top_; i > argsBase + nargs; --i)
        stack_[static_cast<size_t>(i - 1)].reset();
    stackBase_ = savedBase;
    top_ = savedTop;
    if (!ok)
        throw ScriptError{};
    return true;
}

Value Vm::createInstance(ClassObject* cls, int32_t argsBase, int32_t nargs, bool& pushedCtor,
                         int32_t target) {
    pushedCtor = false;
    Value inst = Value::object(shared().make<InstanceObject>(cls));
    stack_[static_cast<size_t>(argsBase)] = inst;
    if (cls->constructor.is(OT_CLOSURE) && target != -2) {
        pushFrame(cls->constructor.as<ClosureObject>(), argsBase, nargs, -1, false);
        pushedCtor = true;
    } else if (!cls->constructor.isNull()) {
        Value ctor = cls->constructor;
        std::vector<Value> args;
        for (int32_t i = 0; i < nargs; ++i)
            args.push_back(stack_[static_cast<size_t>(argsBase + i)]);
        callWith(ctor, args);
    } else if (nargs > 1) {
        raise("wrong number of parameters");
    }
    return inst;
}

bool Vm::call(int32_t fn, int32_t argsBase, int32_t nargs, Value& result, bool raiseError) {
    try {
        Value f = stack_[static_cast<size_t>(fn)];
        switch (f.type()) {
        case OT_CLOSURE: {
            if (f.as<ClosureObject>()->proto()->generator) {
                result = makeGenerator(f.as<ClosureObject>(), argsBase, nargs);
                return true;
            }
            const size_t depth = frames_.size();
            pushFrame(f.as<ClosureObject>(), argsBase, nargs, -1, true);
            return execute(depth, result, raiseError);
        }
        case OT_NATIVECLOSURE:
            return callNative(f.as<NativeClosureObject>(), argsBase, nargs, result);
        case OT_CLASS: {
            bool pushed = false;
            result = createInstance(f.as<ClassObject>(), argsBase, nargs, pushed, -2);
            return true;
        }
        case OT_TABLE:
        case OT_INSTANCE:
        case OT_USERDATA: {
            Value mm;
            if (metaMethod(f, MetaMethod::Call, mm)) {
                std::vector<Value> args{f};
                for (int32_t i = 0; i < nargs; ++i)
                    args.push_back(stack_[static_cast<size_t>(argsBase + i)]);
                result = callWith(mm, args);
                return true;
            }
            break;
        }
        default:
            break;
        }
        raise("attempt to call '%s'", typeName(f.type()));
    } catch (const ScriptError&) {
        if (raiseError)
            callErrorHandler();
        return false;
    }
}

Value Vm::callWith(const Value& fn, const std::vector<Value>& args) {
    const NativeEntry entry(*this);
    const int32_t savedTop = top_;
    const int32_t fnIndex = top_;
    push(fn);
    for (const Value& a : args)
        push(a);
    Value result;
    const bool ok = call(fnIndex, fnIndex + 1, static_cast<int32_t>(args.size()), result, false);
    setTop(savedTop);
    if (!ok)
        throw ScriptError{};
    return result;
}

void Vm::callErrorHandler() {
    if (errorHandled_ || errorHandler.isNull())
        return;
    errorHandled_ = true;
    Value handler = errorHandler;
    Value err = lastError;
    try {
        callWith(handler, {rootTable, err});
    } catch (const ScriptError&) {
    }
    lastError = err;
}

bool Vm::execute(size_t entryDepth, Value& result, bool raiseError) {
    // Frames pushed by the loop's short calls are not noted one by one.
    noteRan();
    struct Running {
        int32_t& count;
        explicit Running(int32_t& c) : count(c) { ++count; }
        ~Running() { --count; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } const running(running_);
    for (;;) {
        try {
            try {
                run(entryDepth, result);
                return true;
            } catch (const SizeLimitError& e) {
                // Refused growth is the script's own error, which it may catch. Its text may not
                // fit in the memory left: one was made in advance.
                Value text = shared().memoryLimitError;
                try {
                    text = newString(e.what());
                } catch (const std::bad_alloc&) {
                }
                raise(text);
            }
        } catch (const ScriptError&) {
            if (!traps_.empty() && traps_.back().frameDepth >= entryDepth + 1) {
                if (shared().notifyAllExceptions)
                    callErrorHandler();
                Trap trap = traps_.back();
                traps_.pop_back();
                while (frames_.size() > trap.frameDepth)
                    popFrame();
                frames_.back().pc = trap.pc;
                stack_[static_cast<size_t>(trap.target)] = lastError;
                continue;
            }
            if (raiseError)
                callErrorHandler();
            while (!traps_.empty() && traps_.back().frameDepth > entryDepth)
                traps_.pop_back();
            while (frames_.size() > entryDepth)
                popFrame();
            return false;
        }
    }
}

} // namespace halvo::script

namespace halvo::script {

SQInteger Vm::bitwise(Op op, const Value& a, const Value& b) {
    if (!a.isInteger() || !b.isInteger())
        raise("bitwise op between '%s' and '%s'", typeName(a.type()), typeName(b.type()));
    const uint32_t x = static_cast<uint32_t>(a.asInteger());
    const uint32_t y = static_cast<uint32_t>(b.asInteger());
    switch (op) {
    case Op::BITAND:
        return static_cast<SQInteger>(x & y);
    case Op::BITOR:
        return static_cast<SQInteger>(x | y);
    case Op::BITXOR:
        return static_cast<SQInteger>(x ^ y);
    case Op::SHL:
        return static_cast<SQInteger>(x << (y & 31u));
    case Op::SHR:
        return a.asInteger() >> (y & 31u);
    default:
        return static_cast<SQInteger>(x >> (y & 31u));
    }
}

bool Vm::jumpCompare(uint8_t kind, const Value& a, const Value& b) {
    if (a.isInteger() && b.isInteger())
        return jcmpIntegers(kind, a.asInteger(), b.asInteger());
    if (kind >= kJcmpEq)
        return equal(a, b) == (kind == kJcmpEq);
    if (a.isNumeric() && b.isNumeric()) {
        // Mixed or float operands compare as floats; NaN makes every ordering false.
        return jcmpFloats(kind, a.toFloat(), b.toFloat());
    }
    const int32_t c = compare(Value(a), Value(b));
    return kind == kJcmpLt ? c < 0 : kind == kJcmpLe ? c <= 0 : kind == kJcmpGt ? c > 0 : c >= 0;
}

#define STK(x) R[(x)]

void Vm::run(size_t entryDepth, Value& result) {
    // Frames never move: the short call and return paths test the running frame's place against
    // these instead of the array's count.
    const Frame* const entryFrame = frames_.begin() + entryDepth;
    const Frame* lastShortCall;
reload:
    // Past it pushFrame charges more frames first; nested calls only ever charge more.
    lastShortCall = frames_.begin() + (framesCharged_ - 9);
    Frame* f = &frames_.back();
    FunctionProto* proto = f->closure->proto();
    const Instruction* code = proto->code.data();
    // A function's code is complete before it first runs: its hints are made once.
    if (proto->lookupHints.empty()) {
        proto->lookupHints.assign(proto->code.size(), 0);
        proto->plainArgs = proto->generator ? -1 : static_cast<int32_t>(proto->parameters.size());
    }
    uint32_t* hints = proto->lookupHints.data();
    int32_t base = f->base;
    // The stack never moves, so the frame's registers stay put across calls out of the loop.
    Value* R = stack_.data() + base;
    // The program counter lives in a register; the frame's copy is only stored (at every dispatch and
    // jump), so stack inspection, traps and errors always see where the frame stands.
    int32_t pc = f->pc;
    // Handlers read their operands through the pointer when they need them: a copy of the whole
    // instruction was decoded (and partly spilled) at every dispatch.
    const Instruction* ip;
    // Each handler fetches and jumps to the next one itself, so every handler has its own
    // indirect branch for the predictor; rarer paths still leave through the switch.
// JCMP and JCMPK differ only in where the right operand lives; a macro keeps pc in a register.
#define HALVO_COMPARE_AND_JUMP(left, right)                                                                  \
    {                                                                                                        \
        const Value& a = (left);                                                                             \
        const Value& b = (right);                                                                            \
        const uint8_t kind = ip->arg0 & ~kJcmpWhenTrue;                                                      \
        const bool holds = a.isInteger() && b.isInteger() ? jcmpIntegers(kind, a.asInteger(), b.asInteger()) \
                           : a.isNumeric() && b.isNumeric() && kind < kJcmpEq                                \
                               ? jcmpFloats(kind, a.toFloat(), b.toFloat())                                  \
                               : jumpCompare(kind, a, b);                                                    \
        if (holds == ((ip->arg0 & kJcmpWhenTrue) != 0)) {                                                    \
            f->pc = pc += ip->arg1;                                                                          \
            if (ip->arg1 < 0)                                                                                \
                spendStep();                                                                                 \
        }                                                                                                    \
    }
#define DISPATCH()                                                                                           \
    do {                                                                                                     \
        ip = code + pc;                                                                                      \
        f->pc = ++pc;                                                                                        \
        goto* kDispatch[static_cast<uint8_t>(ip->op)];                                                       \
    } while (0)
    static void* const kDispatch[] = {
        &&L_LOAD,     &&L_LOADINT,  &&L_LOADFLOAT,  &&L_LOADNULLS,  &&L_LOADBOOL, &&L_LOADROOT,
        &&L_MOVE,     &&L_GETK,     &&L_GET,        &&L_SET,        &&L_NEWSLOT,  &&L_NEWSLOTA,
        &&L_DELETE,   &&L_PREPCALL, &&L_PREPCALL,   &&L_CALL,       &&L_TAILCALL, &&L_RETURN,
        &&L_ADD,      &&L_ADD,      &&L_ADD,        &&L_DIV,        &&L_DIV,      &&L_BITAND,
        &&L_BITAND,   &&L_BITAND,   &&L_BITAND,     &&L_BITAND,     &&L_BITAND,   &&L_CMP,
        &&L_CMP,      &&L_CMP,      &&L_CMP,        &&L_CMP,        &&L_CMP,      &&L_AND,
        &&L_AND,      &&L_NOT,      &&L_NEG,        &&L_BWNOT,      &&L_JMP,      &&L_JZ,
        &&L_JNZ,      &&L_TYPEOF,   &&L_INSTANCEOF, &&L_EXISTS,     &&L_NEWTABLE, &&L_NEWARRAY,
        &&L_APPEND,   &&L_CLOSURE,  &&L_VARGC,      &&L_GETVARGV,   &&L_GETOUTER, &&L_CLONE,
        &&L_DELEGATE, &&L_PUSHTRAP, &&L_POPTRAP,    &&L_THROW,      &&L_FOREACH,  &&L_YIELD,
        &&L_RESUME,   &&L_CLASS,    &&L_GETPARENT,  &&L_LOADCONSTS, &&L_LINE,     &&L_INC,
        &&L_JCMP,     &&L_ARITHK,   &&L_JCMPK,      &&L_STEPJCMPK};
    static_assert(sizeof(kDispatch) / sizeof(kDispatch[0]) == static_cast<size_t>(Op::STEPJCMPK) + 1);
    // Handlers leave through their own DISPATCH; the switch below only serves the first entry.
    DISPATCH();
    for (;;) {
        ip = code + pc;
        f->pc = ++pc;
        switch (ip->op) {
        case Op::LOAD:
        L_LOAD:
            STK(ip->arg0) = proto->literals[static_cast<size_t>(ip->arg1)];
            DISPATCH();
        case Op::LOADINT:
        L_LOADINT:
            STK(ip->arg0).setInteger(ip->arg1);
            DISPATCH();
        case Op::LOADFLOAT:
        L_LOADFLOAT : {
            float fv;
            std::memcpy(&fv, &ip->arg1, sizeof fv);
            STK(ip->arg0) = Value::floating(fv);
        }
            DISPATCH();
        case Op::LOADNULLS:
        L_LOADNULLS:
            for (int32_t n = 0; n < ip->arg1; ++n)
                STK(ip->arg0 + n).reset();
            DISPATCH();
        case Op::LOADBOOL:
        L_LOADBOOL:
            STK(ip->arg0) = Value::boolean(ip->arg1 != 0);
            DISPATCH();
        case Op::LOADROOT:
        L_LOADROOT:
            STK(ip->arg0) = rootTable;
            DISPATCH();
        case Op::LOADCONSTS:
        L_LOADCONSTS:
            STK(ip->arg0) = shared().consts;
            DISPATCH();
        case Op::MOVE:
        L_MOVE:
            STK(ip->arg0) = STK(ip->arg1);
            DISPATCH();
        case Op::GETK:
        L_GETK : {
            const Value& key = proto->literals[static_cast<size_t>(ip->arg1 & ~kIdentifierLookup)];
            const Value& obj = STK(ip->arg2);
            if (obj.is(OT_TABLE)) {
                if (const Value* v = obj.as<TableObject>()->findHinted(key, hints[pc - 1]);
                    v != nullptr && !v->is(OT_WEAKREF)) {
                    STK(ip->arg0) = *v;
                    DISPATCH();
                }
            } else if (obj.is(OT_INSTANCE)) {
                if (const Value* v = instanceSlot(obj, key, hints[pc - 1]);
                    v != nullptr && !v->is(OT_WEAKREF)) {
                    STK(ip->arg0) = *v;
                    DISPATCH();
                }
            }
            Value out;
            Value objCopy = obj;
            getOrRaise(objCopy, key, out, (ip->arg1 & kIdentifierLookup) != 0);
            STK(ip->arg0) = std::move(out);
        }
            DISPATCH();
        case Op::GET:
        L_GET : {
            const Value& obj = STK(ip->arg2);
            const Value& key = STK(ip->arg1);
            if (obj.is(OT_ARRAY) && key.isInteger()) {
                auto& items = obj.as<ArrayObject>()->items;
                const SQInteger k = key.asInteger();
                if (k >= 0 && static_cast<size_t>(k) < items.size() &&
                    !items[static_cast<size_t>(k)].is(OT_WEAKREF)) {
                    STK(ip->arg0) = items[static_cast<size_t>(k)];
                    DISPATCH();
                }
            } else if (obj.is(OT_TABLE)) {
                if (const Value* v = obj.as<TableObject>()->find(key); v != nullptr && !v->is(OT_WEAKREF)) {
                    STK(ip->arg0) = *v;
                    DISPATCH();
                }
            } else if (obj.is(OT_INSTANCE)) {
                if (const Value* v = instanceSlot(obj, key, hints[pc - 1]);
                    v != nullptr && !v->is(OT_WEAKREF)) {
                    STK(ip->arg0) = *v;
                    DISPATCH();
                }
            }
            Value out;
            Value objCopy = obj;
            Value keyCopy = key;
            getOrRaise(objCopy, keyCopy, out, ip->arg3 != 0);
            STK(ip->arg0) = std::move(out);
        }
            DISPATCH();
        case Op::SET:
        L_SET : {
            // Plain slots that already exist are written in place; anything that may run script code
            // (delegates, _set) works on copies, as the registers can change under it.
            {
                const Value& o = STK(ip->arg1);
                const Value& k = STK(ip->arg2);
                const Value& v = STK(ip->arg3);
                bool done = false;
                if (o.is(OT_TABLE)) {
                    done = o.as<TableObject>()->set(k, v);
                } else if (o.is(OT_INSTANCE)) {
                    if (Value* slot = instanceField(o, k, hints[pc - 1]); slot != nullptr) {
                        *slot = v;
                        done = true;
                    }
                }
                if (done) {
                    if (ip->arg0 != kNoTarget)
                        STK(ip->arg0) = STK(ip->arg3);
                    DISPATCH();
                }
            }
            Value obj = STK(ip->arg1);
            Value key = STK(ip->arg2);
            Value val = STK(ip->arg3);
            if (obj.is(OT_ARRAY) && key.isInteger()) {
                auto& items = obj.as<ArrayObject>()->items;
                const SQInteger k = key.asInteger();
                if (k >= 0 && static_cast<size_t>(k) < items.size())
                    items[static_cast<size_t>(k)] = val;
                else
                    raise("the index '%d' does not exist", k);
            } else {
                set(obj, key, val, false);
            }
            if (ip->arg0 != kNoTarget)
                STK(ip->arg0) = std::move(val);
        }
            DISPATCH();
        case Op::NEWSLOT:
        L_NEWSLOT : {
            Value obj = STK(ip->arg1);
            Value key = STK(ip->arg2);
            Value val = STK(ip->arg3);
            newSlot(obj, key, val, false);
            if (ip->arg0 != kNoTarget)
                STK(ip->arg0) = std::move(val);
        }
            DISPATCH();
        case Op::NEWSLOTA:
        L_NEWSLOTA : {
            Value cls = STK(ip->arg1);
            Value key = STK(ip->arg2);
            Value val = STK(ip->arg3);
            if (!cls.is(OT_CLASS))
                raise("indexing %s with %s", typeName(cls.type()), typeName(key.type()));
            newSlot(cls, key, val, (ip->arg0 & 1) != 0);
            if (ip->arg0 & 2) {
                ClassObject* c = cls.as<ClassObject>();
                const int32_t m = c->indexOf(key);
                if (m >= 0)
                    c->members[static_cast<size_t>(m)].attributes = STK(ip->arg2 - 1);
            }
        }
            DISPATCH();
        case Op::DELETE:
        L_DELETE : {
            Value obj = STK(ip->arg1);
            Value key = STK(ip->arg2);
            Value old = deleteSlot(obj, key, false);
            STK(ip->arg0) = std::move(old);
        }
            DISPATCH();
        case Op::PREPCALL:
        L_PREPCALL:
        case Op::PREPCALLK: {
            const Value& key = ip->op == Op::PREPCALLK
                                   ? proto->literals[static_cast<size_t>(ip->arg1 & ~kIdentifierLookup)]
                                   : STK(ip->arg1);
            {
                // A plain slot: of an instance, a table, or (methods of arrays) the arrays' default
                // delegate, where a string key is never an index.
                const Value& o = STK(ip->arg2);
                const Value* v = nullptr;
                if (o.is(OT_INSTANCE)) {
                    v = instanceSlot(o, key, hints[pc - 1]);
                } else if (o.is(OT_TABLE)) {
                    v = o.as<TableObject>()->findHinted(key, hints[pc - 1]);
                } else if (o.is(OT_ARRAY) && key.is(OT_STRING)) {
                    if (const Value& dd = shared().arrayDelegate; dd.is(OT_TABLE))
                        v = dd.as<TableObject>()->findHinted(key, hints[pc - 1]);
                }
                if (v != nullptr && !v->is(OT_WEAKREF)) {
                    {
                        // Assigned rather than copy-constructed: the assignment is inlined.
                        Value method;
                        method = *v;
                        STK(ip->arg3) = STK(ip->arg2);
                        STK(ip->arg0) = std::move(method);
                    }
                    DISPATCH();
                }
            }
            Value obj = STK(ip->arg2);
            Value fn;
            getOrRaise(obj, key, fn, ip->op == Op::PREPCALLK && (ip->arg1 & kIdentifierLookup) != 0);
            // A member looked up on a class (`Base.method()`, `::Base.constructor()`) runs on the
            // caller's `this`; the class's own built-ins still receive the class.
            if (obj.is(OT_CLASS) && obj.as<ClassObject>()->indexOf(key) >= 0)
                STK(ip->arg3) = STK(0);
            else
                STK(ip->arg3) = std::move(obj);
            STK(ip->arg0) = std::move(fn);
        }
            DISPATCH();
        case Op::TAILCALL:
        L_TAILCALL:
            if (replaceFrame(ip->arg1, ip->arg2, ip->arg3))
                goto reload;
            [[fallthrough]];
        case Op::CALL:
        L_CALL : {
            // No copy of the callee: its register keeps it alive until the call returns.
            const Value& fn = STK(ip->arg1);
            const int32_t argsBase = base + ip->arg2;
            const int32_t nargs = ip->arg3;
            const int32_t target = ip->arg0 == kNoTarget ? -1 : ip->arg0;
            if (fn.is(OT_CLOSURE)) {
                ClosureObject* callee = fn.as<ClosureObject>();
                FunctionProto* calleeProto = callee->proto();
                if (Frame* next = shortCall(f, lastShortCall, callee, calleeProto, argsBase, nargs, target)) {
                    f = next;
                    proto = calleeProto;
                    code = proto->code.data();
                    hints = proto->lookupHints.data();
                    base = argsBase;
                    R = stack_.data() + base;
                    pc = 0;
                    DISPATCH();
                }
                if (calleeProto->generator) {
                    {
                        Value g = makeGenerator(fn.as<ClosureObject>(), argsBase, nargs);
                        if (target >= 0)
                            STK(target) = std::move(g);
                    }
                    DISPATCH();
                }
                pushFrame(fn.as<ClosureObject>(), argsBase, nargs, target, false);
                goto reload;
            }
            // A computed goto runs no destructors: locals end in their own scope before DISPATCH.
            if (fn.is(OT_NATIVECLOSURE)) {
                {
                    Value r;
                    callNative(fn.as<NativeClosureObject>(), argsBase, nargs, r);
                    if (target >= 0)
                        STK(target) = std::move(r);
                }
                DISPATCH();
            }
            if (fn.is(OT_CLASS)) {
                bool pushed = false;
                {
                    Value inst = createInstance(fn.as<ClassObject>(), argsBase, nargs, pushed, target);
                    if (target >= 0)
                        STK(target) = std::move(inst);
                }
                if (pushed)
                    goto reload;
                DISPATCH();
            }
            Value r;
            if (!call(base + ip->arg1, argsBase, nargs, r, false))
                throw ScriptError{};
            if (target >= 0)
                STK(target) = std::move(r);
        }
            DISPATCH();
        case Op::RETURN:
        L_RETURN:
            // popFrame and the store of the result for a plain return, written out here (as a helper
            // it cost about 2 % more instructions on recursive calls). It skips:
            // - the generator's end: the frame runs no generator;
            // - freeing extra arguments: the frame holds none (the store of extra arguments ends at
            //   its base);
            // - the closure's release: the frame does not own it (it was not tail-called);
            // - the debug hook's return event: no hook;
            // - the native frame's pop: a frame of this loop runs a script function;
            // - leaving the loop: the caller is a script frame of this loop (above its entry, and
            //   the frame was not entered from native code).
            if (f->generator == nullptr && !f->nativeEntry && !f->ownsClosure && f > entryFrame &&
                debugHook.isNull() && vargs_.size() == static_cast<size_t>(f->vargsBase)) {
                {
                    // The result leaves its register, which is dropped below anyway.
                    Value rv;
                    if (ip->arg0 != kNoTarget)
                        rv = std::move(STK(ip->arg1));
                    const int32_t target = f->target;
                    // Its registers were made when it was called, and the stack never shrinks.
                    dropReferences(R, R + proto->stackSize);
                    top_ = f->savedTop;
                    frames_.pop_back();
                    --f;
                    base = f->base;
                    R = stack_.data() + base;
                    if (target >= 0)
                        STK(target) = std::move(rv);
                }
                proto = f->closure->proto();
                code = proto->code.data();
                hints = proto->lookupHints.data();
                pc = f->pc;
                DISPATCH();
            }
            {
                Value rv;
                if (ip->arg0 != kNoTarget)
                    rv = STK(ip->arg1);
                if (!debugHook.isNull() && !inDebugHook_)
                    callDebugHook('r', proto, proto->lineOf(f->pc - 1));
                if (f->generator != nullptr) {
                    f->generator->state = GeneratorObject::State::Dead;
                    f->generator->registers.clear();
                    f->generator->vargs.clear();
                }
                const int32_t target = f->target;
                const bool entry = f->nativeEntry;
                popFrame();
                if (entry || frames_.size() <= entryDepth) {
                    result = std::move(rv);
                    return;
                }
                if (target >= 0)
                    stack_[static_cast<size_t>(frames_.back().base + target)] = std::move(rv);
                goto reload;
            }
        case Op::ADD:
        L_ADD:
        case Op::SUB:
        case Op::MUL: {
            const Value& a = STK(ip->arg1);
            const Value& b = STK(ip->arg2);
            if (a.isInteger() && b.isInteger()) {
                const SQInteger x = a.asInteger();
                const SQInteger y = b.asInteger();
                STK(ip->arg0).setInteger(ip->op == Op::ADD   ? wrapAdd(x, y)
                                         : ip->op == Op::SUB ? wrapSub(x, y)
                                                             : wrapMul(x, y));
                DISPATCH();
            }
            if (a.isFloat() && b.isFloat()) {
                const float x = a.asFloat();
                const float y = b.asFloat();
                STK(ip->arg0).setFloat(ip->op == Op::ADD ? x + y : ip->op == Op::SUB ? x - y : x * y);
                DISPATCH();
            }
            Value r = arith(ip->op, Value(a), Value(b));
            STK(ip->arg0) = std::move(r);
        }
            DISPATCH();
        case Op::DIV:
        L_DIV:
        case Op::MOD: {
            Value r = arith(ip->op, STK(ip->arg1), STK(ip->arg2));
            STK(ip->arg0) = std::move(r);
        }
            DISPATCH();
        case Op::BITAND:
        L_BITAND:
        case Op::BITOR:
        case Op::BITXOR:
        case Op::SHL:
        case Op::SHR:
        case Op::USHR: {
            const SQInteger r = bitwise(ip->op, STK(ip->arg1), STK(ip->arg2));
            STK(ip->arg0).setInteger(r);
        }
            DISPATCH();
        case Op::EQ:
        L_CMP:
        case Op::NE:
        case Op::LT:
        case Op::LE:
        case Op::GT:
        case Op::GE: {
            // The same test as the compare-and-jump, with the result kept.
            const uint8_t kind = jcmpKindOf(ip->op);
            const Value& a = STK(ip->arg1);
            const Value& b = STK(ip->arg2);
            const bool r = a.isInteger() && b.isInteger() ? jcmpIntegers(kind, a.asInteger(), b.asInteger())
                                                          : jumpCompare(kind, a, b);
            STK(ip->arg0).setBool(r);
        }
            DISPATCH();
        case Op::AND:
        L_AND:
        case Op::OR: {
            const Value& src = STK(ip->arg2);
            const bool t = src.truthy();
            if ((ip->op == Op::AND && !t) || (ip->op == Op::OR && t)) {
                STK(ip->arg0) = Value(src);
                f->pc = pc += ip->arg1;
            } else {
                STK(ip->arg0) = Value(src);
            }
        }
            DISPATCH();
        case Op::NOT:
        L_NOT:
            STK(ip->arg0) = Value::boolean(!STK(ip->arg1).truthy());
            DISPATCH();
        case Op::NEG:
        L_NEG : {
            const Value& a = STK(ip->arg1);
            if (a.isInteger())
                STK(ip->arg0) = Value::integer(wrapSub(0, a.asInteger()));
            else if (a.isFloat())
                STK(ip->arg0) = Value::floating(-a.asFloat());
            else {
                Value mm;
                Value obj = a;
                if ((obj.is(OT_TABLE) || obj.is(OT_INSTANCE) || obj.is(OT_USERDATA)) &&
                    metaMethod(obj, MetaMethod::Unm, mm)) {
                    Value r = callWith(mm, {obj});
                    STK(ip->arg0) = std::move(r);
                } else {
                    raise("attempt to negate a %s", typeName(obj.type()));
                }
            }
        }
            DISPATCH();
        case Op::BWNOT:
        L_BWNOT : {
            const Value& a = STK(ip->arg1);
            if (!a.isInteger())
                raise("attempt to perform a bitwise op on a %s", typeName(a.type()));
            STK(ip->arg0) = Value::integer(~a.asInteger());
        }
            DISPATCH();
        case Op::JMP:
        L_JMP:
            f->pc = pc += ip->arg1;
            if (ip->arg1 < 0)
                spendStep();
            DISPATCH();
        case Op::JZ:
        L_JZ:
            if (!STK(ip->arg0).truthy()) {
                f->pc = pc += ip->arg1;
                if (ip->arg1 < 0)
                    spendStep();
            }
            DISPATCH();
        case Op::JNZ:
        L_JNZ:
            if (STK(ip->arg0).truthy()) {
                f->pc = pc += ip->arg1;
                if (ip->arg1 < 0)
                    spendStep();
            }
            DISPATCH();
        case Op::TYPEOF:
        L_TYPEOF : {
            Value r = typeOf(STK(ip->arg1));
            STK(ip->arg0) = std::move(r);
        }
            DISPATCH();
        case Op::INSTANCEOF:
        L_INSTANCEOF : {
            const Value& cls = STK(ip->arg2);
            if (!cls.is(OT_CLASS))
                raise("cannot apply instanceof between a %s and a %s", typeName(STK(ip->arg1).type()),
                      typeName(cls.type()));
            STK(ip->arg0) = Value::boolean(instanceOf(STK(ip->arg1), cls));
        }
            DISPATCH();
        case Op::EXISTS:
        L_EXISTS : {
            Value out;
            Value obj = STK(ip->arg2);
            Value key = STK(ip->arg1);
            const bool found = get(obj, key, out, false, false);
            STK(ip->arg0) = Value::boolean(found);
        }
            DISPATCH();
        case Op::NEWTABLE:
        L_NEWTABLE:
            // Size hints come from the code (possibly a stream): bounded before they size anything.
            STK(ip->arg0) = Value::object(
                shared().make<TableObject>(static_cast<uint32_t>(std::clamp(ip->arg1, 0, 1 << 16))));
            DISPATCH();
        case Op::NEWARRAY:
        L_NEWARRAY : {
            auto* a = shared().make<ArrayObject>();
            a->items.reserve(static_cast<size_t>(std::clamp(ip->arg1, 0, 1 << 16)));
            STK(ip->arg0) = Value::object(a);
        }
            DISPATCH();
        case Op::APPEND:
        L_APPEND:
            // Streams are verified instruction by instruction, not by type flow: a stream can put
            // any value here.
            if (STK(ip->arg0).type() != OT_ARRAY)
                raise("appending to a '%s'", typeName(STK(ip->arg0).type()));
            STK(ip->arg0).as<ArrayObject>()->items.push_back(STK(ip->arg1));
            DISPATCH();
        case Op::CLOSURE:
        L_CLOSURE : {
            FunctionProto* fp = proto->functions[static_cast<size_t>(ip->arg1)].as<FunctionProto>();
            auto* c = shared().make<ClosureObject>(fp);
            Value cv = Value::object(c);
            for (const FunctionProto::OuterInfo& o : fp->outers) {
                switch (o.kind) {
                case FunctionProto::OuterKind::Local:
                    c->outers.push_back(STK(o.source.asInteger()));
                    break;
                case FunctionProto::OuterKind::Outer:
                    c->outers.push_back(f->closure->outers[static_cast<size_t>(o.source.asInteger())]);
                    break;
                default: {
                    Value out;
                    Value self = STK(0);
                    getOrRaise(self, o.source, out, true);
                    c->outers.push_back(out);
                    break;
                }
                }
            }
            for (int32_t pos : fp->defaultParams)
                c->defaults.push_back(STK(pos));
            STK(ip->arg0) = std::move(cv);
        }
            DISPATCH();
        case Op::VARGC:
        L_VARGC:
            STK(ip->arg0) = Value::integer(f->vargsCount);
            DISPATCH();
        case Op::GETVARGV:
        L_GETVARGV : {
            const Value& idx = STK(ip->arg1);
            if (!idx.isNumeric())
                raise("indexing 'vargv' with %s", typeName(idx.type()));
            const SQInteger n = idx.toInteger();
            if (n < 0 || n >= f->vargsCount)
                raise("vargv index out of range");
            STK(ip->arg0) = vargs_[static_cast<size_t>(f->vargsBase + n)];
        }
            DISPATCH();
        case Op::GETOUTER:
        L_GETOUTER:
            STK(ip->arg0) = f->closure->outers[static_cast<size_t>(ip->arg1)];
            DISPATCH();
        case Op::CLONE:
        L_CLONE : {
            Value r = clone(STK(ip->arg1));
            STK(ip->arg0) = std::move(r);
        }
            DISPATCH();
        case Op::DELEGATE:
        L_DELEGATE : {
            Value obj = STK(ip->arg1);
            Value del = STK(ip->arg2);
            if (!obj.is(OT_TABLE))
                raise("delegating a '%s'", typeName(obj.type()));
            if (!del.isNull() && !del.is(OT_TABLE))
                raise("using '%s' as delegate", typeName(del.type()));
            if (!obj.as<TableObject>()->setDelegate(del))
                raise("%s", TableObject::kDelegateCycle);
            STK(ip->arg0) = std::move(obj);
        }
            DISPATCH();
        case Op::GETPARENT:
        L_GETPARENT : {
            const Value& src = STK(ip->arg1);
            Value r;
            if (src.is(OT_TABLE))
                r = src.as<TableObject>()->delegate();
            else if (src.is(OT_CLASS))
                r = src.as<ClassObject>()->baseValue();
            STK(ip->arg0) = std::move(r);
        }
            DISPATCH();
        case Op::PUSHTRAP:
        L_PUSHTRAP:
            traps_.push_back(Trap{frames_.size(), f->pc + ip->arg1, base + ip->arg0});
            DISPATCH();
        case Op::POPTRAP:
        L_POPTRAP:
            for (int32_t n = 0; n < ip->arg1 && !traps_.empty() && traps_.back().frameDepth == frames_.size();
                 ++n)
                traps_.pop_back();
            DISPATCH();
        case Op::THROW:
        L_THROW:
            raise(Value(STK(ip->arg0)));
        case Op::FOREACH:
        L_FOREACH:
            if (!iterateNext(base + ip->arg0, base + ip->arg2))
                f->pc = pc += ip->arg1;
            DISPATCH();
        case Op::YIELD:
        L_YIELD : {
            if (f->generator == nullptr)
                raise("yield outside a generator");
            Value rv;
            if (ip->arg0 != kNoTarget)
                rv = STK(ip->arg1);
            yieldFrom(f, std::move(rv));
            result = suspendValue;
            suspendValue.reset();
            return;
        }
        case Op::RESUME:
        L_RESUME : {
            Value g = STK(ip->arg1);
            if (!g.is(OT_GENERATOR))
                raise("trying to resume a '%s',only genenerator can be resumed", typeName(g.type()));
            Value r;
            resume(g.as<GeneratorObject>(), r);
            STK(ip->arg0) = std::move(r);
        }
            DISPATCH();
        case Op::CLASS:
        L_CLASS : {
            ClassObject* baseClass = nullptr;
            if (ip->arg1 >= 0) {
                const Value& b = STK(ip->arg1);
                if (!b.is(OT_CLASS))
                    raise("trying to inherit from a %s", typeName(b.type()));
                baseClass = b.as<ClassObject>();
            }
            auto* c = shared().make<ClassObject>(baseClass);
            Value cv = Value::object(c);
            if (ip->arg2 != kNoTarget)
                c->attributes = STK(ip->arg2);
            // The base's _inherited runs in the new class, with the new class's attributes.
            if (baseClass != nullptr) {
                Value mm;
                Value bv = Value::object(baseClass);
                if (metaMethod(bv, MetaMethod::Inherited, mm)) {
                    Value attributes = c->attributes;
                    callWith(mm, {cv, attributes});
                }
            }
            STK(ip->arg0) = std::move(cv);
        }
            DISPATCH();
        case Op::INC:
        L_INC : {
            const Value& a = STK(ip->arg2);
            const bool subtract = ip->arg3 != 0;
            if (a.isInteger()) {
                STK(ip->arg0).setInteger(subtract ? wrapSub(a.asInteger(), ip->arg1)
                                                  : wrapAdd(a.asInteger(), ip->arg1));
            } else if (a.isFloat()) {
                const float d = static_cast<float>(ip->arg1);
                STK(ip->arg0).setFloat(subtract ? a.asFloat() - d : a.asFloat() + d);
            } else {
                Value r = arith(subtract ? Op::SUB : Op::ADD, Value(a), Value::integer(ip->arg1));
                STK(ip->arg0) = std::move(r);
            }
        }
            DISPATCH();
        case Op::JCMP:
        L_JCMP:
            HALVO_COMPARE_AND_JUMP(STK(ip->arg2), STK(ip->arg3))
            DISPATCH();
        case Op::JCMPK:
        L_JCMPK:
            HALVO_COMPARE_AND_JUMP(STK(ip->arg2), proto->literals[ip->arg3])
            DISPATCH();
        case Op::STEPJCMPK:
        L_STEPJCMPK : {
            // The loop variable steps as INC would, then the loop goes on while the test holds.
            Value& r = STK(ip->arg2);
            const bool down = (ip->arg0 & kStepDown) != 0;
            if (r.isInteger()) {
                r.setInteger(down ? wrapSub(r.asInteger(), 1) : wrapAdd(r.asInteger(), 1));
            } else if (r.isFloat()) {
                r.setFloat(down ? r.asFloat() - 1.0f : r.asFloat() + 1.0f);
            } else {
                Value stepped = arith(down ? Op::SUB : Op::ADD, Value(r), Value::integer(1));
                STK(ip->arg2) = std::move(stepped);
            }
            const uint8_t kind = ip->arg0 & ~kStepDown;
            const Value& a = STK(ip->arg2);
            const Value& b = proto->literals[ip->arg3];
            if (a.isInteger() && b.isInteger() ? jcmpIntegers(kind, a.asInteger(), b.asInteger())
                                               : jumpCompare(kind, a, b)) {
                f->pc = pc += ip->arg1;
                if (ip->arg1 < 0)
                    spendStep();
            }
        }
            DISPATCH();
        case Op::ARITHK:
        L_ARITHK : {
            const Value& a = STK(ip->arg2);
            const Op op = static_cast<Op>(ip->arg3 & ~kArithKFloat);
            if ((ip->arg3 & kArithKFloat) == 0) {
                if (a.isInteger()) {
                    const SQInteger x = a.asInteger();
                    switch (op) {
                    case Op::ADD:
                        STK(ip->arg0).setInteger(wrapAdd(x, ip->arg1));
                        DISPATCH();
                    case Op::SUB:
                        STK(ip->arg0).setInteger(wrapSub(x, ip->arg1));
                        DISPATCH();
                    case Op::MUL:
                        STK(ip->arg0).setInteger(wrapMul(x, ip->arg1));
                        DISPATCH();
                    case Op::DIV:
                    case Op::MOD:
                        break;
                    case Op::BITAND:
                        STK(ip->arg0).setInteger(x & ip->arg1);
                        DISPATCH();
                    case Op::BITOR:
                        STK(ip->arg0).setInteger(x | ip->arg1);
                        DISPATCH();
                    default: {
                        const SQInteger r = bitwise(op, a, Value::integer(ip->arg1));
                        STK(ip->arg0).setInteger(r);
                        DISPATCH();
                    }
                    }
                }
                STK(ip->arg0) = op >= Op::BITAND ? Value::integer(bitwise(op, a, Value::integer(ip->arg1)))
                                                 : arith(op, Value(a), Value::integer(ip->arg1));
                DISPATCH();
            }
            float k;
            std::memcpy(&k, &ip->arg1, sizeof k);
            if (a.isFloat() && op != Op::MOD) {
                const float x = a.asFloat();
                STK(ip->arg0).setFloat(op == Op::ADD   ? x + k
                                       : op == Op::SUB ? x - k
                                       : op == Op::MUL ? x * k
                                                       : x / k);
                DISPATCH();
            }
            Value r = arith(op, Value(a), Value::floating(k));
            STK(ip->arg0) = std::move(r);
        }
            DISPATCH();
        case Op::LINE:
        L_LINE:
            if (!debugHook.isNull() && !inDebugHook_)
                callDebugHook('l', proto, ip->arg1);
            DISPATCH();
        }
    }
}

#undef DISPATCH
#undef HALVO_COMPARE_AND_JUMP

bool Vm::iterateNext(int32_t containerAbs, int32_t firstAbs) {
    Value container = stack_[static_cast<size_t>(containerAbs)];
    Value& iterator = stack_[static_cast<size_t>(firstAbs + 2)];
    switch (container.type()) {
    case OT_TABLE: {
        Value mm;
        if (!container.as<TableObject>()->delegate().isNull() &&
            metaMethod(container, MetaMethod::NextI, mm)) {
            Value it = iterator;
            Value next = callWith(mm, {container, it});
            if (next.isNull())
                return false;
            Value val;
            getOrRaise(container, next, val, false);
            stack_[static_cast<size_t>(firstAbs)] = next;
            stack_[static_cast<size_t>(firstAbs + 1)] = val;
            stack_[static_cast<size_t>(firstAbs + 2)] = next;
            return true;
        }
        const int32_t from = iterator.isNull() ? 0 : iterator.asInteger();
        Value k, v;
        const int32_t next = container.as<TableObject>()->next(from, k, v);
        if (next < 0)
            return false;
        if (v.is(OT_WEAKREF))
            v = v.as<WeakRefObject>()->target();
        stack_[static_cast<size_t>(firstAbs)] = std::move(k);
        stack_[static_cast<size_t>(firstAbs + 1)] = std::move(v);
        stack_[static_cast<size_t>(firstAbs + 2)] = Value::integer(next);
        return true;
    }
    case OT_ARRAY: {
        const int32_t idx = iterator.isNull() ? 0 : iterator.asInteger();
        auto& items = container.as<ArrayObject>()->items;
        if (idx < 0 || static_cast<size_t>(idx) >= items.size())
            return false;
        Value v = items[static_cast<size_t>(idx)];
        if (v.is(OT_WEAKREF))
            v = v.as<WeakRefObject>()->target();
        stack_[static_cast<size_t>(firstAbs)] = Value::integer(idx);
        stack_[static_cast<size_t>(firstAbs + 1)] = std::move(v);
        stack_[static_cast<size_t>(firstAbs + 2)] = Value::integer(idx + 1);
        return true;
    }
    case OT_STRING: {
        const int32_t idx = iterator.isNull() ? 0 : iterator.asInteger();
        StringObject* s = container.as<StringObject>();
        if (idx < 0 || static_cast<uint32_t>(idx) >= s->size())
            return false;
        stack_[static_cast<size_t>(firstAbs)] = Value::integer(idx);
        stack_[static_cast<size_t>(firstAbs + 1)] =
            Value::integer(static_cast<unsigned char>(s->data()[idx]));
        stack_[static_cast<size_t>(firstAbs + 2)] = Value::integer(idx + 1);
        return true;
    }
    case OT_CLASS:
    case OT_INSTANCE: {
        if (container.is(OT_INSTANCE)) {
            Value mm;
            if (metaMethod(container, MetaMethod::NextI, mm)) {
                Value it = iterator;
                Value next = callWith(mm, {container, it});
                if (next.isNull())
                    return false;
                Value val;
                getOrRaise(container, next, val, false);
                stack_[static_cast<size_t>(firstAbs)] = next;
                stack_[static_cast<size_t>(firstAbs + 1)] = val;
                stack_[static_cast<size_t>(firstAbs + 2)] = next;
                return true;
            }
        }
        ClassObject* cls =
            container.is(OT_CLASS) ? container.as<ClassObject>() : container.as<InstanceObject>()->cls();
        const int32_t idx = iterator.isNull() ? 0 : iterator.asInteger();
        if (idx < 0 || static_cast<size_t>(idx) >= cls->memberKeys.size())
            return false;
        Value key = cls->memberKeys[static_cast<size_t>(idx)];
        Value val;
        get(container, key, val, false, true);
        stack_[static_cast<size_t>(firstAbs)] = key;
        stack_[static_cast<size_t>(firstAbs + 1)] = val;
        stack_[static_cast<size_t>(firstAbs + 2)] = Value::integer(idx + 1);
        return true;
    }
    case OT_GENERATOR: {
        GeneratorObject* g = container.as<GeneratorObject>();
        if (g->state == GeneratorObject::State::Dead)
            return false;
        const int32_t idx = iterator.isNull() ? 0 : iterator.asInteger();
        Value r;
        if (!resume(g, r))
            return false;
        stack_[static_cast<size_t>(firstAbs)] = Value::integer(idx);
        stack_[static_cast<size_t>(firstAbs + 1)] = std::move(r);
        stack_[static_cast<size_t>(firstAbs + 2)] = Value::integer(idx + 1);
        return true;
    }
    case OT_NULL:
        return false;
    default:
        raise("cannot iterate %s", typeName(container.type()));
    }
}

#undef STK

Value Vm::makeGenerator(ClosureObject* closure, int32_t argsBase, int32_t nargs) {
    pushFrame(closure, argsBase, nargs, -1, true);
    Frame& f = frames_.back();
    auto* g = shared().make<GeneratorObject>(closure);
    Value gv = Value::object(g);
    const int32_t size = closure->proto()->stackSize;
    g->registers.assign(stack_.begin() + f.base, stack_.begin() + f.base + size);
    g->vargs.assign(vargs_.begin() + f.vargsBase, vargs_.end());
    popFrame();
    return gv;
}

void Vm::yieldFrom(Frame* f, Value value) {
    GeneratorObject* g = f->generator;
    const int32_t size = f->closure->proto()->stackSize;
    g->registers.assign(stack_.begin() + f->base, stack_.begin() + f->base + size);
    g->vargs.assign(vargs_.begin() + f->vargsBase, vargs_.end());
    g->pc = f->pc;
    g->traps.clear();
    const size_t depth = frames_.size();
    while (!traps_.empty() && traps_.back().frameDepth == depth) {
        g->traps.insert(g->traps.begin(),
                        GeneratorObject::SavedTrap{traps_.back().pc, traps_.back().target - f->base});
        traps_.pop_back();
    }
    g->state = GeneratorObject::State::Suspended;
    suspendValue = std::move(value);
    popFrame();
}

bool Vm::resume(GeneratorObject* g, Value& result) {
    if (g->state == GeneratorObject::State::Dead)
        raise("resuming dead generator");
    if (g->state == GeneratorObject::State::Running)
        raise("resuming active generator");
    const NativeEntry entry(*this);
    Value keep = Value::object(g);
    ClosureObject* closure = g->closure();
    const int32_t base = top_;
    const int32_t size = closure->proto()->stackSize;
    ensureStack(base + size + 8);
    ensureFrame();
    noteRan();
    for (int32_t k = 0; k < size; ++k)
        stack_[static_cast<size_t>(base + k)] = g->registers[static_cast<size_t>(k)];
    const int32_t vargsBase = static_cast<int32_t>(vargs_.size());
    for (const Value& a : g->vargs)
        vargs_.push_back(a);
    const size_t depth = frames_.size();
    frames_.push_back(Frame{closure, nullptr, g, base, g->pc, -1, vargsBase,
                            static_cast<int32_t>(g->vargs.size()), top_, true});
    top_ = base + size;
    for (const GeneratorObject::SavedTrap& t : g->traps)
        traps_.push_back(Trap{depth + 1, t.pc, base + t.target});
    g->state = GeneratorObject::State::Running;
    const bool ok = execute(depth, result, false);
    if (!ok) {
        g->state = GeneratorObject::State::Dead;
        throw ScriptError{};
    }
    return g->state == GeneratorObject::State::Suspended;
}

bool Vm::canSuspend() const noexcept {
    if (shared().rootVm == this || state != SQ_VMSTATE_RUNNING || frames_.empty() ||
        frames_.back().closure != nullptr)
        return false;
    // Only the suspend call itself may be native: a native frame below it could not be resumed. Nor
    // can a script function that native code entered (a metamethod, called from the middle of an
    // instruction on the C stack): the wakeup would run it alone and drop the caller's instruction.
    // The thread's own function is the one entered frame a wakeup goes on from.
    for (size_t k = 0; k + 1 < frames_.size(); ++k)
        if (frames_[k].closure == nullptr || frames_[k].generator != nullptr ||
            (k > 0 && frames_[k].nativeEntry))
            return false;
    return true;
}

bool Vm::threadCall(const std::vector<Value>& args, Value& result) {
    if (state != SQ_VMSTATE_IDLE)
        raise("wrong status");
    if (stackBase_ != 0 || top_ < 1)
        raise("no function to call");
    threadCallTop_ = top_;
    const int32_t fnIndex = 0;
    const int32_t argsBase = top_;
    for (const Value& a : args)
        push(a);
    state = SQ_VMSTATE_RUNNING;
    try {
        const bool ok = call(fnIndex, argsBase, static_cast<int32_t>(args.size()), result, false);
        state = SQ_VMSTATE_IDLE;
        setTop(threadCallTop_);
        return ok;
    } catch (const SuspendSignal&) {
        state = SQ_VMSTATE_SUSPENDED;
        result = suspendValue;
        suspendValue.reset();
        return true;
    }
}

bool Vm::threadWakeup(const Value& value, Value& result) {
    if (state != SQ_VMSTATE_SUSPENDED)
        raise("cannot wakeup a thread that is not suspended");
    Frame& f = frames_.back();
    const Instruction& call = f.closure->proto()->code[static_cast<size_t>(f.pc - 1)];
    if (call.arg0 != kNoTarget)
        stack_[static_cast<size_t>(f.base + call.arg0)] = value;
    state = SQ_VMSTATE_RUNNING;
    try {
        const bool ok = execute(0, result, false);
        state = SQ_VMSTATE_IDLE;
        setTop(threadCallTop_);
        return ok;
    } catch (const SuspendSignal&) {
        state = SQ_VMSTATE_SUSPENDED;
        result = suspendValue;
        suspendValue.reset();
        return true;
    }
}

void Vm::markRoots(std::vector<GcObject*>& work) noexcept {
    markCounted(work);
    markFrames(work);
}

void Vm::markFrames(std::vector<GcObject*>& work) const noexcept {
    for (const Frame& fr : frames_) {
        if (fr.closure != nullptr)
            work.push_back(fr.closure);
        if (fr.native != nullptr)
            work.push_back(fr.native);
        if (fr.generator != nullptr)
            work.push_back(fr.generator);
    }
}

void Vm::markCounted(std::vector<GcObject*>& work) noexcept {
    markCountedCells(work, stack_.size());
    shared().noteStackCellsRead(stack_.size());
}

void Vm::markCountedBelowTop(std::vector<GcObject*>& work) const noexcept {
    markCountedCells(work, std::min(static_cast<size_t>(std::max(top_, 0)), stack_.size()));
}

void Vm::markCountedCells(std::vector<GcObject*>& work, size_t cells) const noexcept {
    auto push = [&work](const Value& v) {
        if (v.isRefCounted())
            work.push_back(v.gc());
    };
    for (size_t i = 0; i < cells; ++i)
        push(stack_[i]);
    for (const Value& v : vargs_)
        push(v);
    for (const Frame& fr : frames_)
        if (fr.ownsClosure)
            work.push_back(fr.closure);
    push(rootTable);
    push(suspendValue);
    push(lastError);
    push(errorHandler);
    push(debugHook);
}

void Vm::markChildren(std::vector<GcObject*>& work) noexcept {
    markRoots(work);
}

void Vm::clearStack() noexcept {
    for (Value& v : stack_)
        v.reset();
    vargs_.clear();
    for (const Frame& fr : frames_)
        if (fr.ownsClosure)
            fr.closure->release();
    frames_.clear();
    traps_.clear();
    top_ = 0;
    stackBase_ = 0;
}

void Vm::clearChildren() noexcept {
    clearStack();
    rootTable.reset();
    lastError.reset();
    errorHandler.reset();
    debugHook.reset();
}

bool Vm::stackInfo(int32_t level, StackInfo& out) {
    if (level < 0 || static_cast<size_t>(level) >= frames_.size())
        return false;
    const Frame& fr = frames_[frames_.size() - 1 - static_cast<size_t>(level)];
    auto text = [](const Value& name) {
        return name.is(OT_STRING) ? name.as<StringObject>()->data() : "unknown";
    };
    if (fr.closure == nullptr) {
        out.function = text(fr.native->name);
        out.source = "NATIVE";
        out.line = -1;
        return true;
    }
    FunctionProto* p = fr.closure->proto();
    out.function = text(p->name);
    out.source = text(p->sourceName);
    out.line = p->lineOf(fr.pc > 0 ? fr.pc - 1 : 0);
    return true;
}

bool Vm::local(int32_t level, int32_t idx, std::string& name, Value& value) {
    if (level < 0 || static_cast<size_t>(level) >= frames_.size())
        return false;
    const Frame& fr = frames_[frames_.size() - 1 - static_cast<size_t>(level)];
    if (fr.closure == nullptr)
        return false;
    FunctionProto* p = fr.closure->proto();
    const uint32_t pc = static_cast<uint32_t>(fr.pc > 0 ? fr.pc - 1 : 0);
    int32_t n = 0;
    for (size_t k = p->locals.size(); k-- > 0;) {
        const auto& li = p->locals[k];
        if (li.start <= pc && li.end >= pc) {
            if (n == idx) {
                name = std::string(li.name.as<StringObject>()->view());
                value = stack_[static_cast<size_t>(fr.base) + li.pos];
                return true;
            }
            ++n;
        }
    }
    return false;
}

} // namespace halvo::script
