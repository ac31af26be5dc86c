#include "dsp/WorkerScheduling.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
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

// The niceness the scheduling that started (or last moved) this thread asks for. Plain data: a
// thread-local with a destructor would pin the module.
thread_local int wantedNiceness = WorkerScheduling::kBestNiceness;

struct Start {
    void* (*entry)(void*);
    void* argument;
    int niceness;
};

void* startWith(void* start) {
    const std::unique_ptr<Start> owned(static_cast<Start*>(start));
    wantedNiceness = owned->niceness;
    return owned->entry(owned->argument);
}

// The best niceness RLIMIT_NICE allows: 20 - the limit (20 when it cannot be read: none).
int bestNiceness() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0)
        return 20;
    return 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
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
    errno = 0;
    const int niceness = getpriority(PRIO_PROCESS, 0); // Linux: the calling thread's
    return below(policy, parameters.sched_priority, errno == 0 ? niceness : kKeepNiceness);
}

WorkerScheduling WorkerScheduling::below(int callerPolicy, int callerPriority, int callerNiceness) noexcept {
    if (!isRealtime(callerPolicy) || callerPriority <= 0)
        return WorkerScheduling(SCHED_OTHER, 0, callerNiceness);
    const int top = std::max(callerPriority - 1, sched_get_priority_min(SCHED_FIFO));
    return WorkerScheduling(SCHED_FIFO, top, kBestNiceness);
}

int WorkerScheduling::priorityFor(int sizeShift) const noexcept {
    return std::clamp(topPriority + 1 + sizeShift, sched_get_priority_min(policy), topPriority);
}

bool WorkerScheduling::startJoinable(int sizeShift, std::size_t stackSize, void* (*entry)(void*),
                                     void* argument, pthread_t& thread) const {
    const int wanted = priorityFor(sizeShift);
    // Refused real-time below a real-time thread, the worker takes the best niceness there is.
    auto start = std::make_unique<Start>(Start{entry, argument, isRealtime(policy) ? kBestNiceness : niceness});
    const auto create = [&](int createPolicy, int priority) {
        const int result = tryCreate(createPolicy, priority, stackSize, startWith, start.get(), thread);
        if (result == 0)
            start.release(); // the thread owns it now
        return result;
    };
    int result = create(policy, wanted);
    if (result != EPERM)
        return result == 0;
    const int limit = std::min(realtimeLimit(), wanted);
    if (limit > 0) {
        result = create(policy, limit);
        if (result != EPERM) {
            if (result == 0)
                logRefusalOnce(wanted, limit);
            return result == 0;
        }
    }
    logRefusalOnce(wanted, 0);
    return create(SCHED_OTHER, 0) == 0;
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
    wantedNiceness = isRealtime(policy) ? kBestNiceness : niceness;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
    settleCurrentThread();
}

void WorkerScheduling::settleCurrentThread() noexcept {
    if (isRealtime(sched_getscheduler(0)) || wantedNiceness == kKeepNiceness)
        return;
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno != 0)
        return;
    // As low as the process may go (it may always stay where it is), but never better than the
    // thread the worker serves.
    const int target = std::max(std::min(current, bestNiceness()), wantedNiceness);
    if (target != current)
        setpriority(PRIO_PROCESS, thread, target);
}

} // namespace halvo::dsp
