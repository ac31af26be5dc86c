#include "dsp/WorkerScheduling.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace halvo::dsp {

namespace {

bool isRealtime(int policy) {
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

int tryCreate(int policy, int priority, std::size_t stackSize, void* (*entry)(void*), void* argument,
              pthread_t& thread) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return EAGAIN;
    sched_param parameters{};
    parameters.sched_priority = priority;
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
    pthread_attr_setschedpolicy(&attributes, policy);
    pthread_attr_setschedparam(&attributes, &parameters);
    pthread_attr_setstacksize(&attributes, stackSize);
    const int result = pthread_create(&thread, &attributes, entry, argument);
    pthread_attr_destroy(&attributes);
    return result;
}

// The highest real-time priority an unprivileged process may ask for; 0 when none.
int realtimeLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0)
        return 0;
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 99));
}

void logRefusalOnce(int wanted, int fallback) {
    static std::atomic<bool> logged{false};
    if (logged.exchange(true))
        return;
    if (fallback > 0)
        spdlog::warn("Convolution workers: real-time priority {} refused, running at real-time priority {}",
                     wanted, fallback);
    else
        spdlog::warn("Convolution workers: real-time priority {} refused, running under the normal policy",
                     wanted);
}

} // namespace

WorkerScheduling WorkerScheduling::forCallingThread() noexcept {
    int policy = SCHED_OTHER;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0)
        return below(SCHED_OTHER, 0);
    return below(policy, parameters.sched_priority);
}

WorkerScheduling WorkerScheduling::below(int callerPolicy, int callerPriority) noexcept {
    if (!isRealtime(callerPolicy) || callerPriority <= 0)
        return WorkerScheduling(SCHED_OTHER, 0);
    const int top = std::max(callerPriority - 1, sched_get_priority_min(SCHED_FIFO));
    return WorkerScheduling(SCHED_FIFO, top);
}

int WorkerScheduling::priorityFor(int sizeShift) const noexcept {
    return std::clamp(topPriority + 1 + sizeShift, sched_get_priority_min(policy), topPriority);
}

bool WorkerScheduling::startJoinable(int sizeShift, std::size_t stackSize, void* (*entry)(void*),
                                     void* argument, pthread_t& thread) const {
    const int wanted = priorityFor(sizeShift);
    int result = tryCreate(policy, wanted, stackSize, entry, argument, thread);
    if (result != EPERM)
        return result == 0;
    const int limit = std::min(realtimeLimit(), wanted);
    if (limit > 0) {
        result = tryCreate(policy, limit, stackSize, entry, argument, thread);
        if (result != EPERM) {
            if (result == 0)
                logRefusalOnce(wanted, limit);
            return result == 0;
        }
    }
    logRefusalOnce(wanted, 0);
    return tryCreate(SCHED_OTHER, 0, stackSize, entry, argument, thread) == 0;
}

void WorkerScheduling::applyToCurrentThread(int sizeShift) const noexcept {
    sched_param parameters{};
    if (isRealtime(policy)) {
        const int wanted = priorityFor(sizeShift);
        parameters.sched_priority = wanted;
        if (pthread_setschedparam(pthread_self(), policy, &parameters) == 0)
            return;
        const int limit = std::min(realtimeLimit(), wanted);
        parameters.sched_priority = limit;
        if (limit > 0 && pthread_setschedparam(pthread_self(), policy, &parameters) == 0) {
            logRefusalOnce(wanted, limit);
            return;
        }
        logRefusalOnce(wanted, 0);
        parameters.sched_priority = 0;
    }
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
    settleCurrentThread();
}

void WorkerScheduling::settleCurrentThread() noexcept {
    if (isRealtime(sched_getscheduler(0)))
        return;
    // RLIMIT_NICE allows niceness down to 20 - the limit.
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0)
        return;
    const int best = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && best < current)
        setpriority(PRIO_PROCESS, thread, best);
}

} // namespace halvo::dsp
