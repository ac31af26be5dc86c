#pragma once

// The engine's value cell: a type word and one 8-byte payload, laid out as the C API's HSQOBJECT so
// handles cross the API without conversion. Copies of reference types hold a strong reference;
// the last release hands the object to its shared state, which frees it without recursion.

#include "script/GcObject.h"
#include "script/SquirrelApi.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace halvo::script {

// Scalars sit in the low half of the payload.
static_assert(std::endian::native == std::endian::little, "the value payload assumes little-endian");

class Value {
  public:
    Value() noexcept { raw_.raw = 0; }
    Value(const Value& other) noexcept : type_(other.type_), raw_(other.raw_) { addRef(); }
    // A move hands a reference on without a count change. Moves between cells of one object's
    // store tell the pass over the old objects themselves (GcObject::touch); a move onto a stack is
    // seen when the pass reads the stacks again at the end of its marking.
    Value(Value&& other) noexcept : type_(other.type_), raw_(other.raw_) {
        other.type_ = OT_NULL;
        other.raw_.raw = 0;
    }
    ~Value() { releaseRef(); }
    // The old reference is dropped last: freeing it may run code that reads this cell.
    [[gnu::always_inline]] Value& operator=(const Value& other) noexcept {
        other.addRef();
        GcObject* old = (type_ & SQOBJECT_REF_COUNTED) ? gc() : nullptr;
        type_ = other.type_;
        raw_ = other.raw_;
        if (old != nullptr)
            old->release();
        return *this;
    }
    [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            GcObject* old = (type_ & SQOBJECT_REF_COUNTED) ? gc() : nullptr;
            type_ = other.type_;
            raw_ = other.raw_;
            other.type_ = OT_NULL;
            other.raw_.raw = 0;
            if (old != nullptr)
                old->release();
        }
        return *this;
    }
    void touch() const noexcept {
        if (type_ & SQOBJECT_REF_COUNTED)
            gc()->touch();
    }
    void swap(Value& other) noexcept {
        std::swap(type_, other.type_);
        std::swap(raw_, other.raw_);
        touch();
        other.touch();
    }

    static Value integer(SQInteger i) noexcept {
        Value v;
        v.type_ = OT_INTEGER;
        v.raw_.raw = scalarBits(i);
        return v;
    }
    static Value floating(SQFloat f) noexcept {
        Value v;
        v.type_ = OT_FLOAT;
        v.raw_.raw = scalarBits(f);
        return v;
    }
    static Value boolean(bool b) noexcept {
        Value v;
        v.type_ = OT_BOOL;
        v.raw_.raw = b ? 1 : 0;
        return v;
    }
    static Value userPointer(void* p) noexcept {
        Value v;
        v.type_ = OT_USERPOINTER;
        v.raw_.pUserPointer = p;
        return v;
    }
    // Wraps a heap object, taking a new reference.
    static Value object(GcObject* o) noexcept {
        Value v;
        v.type_ = o->typeWord();
        v.raw_.pRefCounted = o;
        o->addRef();
        return v;
    }
    // A marker that no script value can equal (the type word 0): removed table slots.
    static Value tombstone() noexcept {
        Value v;
        v.type_ = static_cast<SQObjectType>(0);
        return v;
    }
    bool isTombstone() const noexcept { return type_ == static_cast<SQObjectType>(0); }

    static Value fromHandle(const SQObject& o) noexcept {
        Value v;
        v.type_ = o._type;
        v.raw_ = o._unVal;
        v.addRef();
        return v;
    }
    SQObject handle() const noexcept { return SQObject{type_, raw_}; }

    SQObjectType type() const noexcept { return type_; }
    bool isNull() const noexcept { return type_ == OT_NULL; }
    bool isInteger() const noexcept { return type_ == OT_INTEGER; }
    bool isFloat() const noexcept { return type_ == OT_FLOAT; }
    bool isNumeric() const noexcept { return (type_ & SQOBJECT_NUMERIC) != 0; }
    bool isRefCounted() const noexcept { return (type_ & SQOBJECT_REF_COUNTED) != 0; }
    bool is(SQObjectType t) const noexcept { return type_ == t; }

    SQInteger asInteger() const noexcept { return raw_.nInteger; }
    SQFloat asFloat() const noexcept { return raw_.fFloat; }
    bool asBool() const noexcept { return raw_.nInteger != 0; }
    void* asUserPointer() const noexcept { return raw_.pUserPointer; }
    GcObject* gc() const noexcept { return static_cast<GcObject*>(raw_.pRefCounted); }
    template <typename T> T* as() const noexcept { return static_cast<T*>(gc()); }
    uint64_t rawBits() const noexcept { return raw_.raw; }

    // Numeric view of an integer or float.
    SQFloat toFloat() const noexcept { return type_ == OT_INTEGER ? SQFloat(raw_.nInteger) : raw_.fFloat; }
    SQInteger toInteger() const noexcept;

    // The language's truth: null, false, 0 and 0.0 are false.
    bool truthy() const noexcept {
        switch (type_) {
        case OT_NULL:
            return false;
        case OT_BOOL:
        case OT_INTEGER:
            return raw_.nInteger != 0;
        case OT_FLOAT:
            return raw_.fFloat != 0.0f;
        default:
            return true;
        }
    }

    // Identity: same type and same payload (numbers by value).
    bool identical(const Value& o) const noexcept {
        if (type_ != o.type_)
            return false;
        if (type_ == OT_NULL)
            return true;
        if (type_ == OT_FLOAT)
            return raw_.fFloat == o.raw_.fFloat;
        if (type_ == OT_INTEGER || type_ == OT_BOOL)
            return raw_.nInteger == o.raw_.nInteger;
        return raw_.pRefCounted == o.raw_.pRefCounted;
    }

    // Overwrite with a number or bool; the old reference is dropped after the cell is updated.
    [[gnu::always_inline]] void setInteger(SQInteger i) noexcept { setScalar(OT_INTEGER, i); }
    [[gnu::always_inline]] void setBool(bool b) noexcept { setScalar(OT_BOOL, b ? 1 : 0); }
    [[gnu::always_inline]] void setFloat(SQFloat f) noexcept {
        GcObject* old = (type_ & SQOBJECT_REF_COUNTED) ? gc() : nullptr;
        type_ = OT_FLOAT;
        raw_.raw = scalarBits(f);
        if (old != nullptr)
            old->release();
    }

    void reset() noexcept {
        releaseRef();
        type_ = OT_NULL;
        raw_.raw = 0;
    }

  private:
    // A 32-bit scalar widened to the whole payload, so a cell is written with one 8-byte store: a
    // zero store followed by a 4-byte store stalls the next instruction's read of the cell.
    static uint64_t scalarBits(SQInteger i) noexcept { return static_cast<uint32_t>(i); }
    static uint64_t scalarBits(SQFloat f) noexcept { return std::bit_cast<uint32_t>(f); }

    [[gnu::always_inline]] void setScalar(SQObjectType t, SQInteger i) noexcept {
        GcObject* old = (type_ & SQOBJECT_REF_COUNTED) ? gc() : nullptr;
        type_ = t;
        raw_.raw = scalarBits(i);
        if (old != nullptr)
            old->release();
    }
    // Inlined: copies of registers in the dispatch loop call it once per call.
    [[gnu::always_inline]] void addRef() const noexcept {
        if (type_ & SQOBJECT_REF_COUNTED)
            gc()->addRef();
    }
    void releaseRef() noexcept {
        if (type_ & SQOBJECT_REF_COUNTED)
            gc()->release();
    }

    SQObjectType type_ = OT_NULL;
    SQObjectValue raw_;
};

// Float to integer: saturating, NaN gives 0 (never undefined behaviour).
inline SQInteger saturatingToInteger(SQFloat f) noexcept {
    if (f != f)
        return 0;
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<SQInteger>(f);
}

inline SQInteger Value::toInteger() const noexcept {
    return type_ == OT_INTEGER ? raw_.nInteger : saturatingToInteger(raw_.fFloat);
}

} // namespace halvo::script
