#include "script/GcObject.h"

#include "script/SharedState.h"
#include "script/WeakRefObject.h"

namespace halvo::script {

static_assert(sizeof(GcObject) == 56, "the collector's fields are packed: objects stay 64 bytes");

GcObject::GcObject(SharedState& shared, SQObjectType type, bool tracked) noexcept
    : type_(type), tracked_(tracked), marked_(false), young_(false), heldAside_(false), passParity_(false),
      shared_(&shared) {
    if (tracked_)
        shared_->track(this);
}

GcObject::~GcObject() {
    if (weakRef_ != nullptr)
        weakRef_->targetDied();
    if (tracked_)
        shared_->untrack(this);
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
