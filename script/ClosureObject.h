#pragma once

// A script function value: its compiled function, the captured free variables (by value), the
// values of its default parameters, and an optional bound environment (`this`).

#include "script/EngineAllocator.h"
#include "script/FunctionProto.h"

namespace halvo::script {

class ClosureObject final : public GcObject {
  public:
    ClosureObject(SharedState& shared, FunctionProto* proto);
    FunctionProto* proto() const noexcept { return proto_.as<FunctionProto>(); }

    EngineVector<Value> outers;
    EngineVector<Value> defaults;
    Value env; // weak reference to the bound environment, or null

    ClosureObject* clone() const;
    void markChildren(std::vector<GcObject*>& work) noexcept override;
    void clearChildren() noexcept override;

  private:
    Value proto_;
};

} // namespace halvo::script
