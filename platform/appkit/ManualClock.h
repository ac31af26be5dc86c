#pragma once
// A clock that moves only when told, for tests. Installs itself while it lives.

#include "platform/appkit/Clock.h"

namespace platform {

class ManualClock final : public Clock {
  public:
    explicit ManualClock(double start = 1000.0);
    ~ManualClock() override;

    double now() const noexcept override { return time; }
    void advance(double seconds) noexcept { time += seconds; }
    void set(double seconds) noexcept { time = seconds; }

  private:
    double time;
};

} // namespace platform
