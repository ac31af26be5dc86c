#pragma once

// A class: its base, its members (fields copied into each instance; methods and statics shared)
// with their attributes, and the class attributes. A class is locked once it has an instance or a
// subclass: new members can no longer be added.

#include "script/EngineAllocator.h"
#include "script/GcObject.h"
#include "script/TableObject.h"
#include "script/Value.h"

#include <vector>

namespace halvo::script {

class ClassObject final : public GcObject {
  public:
    ClassObject(SharedState& shared, ClassObject* base);
    ~ClassObject() override;

    struct Member {
        Value value;
        Value attributes;
        bool field; // per-instance slot
    };

    ClassObject* base() const noexcept { return base_.isNull() ? nullptr : base_.as<ClassObject>(); }
    const Value& baseValue() const noexcept { return base_; }

    // Index of a member or -1.
    int32_t indexOf(const Value& key) const noexcept;
    int32_t indexOf(const Value& key, uint32_t& hint) const noexcept {
        const Value* v = index->findHinted(key, hint);
        return v == nullptr ? -1 : v->asInteger();
    }
    // Adds or replaces a member; methods (closures) are shared, everything else is a field unless static.
    void setMember(const Value& key, const Value& val, bool isStatic);

    EngineVector<Member> members;
    EngineVector<Value> memberKeys;
    EngineVector<int32_t> fieldSlot; // instance slot of each member, -1 for shared ones
    uint32_t fieldCount = 0;
    TableObject* index; // key -> member index (integer)
    Value attributes;
    Value constructor;
    bool locked = false;
    void* typeTag = nullptr;
    SQInteger udSize = 0;

    void markChildren(std::vector<GcObject*>& work) noexcept override;
    void clearChildren() noexcept override;

  private:
    Value base_;
    Value indexValue_;
};

} // namespace halvo::script
