#include "platform/appkit/Clock.h"

#include <atomic>
#include <chrono>

namespace platform {

namespace {

// Seconds between 1970-01-01 and Cocoa's reference date, 2001-01-01.
constexpr double kReferenceDateOffset = 978307200.0;

class SystemClock final : public Clock {
  public:
    double now() const noexcept override {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration<double>(since).count() - kReferenceDateOffset;
    }
};

const SystemClock systemClock;
std::atomic<const Clock*> installed{nullptr};

} // namespace

const Clock& Clock::current() noexcept {
    const Clock* clock = installed.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : systemClock;
}

void Clock::install(const Clock* clock) noexcept {
    installed.store(clock, std::memory_order_release);
}

bool Clock::isSystemClock() noexcept {
    return installed.load(std::memory_order_acquire) == nullptr;
}

} // namespace platform
