#include "script/WeakRefObject.h"

namespace halvo::script {

WeakRefObject::WeakRefObject(GcObject* target)
    : GcObject(target->shared(), OT_WEAKREF, false), target_(target) {}

WeakRefObject* WeakRefObject::of(GcObject* target) {
    if (target->weakRef() == nullptr)
        target->setWeakRef(new WeakRefObject(target));
    return target->weakRef();
}

WeakRefObject::~WeakRefObject() {
    if (target_ != nullptr)
        target_->setWeakRef(nullptr);
}

Value WeakRefObject::target() const noexcept {
    return target_ == nullptr ? Value() : Value::object(target_);
}

} // namespace halvo::script
