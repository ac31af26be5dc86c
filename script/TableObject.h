#pragma once

// A hash table of slots with an optional delegate. Open addressing over a power-of-two array;
// removed slots stay as tombstones until the next rehash so that iteration by slot index stays
// valid while a loop deletes.

#include "script/EngineAllocator.h"
#include "script/GcObject.h"
#include "script/Value.h"

#include <vector>

namespace halvo::script {

class TableObject final : public GcObject {
  public:
    explicit TableObject(SharedState& shared, uint32_t initialCapacity = 0);
    ~TableObject() override;

    static uint32_t hashOf(const Value& key) noexcept;

    // Null when absent.
    const Value* find(const Value& key) const noexcept;
    // As find; for string keys `hint` names the slot to try first and is updated on a miss, so a
    // lookup site that keeps its hint finds an unchanged slot with one comparison.
    // Inline, since the interpreter's lookups by name mostly end at the hinted slot.
    const Value* findHinted(const Value& key, uint32_t& hint) const noexcept {
        if (key.is(OT_STRING) && hint < slots_.size()) {
            const Slot& s = slots_[hint];
            if (s.key.rawBits() == key.rawBits() && s.key.is(OT_STRING))
                return &s.val;
        }
        return findUnhinted(key, hint);
    }
    bool get(const Value& key, Value& out) const noexcept;
    // Sets an existing slot; false when absent.
    bool set(const Value& key, const Value& val) noexcept;
    // Creates or overwrites.
    void newSlot(const Value& key, const Value& val);
    bool remove(const Value& key) noexcept;
    void clear() noexcept;
    uint32_t count() const noexcept { return used_ + arrayCount_; }

    // Iteration: from slot index `from`, the next live slot; returns the index after it or -1.
    int32_t next(int32_t from, Value& key, Value& val) const noexcept;

    TableObject* clone() const;

    const Value& delegate() const noexcept { return delegate_; }
    // Lookups walk the delegate chain to its end, so a chain must never loop: false (and nothing
    // changed) when `d` is this table or delegates to it, through any number of tables.
    [[nodiscard]] bool setDelegate(const Value& d) noexcept;
    static constexpr const char* kDelegateCycle = "delegate cycle: the table is in the delegate's chain";

    void markChildren(std::vector<GcObject*>& work) noexcept override;
    size_t markChildrenFrom(size_t from, size_t max, std::vector<GcObject*>& work) noexcept override;
    void clearChildren() noexcept override;

  private:
    struct Slot {
        Value key; // null when free, a tombstone when removed
        Value val;
    };
    static uint32_t homeSlot(const Value& key, uint32_t mask) noexcept;
    int64_t findIndex(const Value& key) const noexcept;
    const Value* findUnhinted(const Value& key, uint32_t& hint) const noexcept;
    void rehash(uint32_t newCapacity);

    // Integer keys 0, 1, 2 ... live in a dense part (absent ones hold a tombstone); the rest hash.
    bool inArray(const Value& key) const noexcept {
        return key.isInteger() && key.asInteger() >= 0 &&
               static_cast<size_t>(key.asInteger()) < array_.size();
    }
    void appendToArray(const Value& val);

    EngineVector<Value> array_;
    uint32_t arrayCount_ = 0;
    EngineVector<Slot> slots_;
    uint32_t used_ = 0;
    uint32_t tombs_ = 0;
    Value delegate_;
    // Set once the table has been made a delegate: only such a table can close a loop, so the
    // chain is walked only when one of them gets a delegate of its own.
    bool isDelegate_ = false;
};

} // namespace halvo::script
