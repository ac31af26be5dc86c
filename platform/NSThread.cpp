#include "platform/NSThread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {
thread_local double currentPriority = 0.5;
}

bool NSThread::isMainThread() {
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

bool NSThread::setThreadPriority(double priority) {
    if (!(priority >= 0.0 && priority <= 1.0))
        return false;
    currentPriority = priority;
    return true;
}

double NSThread::threadPriority() {
    return currentPriority;
}

} // namespace platform
