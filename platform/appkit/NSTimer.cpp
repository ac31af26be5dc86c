#include "platform/appkit/NSTimer.h"

#include "platform/appkit/Clock.h"
#include "platform/appkit/NSRunLoop.h"

#include <cmath>

namespace platform {

namespace {
// Cocoa raises intervals of 0 or less to a tenth of a millisecond.
constexpr double kMinimumInterval = 0.0001;
} // namespace

NSTimer::NSTimer(double seconds, bool repeatsFlag, Block action)
    : interval(std::isfinite(seconds) && seconds > kMinimumInterval ? seconds : kMinimumInterval),
      repeats(repeatsFlag), block(std::move(action)), nextFire(Clock::current().now() + interval) {}

Ref<NSTimer> NSTimer::timerWithTimeInterval(double seconds, bool repeats, Block block) {
    return Ref<NSTimer>::adopt(new NSTimer(seconds, repeats, std::move(block)));
}

Ref<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block) {
    auto timer = timerWithTimeInterval(seconds, repeats, std::move(block));
    NSRunLoop::mainRunLoop().addTimer(timer);
    return timer;
}

void NSTimer::invalidate() noexcept {
    valid = false;
    NSRunLoop::mainRunLoop().timerInvalidated(this);
}

void NSTimer::fire() {
    if (!valid || firing)
        return;
    const Ref<NSTimer> keepAlive(this);
    firing = true;
    if (block)
        block(this);
    firing = false;
    if (!repeats)
        invalidate();
}

void NSTimer::fireAt(double now) {
    if (!valid || firing || now < nextFire)
        return;
    if (repeats) {
        nextFire += interval;
        if (nextFire <= now)
            nextFire = now + interval;
    }
    fire();
}

} // namespace platform
