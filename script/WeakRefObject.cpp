#include "script/WeakRefObject.h"

#include "script/SharedState.h"

namespace halvo::script {

WeakRefObject::WeakRefObject(SharedState& shared, GcObject* target)
    : GcObject(shared, OT_WEAKREF, false), target_(target) {}

WeakRefObject* WeakRefObject::of(GcObject* target) {
    if (target->weakRef() == nullptr)
        target->setWeakRef(target->shared().make<WeakRefObject>(target));
    return target->weakRef();
}

WeakRefObject::~WeakRefObject() {
    if (target_ != nullptr)
        target_->setWeakRef(nullptr);
}

Value WeakRefObject::target() const noexcept {
    // A target found dead by a pass over the old objects, or waiting to be freed (a count of 0),
    // is dead already.
    if (target_ == nullptr || target_->refCount() == 0 || target_->shared().doomed(target_))
        return Value();
    return Value::object(target_);
}

} // namespace halvo::script
