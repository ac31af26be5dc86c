#pragma once

// A generator: a suspended call of a function that yields. Between resumptions it keeps the
// function's registers, its extra arguments, its resume point and the traps it had open.

#include "script/ClosureObject.h"
#include "script/EngineAllocator.h"

#include <vector>

namespace halvo::script {

class GeneratorObject final : public GcObject {
  public:
    enum class State { Suspended, Running, Dead };
    GeneratorObject(SharedState& shared, ClosureObject* closure);

    ClosureObject* closure() const noexcept { return closure_.as<ClosureObject>(); }
    State state = State::Suspended;
    EngineVector<Value> registers;
    EngineVector<Value> vargs;
    int32_t pc = 0;
    struct SavedTrap {
        int32_t pc;
        int32_t target; // relative to the frame base
    };
    EngineVector<SavedTrap> traps;

    void markChildren(std::vector<GcObject*>& work) noexcept override;
    void clearChildren() noexcept override;

  private:
    Value closure_;
};

} // namespace halvo::script
