#include "script/GcObject.h"

#include "script/SharedState.h"
#include "script/WeakRefObject.h"

namespace halvo::script {

GcObject::GcObject(SharedState& shared, SQObjectType type, bool tracked) noexcept
    : type_(type), tracked_(tracked), shared_(&shared) {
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

void GcObject::markChildren(std::vector<GcObject*>&) noexcept {}

void GcObject::clearChildren() noexcept {}

} // namespace halvo::script
