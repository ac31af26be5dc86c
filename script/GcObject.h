#pragma once

// Base of every heap object of the engine: an intrusive reference count, the object's type word,
// and the links of the shared state's object lists (young and old) that the cycle collector walks.

#include "script/SquirrelApi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvo::script {

class SharedState;
class WeakRefObject;

// Links of the shared state's object lists: circular, each list headed by a link of its own, so an
// object leaves whichever list it is in without knowing which.
struct GcLink {
    GcLink* gcPrev = this;
    GcLink* gcNext = this;
    GcLink() noexcept = default;
    GcLink(const GcLink&) = delete;
    GcLink& operator=(const GcLink&) = delete;
};

// Where an object stands in an incremental pass over the old objects. From `kWhite` up the object
// is in the pass and not yet known to live: any change to its count, or a move of a reference to
// it, tells the shared state (`touch`), which then keeps it for this pass. `kChecked` and
// `kFreeing` are found dead, and the latter is being freed.
enum GcState : uint8_t { kOutsidePass = 0, kBlack, kGray, kWhite, kCounted, kChecked, kFreeing };

class GcObject : public GcLink {
  public:
    GcObject(SharedState& shared, SQObjectType type, bool tracked) noexcept;
    GcObject(const GcObject&) = delete;
    GcObject& operator=(const GcObject&) = delete;
    virtual ~GcObject();

    // Objects live in blocks of their engine's memory: SharedState::make makes them and
    // SharedState::destroy frees them; a new or delete expression does not compile.
    static void* operator new(size_t) = delete;

    SQObjectType typeWord() const noexcept { return type_; }
    SharedState& shared() const noexcept { return *shared_; }

    void addRef() noexcept {
        ++refCount_;
        touch();
    }
    // The last release queues the object for freeing; long chains are freed by a loop, not recursion.
    void release() noexcept {
        touch();
        if (--refCount_ == 0)
            lastReleased();
    }
    // The write barrier of the incremental pass: a reference to this object was made, dropped or
    // moved.
    void touch() noexcept {
        if (gcState_ >= kWhite) [[unlikely]]
            touchedInPass();
    }
    GcState gcState() const noexcept { return static_cast<GcState>(gcState_); }
    uint32_t refCount() const noexcept { return refCount_; }

    // Cycle collection: push every object this one holds; drop every held reference.
    virtual void markChildren(std::vector<GcObject*>& work) noexcept;
    // The same in parts, for objects that may hold very many: the children from position `from`
    // on, about `max` of them; returns the position to go on from, or 0 when all were pushed.
    // Positions hold across changes to the object that do not move its references (a move tells
    // the collector, GcObject::touch).
    virtual size_t markChildrenFrom(size_t from, size_t max, std::vector<GcObject*>& work) noexcept;
    virtual void clearChildren() noexcept;

    WeakRefObject* weakRef() const noexcept { return weakRef_; }
    void setWeakRef(WeakRefObject* w) noexcept { weakRef_ = w; }

    bool tracked() const noexcept { return tracked_; }

  protected:
    // Only for the deleting destructors that a virtual destructor brings; never called.
    static void operator delete(void*) noexcept {}

  private:
    void lastReleased() noexcept;
    void touchedInPass() noexcept;

    uint32_t refCount_ = 0;
    SQObjectType type_;
    uint32_t allocBytes_ = 0; // the size of its block (SharedState::make)
    // Packed so that objects stay 64 bytes.
    bool tracked_ : 1;
    bool marked_ : 1;
    bool young_ : 1;      // made since the last collection
    bool heldAside_ : 1;  // scratch of a counting collection: not read for references
    bool passParity_ : 1; // the pass over the old objects that met it last (SharedState::beginPass)
    uint8_t gcState_ = kOutsidePass;
    // References from other objects of the incremental pass, saturating (a saturated count keeps
    // the object for the pass).
    uint16_t gcRefs_ = 0;

    friend class SharedState; // a young collection adjusts counts in place and restores them
    SharedState* shared_;
    WeakRefObject* weakRef_ = nullptr;
};

} // namespace halvo::script
