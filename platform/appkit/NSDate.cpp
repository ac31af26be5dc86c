#include "platform/appkit/NSDate.h"

#include "platform/appkit/Clock.h"

namespace platform {

NSDate NSDate::date() {
    return NSDate(Clock::current().now());
}

NSDate NSDate::dateWithTimeIntervalSinceNow(double seconds) {
    return NSDate(Clock::current().now() + seconds);
}

double NSDate::timeIntervalSinceReferenceDateNow() {
    return Clock::current().now();
}

} // namespace platform
