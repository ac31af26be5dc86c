#pragma once

// An instance of a class: its field values and the host's user pointer with its release hook.

#include "script/ClassObject.h"
#include "script/EngineAllocator.h"

namespace halvo::script {

class InstanceObject final : public GcObject {
  public:
    InstanceObject(SharedState& shared, ClassObject* cls);
    ~InstanceObject() override;

    ClassObject* cls() const noexcept { return class_.as<ClassObject>(); }
    EngineVector<Value> fields;
    void* userPointer = nullptr;
    SQRELEASEHOOK hook = nullptr;

    InstanceObject* clone() const;
    void markChildren(std::vector<GcObject*>& work) noexcept override;
    void clearChildren() noexcept override;

  private:
    Value class_;
};

} // namespace halvo::script
