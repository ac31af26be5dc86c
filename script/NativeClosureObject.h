#pragma once

// A host function value: the C function, its free variables, its parameter check and its name.

#include "script/GcObject.h"
#include "script/Value.h"

#include <vector>

namespace halvo::script {

class NativeClosureObject final : public GcObject {
  public:
    NativeClosureObject(SharedState& shared, SQFUNCTION fn);

    SQFUNCTION function;
    std::vector<Value> outers;
    SQInteger paramsCheck = 0;      // 0 none, > 0 exact count, < 0 at least -n
    std::vector<uint32_t> typeMask; // per parameter, raw type bits; 0 accepts anything
    Value name;
    Value env;

    NativeClosureObject* clone() const;
    void markChildren(std::vector<GcObject*>& work) noexcept override;
    void clearChildren() noexcept override;
};

} // namespace halvo::script
