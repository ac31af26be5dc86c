#pragma once

// A weak reference: reads as its target while the target lives, as null after it died.

#include "script/GcObject.h"
#include "script/Value.h"

namespace halvo::script {

class WeakRefObject final : public GcObject {
  public:
    // One weak reference per target; made on first request.
    static WeakRefObject* of(GcObject* target);
    ~WeakRefObject() override;

    Value target() const noexcept;
    void targetDied() noexcept { target_ = nullptr; }

  private:
    friend class SharedState;
    WeakRefObject(SharedState& shared, GcObject* target);
    GcObject* target_;
};

} // namespace halvo::script
