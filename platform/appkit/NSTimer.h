#pragma once
// Foundation's NSTimer with a block in place of target and selector. A repeating timer that
// falls behind skips the firings it missed, as Cocoa's does; a timer never fires again while its
// own block runs (a nested run-loop turn inside the block passes it by).

#include "platform/appkit/NSObject.h"
#include "platform/appkit/Ref.h"

#include <functional>

namespace platform {

class NSTimer : public NSObject {
  public:
    using Block = std::function<void(NSTimer*)>;

    // Not scheduled: hand it to NSRunLoop::addTimer.
    static Ref<NSTimer> timerWithTimeInterval(double seconds, bool repeats, Block block);
    // Scheduled on the main run loop, first firing one interval from now.
    static Ref<NSTimer> scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block);

    // Stops the timer for good; the run loop lets go of it.
    void invalidate() noexcept;
    bool isValid() const noexcept { return valid; }
    double timeInterval() const noexcept { return interval; }
    double fireDate() const noexcept { return nextFire; }
    void setFireDate(double secondsSinceReferenceDate) noexcept { nextFire = secondsSinceReferenceDate; }
    // Runs the block now (unless it is already running); a one-shot timer is invalidated.
    void fire();

  private:
    NSTimer(double seconds, bool repeats, Block block);
    friend class NSRunLoop;
    // The run loop's firing: runs the block and moves the fire date on.
    void fireAt(double now);

    double interval;
    bool repeats;
    Block block;
    double nextFire = 0;
    bool valid = true;
    bool firing = false;
};

} // namespace platform
