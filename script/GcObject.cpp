#include "script/GcObject.h"

#include "script/SharedState.h"
#include "script/WeakRefObject.h"

#include <new>

namespace halvo::script {

static_assert(sizeof(GcObject) == 56, "the collector's fields are packed: objects stay 64 bytes");

namespace {
// The block that operator new handed out last on this thread: the constructor that runs in it
// takes over its size. Objects built any other way (strings, userdata) count themselves.
thread_local void* tNewBlock = nullptr;
thread_local size_t tNewBytes = 0;
} // namespace

void* GcObject::operator new(size_t size) {
    void* p = ::operator new(size);
    tNewBlock = p;
    tNewBytes = size;
    return p;
}

void GcObject::operator delete(void* p) noexcept {
    ::operator delete(p);
}

GcObject::GcObject(SharedState& shared, SQObjectType type, bool tracked) noexcept
    : type_(type), tracked_(tracked), marked_(false), young_(false), heldAside_(false), passParity_(false),
      shared_(&shared) {
    if (tNewBlock == static_cast<void*>(this)) {
        allocBytes_ = static_cast<uint32_t>(tNewBytes);
        tNewBlock = nullptr;
        shared_->countAllocation(allocBytes_);
    }
    if (tracked_)
        shared_->track(this);
}

GcObject::~GcObject() {
    if (weakRef_ != nullptr)
        weakRef_->targetDied();
    if (tracked_)
        shared_->untrack(this);
    shared_->countRelease(allocBytes_);
}

void GcObject::lastReleased() noexcept {
    shared_->dispose(this);
}

void GcObject::touchedInPass() noexcept {
    shared_->touchedInPass(this);
}

void GcObject::markChildren(std::vector<GcObject*>&) noexcept {}

size_t GcObject::markChildrenFrom(size_t, size_t, std::vector<GcObject*>& work) noexcept {
    markChildren(work);
    return 0;
}

void GcObject::clearChildren() noexcept {}

} // namespace halvo::script
