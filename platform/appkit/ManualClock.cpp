#include "platform/appkit/ManualClock.h"

namespace platform {

ManualClock::ManualClock(double start) : time(start) {
    Clock::install(this);
}

ManualClock::~ManualClock() {
    Clock::install(nullptr);
}

} // namespace platform
