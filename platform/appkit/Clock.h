#pragma once
// The clock NSDate and the run loop read: seconds since the reference date. The system clock by
// default; tests install a ManualClock so that timers run without waiting.

namespace platform {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now() const noexcept = 0;

    // The clock in use; never null.
    static const Clock& current() noexcept;
    // Null puts the system clock back. The caller keeps the clock alive while installed.
    static void install(const Clock* clock) noexcept;
    // True while the system clock is in use (only then may the run loop block for real time).
    static bool isSystemClock() noexcept;
};

} // namespace platform
