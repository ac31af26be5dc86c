#include "script/ClassObject.h"

namespace halvo::script {

ClassObject::ClassObject(SharedState& shared, ClassObject* base)
    : GcObject(shared, OT_CLASS, true), members(shared), memberKeys(shared), fieldSlot(shared),
      index(shared.make<TableObject>()) {
    indexValue_ = Value::object(index);
    if (base != nullptr) {
        base_ = Value::object(base);
        members = base->members;
        memberKeys = base->memberKeys;
        fieldSlot = base->fieldSlot;
        fieldCount = base->fieldCount;
        for (size_t i = 0; i < memberKeys.size(); ++i)
            index->newSlot(memberKeys[i], Value::integer(static_cast<SQInteger>(i)));
        constructor = base->constructor;
        typeTag = base->typeTag;
        udSize = base->udSize;
        base->locked = true;
    }
}

ClassObject::~ClassObject() = default;

int32_t ClassObject::indexOf(const Value& key) const noexcept {
    const Value* v = index->find(key);
    return v == nullptr ? -1 : v->asInteger();
}

void ClassObject::setMember(const Value& key, const Value& val, bool isStatic) {
    const bool field = !isStatic && !val.is(OT_CLOSURE) && !val.is(OT_NATIVECLOSURE);
    const int32_t existing = indexOf(key);
    if (existing >= 0) {
        Member& m = members[static_cast<size_t>(existing)];
        m.value = val;
        if (field && fieldSlot[static_cast<size_t>(existing)] < 0)
            fieldSlot[static_cast<size_t>(existing)] = static_cast<int32_t>(fieldCount++);
        m.field = fieldSlot[static_cast<size_t>(existing)] >= 0;
        return;
    }
    index->newSlot(key, Value::integer(static_cast<SQInteger>(members.size())));
    members.push_back(Member{val, Value(), field});
    memberKeys.push_back(key);
    fieldSlot.push_back(field ? static_cast<int32_t>(fieldCount++) : -1);
}

void ClassObject::markChildren(std::vector<GcObject*>& work) noexcept {
    auto push = [&work](const Value& v) {
        if (v.isRefCounted())
            work.push_back(v.gc());
    };
    for (const Member& m : members) {
        push(m.value);
        push(m.attributes);
    }
    for (const Value& k : memberKeys)
        push(k);
    push(attributes);
    push(constructor);
    push(base_);
    push(indexValue_);
}

void ClassObject::clearChildren() noexcept {
    EngineVector<Member> m(shared());
    m.swap(members);
    EngineVector<Value> k(shared());
    k.swap(memberKeys);
    attributes.reset();
    constructor.reset();
    base_.reset();
}

} // namespace halvo::script
