#include "script/InstanceObject.h"

namespace halvo::script {

InstanceObject::InstanceObject(SharedState& shared, ClassObject* cls)
    : GcObject(shared, OT_INSTANCE, true), fields(EngineAllocator<Value>(shared)),
      class_(Value::object(cls)) {
    fields.resize(cls->fieldCount);
    for (size_t i = 0; i < cls->members.size(); ++i)
        if (cls->fieldSlot[i] >= 0)
            fields[static_cast<size_t>(cls->fieldSlot[i])] = cls->members[i].value;
    cls->locked = true;
}

InstanceObject::~InstanceObject() {
    if (hook != nullptr) {
        SQRELEASEHOOK h = hook;
        hook = nullptr;
        h(userPointer, 0);
    }
}

InstanceObject* InstanceObject::clone() const {
    auto* i = shared().make<InstanceObject>(cls());
    i->fields = fields;
    return i;
}

void InstanceObject::markChildren(std::vector<GcObject*>& work) noexcept {
    work.push_back(class_.gc());
    for (const Value& v : fields)
        if (v.isRefCounted())
            work.push_back(v.gc());
}

void InstanceObject::clearChildren() noexcept {
    EngineVector<Value> f(fields.get_allocator());
    f.swap(fields);
}

} // namespace halvo::script
