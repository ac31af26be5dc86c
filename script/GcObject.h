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

class GcObject {
  public:
    GcObject(SharedState& shared, SQObjectType type, bool tracked) noexcept;
    GcObject(const GcObject&) = delete;
    GcObject& operator=(const GcObject&) = delete;
    virtual ~GcObject();

    // Objects are made with new; the block's size is counted in the shared state's heap figures.
    static void* operator new(size_t size);
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* p) noexcept;
    static void operator delete(void*, void*) noexcept {}

    SQObjectType typeWord() const noexcept { return type_; }
    SharedState& shared() const noexcept { return *shared_; }

    void addRef() noexcept { ++refCount_; }
    // The last release queues the object for freeing; long chains are freed by a loop, not recursion.
    void release() noexcept {
        if (--refCount_ == 0)
            lastReleased();
    }
    uint32_t refCount() const noexcept { return refCount_; }

    // Cycle collection: push every object this one holds; drop every held reference.
    virtual void markChildren(std::vector<GcObject*>& work) noexcept;
    virtual void clearChildren() noexcept;

    WeakRefObject* weakRef() const noexcept { return weakRef_; }
    void setWeakRef(WeakRefObject* w) noexcept { weakRef_ = w; }

    // Object list of the shared state (tracked objects only).
    GcObject* gcPrev = nullptr;
    GcObject* gcNext = nullptr;
    bool tracked() const noexcept { return tracked_; }

  private:
    void lastReleased() noexcept;

    uint32_t refCount_ = 0;
    SQObjectType type_;
    uint32_t allocBytes_ = 0; // counted at construction, uncounted at destruction
    bool tracked_;

  public:
    // Beside the flag above: objects stay 64 bytes.
    bool marked = false;
    bool young = false;     // made since the last collection
    bool heldAside = false; // scratch of a counting collection: not read for references

  private:
    friend class SharedState; // a young collection adjusts counts in place and restores them
    SharedState* shared_;
    WeakRefObject* weakRef_ = nullptr;
};

} // namespace halvo::script
