#include "script/TableObject.h"

#include "script/SharedState.h"
#include "script/SizeLimitError.h"
#include "script/StringObject.h"

#include <bit>
#include <cstring>

namespace halvo::script {

namespace {
constexpr uint32_t kMinCapacity = 4;

uint32_t mix(uint64_t x) noexcept {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
}
} // namespace

TableObject::TableObject(SharedState& shared, uint32_t initialCapacity)
    : GcObject(shared, OT_TABLE, true), array_(EngineAllocator<Value>(shared)),
      slots_(EngineAllocator<Slot>(shared)) {
    if (initialCapacity != 0)
        rehash(std::bit_ceil(std::max(kMinCapacity, initialCapacity + initialCapacity / 3 + 1)));
}

TableObject::~TableObject() = default;

uint32_t TableObject::hashOf(const Value& key) noexcept {
    switch (key.type()) {
    case OT_STRING:
        return key.as<StringObject>()->hash();
    case OT_INTEGER:
    case OT_BOOL:
        return mix(static_cast<uint32_t>(key.asInteger()));
    case OT_FLOAT: {
        // 0.0 and -0.0 are one key.
        const float f = key.asFloat() == 0.0f ? 0.0f : key.asFloat();
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return mix(bits) ^ 0x9e3779b9u;
    }
    default:
        return mix(key.rawBits());
    }
}

// Integer keys start at the key modulo an odd number, so that counters and strides land on
// neighbouring slots (a few cache lines instead of one miss per key) while powers of two still
// spread; other keys start at their hash.
uint32_t TableObject::homeSlot(const Value& key, uint32_t mask) noexcept {
    if (key.isInteger())
        return static_cast<uint32_t>(key.asInteger()) % mask;
    return hashOf(key) & mask;
}

int64_t TableObject::findIndex(const Value& key) const noexcept {
    if (slots_.empty())
        return -1;
    const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
    // Strings are interned: the common key compares by pointer, with no call per probe.
    if (key.is(OT_STRING)) {
        const uint64_t bits = key.rawBits();
        for (uint32_t i = key.as<StringObject>()->hash() & mask, n = 0; n <= mask; ++n, i = (i + n) & mask) {
            const Slot& s = slots_[i];
            if (s.key.rawBits() == bits && s.key.is(OT_STRING))
                return i;
            if (s.key.isNull())
                return -1;
        }
        return -1;
    }
    // Hashed keys take triangular steps, which visit every slot of a power-of-two table and avoid
    // the long runs that linear steps build at high load; integer keys, placed by value, step by one
    // so that a run of neighbouring keys stays in neighbouring memory.
    const bool linear = key.isInteger();
    for (uint32_t i = homeSlot(key, mask), n = 0; n <= mask; ++n, i = (i + (linear ? 1 : n)) & mask) {
        const Slot& s = slots_[i];
        if (s.key.type() == key.type()) {
            if (s.key.identical(key))
                return i;
            continue;
        }
        if (s.key.isNull())
            return -1;
    }
    return -1;
}

const Value* TableObject::find(const Value& key) const noexcept {
    if (inArray(key)) {
        const Value& v = array_[static_cast<size_t>(key.asInteger())];
        return v.isTombstone() ? nullptr : &v;
    }
    const int64_t i = findIndex(key);
    return i < 0 ? nullptr : &slots_[static_cast<size_t>(i)].val;
}

const Value* TableObject::findUnhinted(const Value& key, uint32_t& hint) const noexcept {
    if (!key.is(OT_STRING))
        return find(key);
    const int64_t i = findIndex(key);
    if (i < 0)
        return nullptr;
    hint = static_cast<uint32_t>(i);
    return &slots_[static_cast<size_t>(i)].val;
}

bool TableObject::get(const Value& key, Value& out) const noexcept {
    const Value* v = find(key);
    if (v == nullptr)
        return false;
    out = *v;
    return true;
}

bool TableObject::set(const Value& key, const Value& val) noexcept {
    if (inArray(key)) {
        Value& v = array_[static_cast<size_t>(key.asInteger())];
        if (v.isTombstone())
            return false;
        v = val;
        return true;
    }
    const int64_t i = findIndex(key);
    if (i < 0)
        return false;
    slots_[static_cast<size_t>(i)].val = val;
    return true;
}

void TableObject::appendToArray(const Value& val) {
    array_.push_back(val);
    ++arrayCount_;
    // Keys that were hashed while the dense part was shorter move over as it reaches them.
    while (used_ != 0) {
        const Value next = Value::integer(static_cast<SQInteger>(array_.size()));
        const int64_t i = findIndex(next);
        if (i < 0)
            break;
        Slot& s = slots_[static_cast<size_t>(i)];
        array_.push_back(std::move(s.val));
        array_.back().touch(); // moved to another position of this table
        ++arrayCount_;
        s.val.reset();
        s.key = Value::tombstone();
        --used_;
        ++tombs_;
    }
}

void TableObject::newSlot(const Value& key, const Value& val) {
    if (key.isInteger() && key.asInteger() >= 0) {
        const size_t k = static_cast<size_t>(key.asInteger());
        if (k < array_.size()) {
            Value& v = array_[k];
            if (v.isTombstone())
                ++arrayCount_;
            v = val;
            return;
        }
        if (k == array_.size() && k < 0x7fffffffu) {
            if (array_.size() >= SizeLimitError::kMaxTableEntries ||
                count() >= SizeLimitError::kMaxTableEntries)
                throw SizeLimitError("table too big");
            appendToArray(val);
            return;
        }
    }
    const int64_t found = findIndex(key);
    if (found >= 0) {
        slots_[static_cast<size_t>(found)].val = val;
        return;
    }
    if (count() >= SizeLimitError::kMaxTableEntries)
        throw SizeLimitError("table too big");
    // Up to 7/8 full: the slots are large, and every page a bigger table first touches costs more
    // than the extra probes.
    if ((used_ + tombs_ + 1) * 8 > slots_.size() * 7)
        rehash(std::max<uint32_t>(kMinCapacity, std::bit_ceil((used_ + 1) * 8 / 7 + 1)));
    const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
    const bool linear = key.isInteger();
    for (uint32_t i = homeSlot(key, mask), n = 0;; ++n, i = (i + (linear ? 1 : n)) & mask) {
        Slot& s = slots_[i];
        if (s.key.isNull() || s.key.isTombstone()) {
            if (s.key.isTombstone())
                --tombs_;
            s.key = key;
            s.val = val;
            ++used_;
            return;
        }
    }
}

bool TableObject::remove(const Value& key) noexcept {
    if (inArray(key)) {
        Value& v = array_[static_cast<size_t>(key.asInteger())];
        if (v.isTombstone())
            return false;
        Value old = std::move(v);
        v = Value::tombstone();
        --arrayCount_;
        return true;
    }
    const int64_t i = findIndex(key);
    if (i < 0)
        return false;
    Slot& s = slots_[static_cast<size_t>(i)];
    Value oldKey = std::move(s.key);
    Value oldVal = std::move(s.val);
    s.key = Value::tombstone();
    --used_;
    ++tombs_;
    return true;
}

void TableObject::clear() noexcept {
    EngineVector<Value> oldArray(array_.get_allocator());
    oldArray.swap(array_);
    arrayCount_ = 0;
    EngineVector<Slot> old(slots_.get_allocator());
    old.swap(slots_);
    used_ = 0;
    tombs_ = 0;
}

// Positions: first the dense part, then the hashed slots.
int32_t TableObject::next(int32_t from, Value& key, Value& val) const noexcept {
    size_t i = static_cast<size_t>(from < 0 ? 0 : from);
    for (; i < array_.size(); ++i) {
        if (!array_[i].isTombstone()) {
            key = Value::integer(static_cast<SQInteger>(i));
            val = array_[i];
            return static_cast<int32_t>(i + 1);
        }
    }
    for (size_t h = i - array_.size(); h < slots_.size(); ++h) {
        if (!slots_[h].key.isNull() && !slots_[h].key.isTombstone()) {
            key = slots_[h].key;
            val = slots_[h].val;
            return static_cast<int32_t>(array_.size() + h + 1);
        }
    }
    return -1;
}

void TableObject::rehash(uint32_t newCapacity) {
    EngineVector<Slot> old(slots_.get_allocator());
    old.swap(slots_);
    slots_.resize(newCapacity);
    used_ = 0;
    tombs_ = 0;
    const uint32_t mask = newCapacity - 1;
    for (Slot& s : old) {
        if (s.key.isNull() || s.key.isTombstone())
            continue;
        const bool linear = s.key.isInteger();
        for (uint32_t i = homeSlot(s.key, mask), n = 0;; ++n, i = (i + (linear ? 1 : n)) & mask) {
            if (slots_[i].key.isNull()) {
                slots_[i].key = std::move(s.key);
                slots_[i].val = std::move(s.val);
                // Moved to another position: a pass reading this table in parts is told.
                slots_[i].key.touch();
                slots_[i].val.touch();
                ++used_;
                break;
            }
        }
    }
}

TableObject* TableObject::clone() const {
    auto* t = shared().make<TableObject>();
    t->array_ = array_;
    t->arrayCount_ = arrayCount_;
    t->slots_ = slots_;
    t->used_ = used_;
    t->tombs_ = tombs_;
    t->delegate_ = delegate_;
    return t;
}

bool TableObject::setDelegate(const Value& d) noexcept {
    if (d.is(OT_TABLE)) {
        if (isDelegate_ || d.as<TableObject>() == this) {
            for (const Value* x = &d; x->is(OT_TABLE); x = &x->as<TableObject>()->delegate_)
                if (x->as<TableObject>() == this)
                    return false;
        }
        d.as<TableObject>()->isDelegate_ = true;
    }
    delegate_ = d;
    return true;
}

// Positions: the dense part, the hashed slots, then the delegate.
size_t TableObject::markChildrenFrom(size_t from, size_t max, std::vector<GcObject*>& work) noexcept {
    const size_t dense = array_.size();
    const size_t total = dense + slots_.size();
    const size_t end = std::min(total, from + std::max<size_t>(max, 1));
    size_t i = from;
    for (; i < end && i < dense; ++i)
        if (array_[i].isRefCounted())
            work.push_back(array_[i].gc());
    for (; i < end; ++i) {
        const Slot& s = slots_[i - dense];
        if (s.key.isRefCounted())
            work.push_back(s.key.gc());
        if (s.val.isRefCounted())
            work.push_back(s.val.gc());
    }
    if (end < total)
        return end;
    if (delegate_.isRefCounted())
        work.push_back(delegate_.gc());
    return 0;
}

void TableObject::markChildren(std::vector<GcObject*>& work) noexcept {
    for (const Value& v : array_)
        if (v.isRefCounted())
            work.push_back(v.gc());
    for (const Slot& s : slots_) {
        if (s.key.isRefCounted())
            work.push_back(s.key.gc());
        if (s.val.isRefCounted())
            work.push_back(s.val.gc());
    }
    if (delegate_.isRefCounted())
        work.push_back(delegate_.gc());
}

void TableObject::clearChildren() noexcept {
    clear();
    delegate_.reset();
}

} // namespace halvo::script
