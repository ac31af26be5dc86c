#include "dsp/AudioThreadScheduling.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>

namespace halvo::dsp {

namespace {

constexpr std::uint32_t kKnown = 1u << 16;
// Niceness -20 to 19, stored from 0 up.
constexpr int kNicenessShift = 17;

} // namespace

void AudioThreadScheduling::observeCallingThread() noexcept {
    const pthread_t self = pthread_self();
    if (--blocksToRecheck > 0 && pthread_equal(self, lastThread) != 0 &&
        !recheckWanted.load(std::memory_order_relaxed))
        return;
    recheckWanted.store(false, std::memory_order_relaxed);
    lastThread = self;
    blocksToRecheck = kRecheckBlocks;
    // Asked of the kernel: the thread library's own call takes the thread's lock and keeps what it
    // read first, so it misses a host that raises its thread behind the library's back.
    sched_param parameters{};
    const int policy = sched_getscheduler(0);
    if (policy < 0 || sched_getparam(0, &parameters) != 0)
        return;
    // Linux keeps a niceness per thread; 0 names the calling one.
    errno = 0;
    const int niceness = getpriority(PRIO_PROCESS, 0);
    if (errno != 0)
        return;
    record(policy & ~SCHED_RESET_ON_FORK, parameters.sched_priority, niceness);
}

void AudioThreadScheduling::record(int policy, int priority, int niceness) noexcept {
    const auto storedNiceness = static_cast<std::uint32_t>(std::clamp(niceness, -20, 19) + 20);
    const std::uint32_t value = kKnown | (storedNiceness << kNicenessShift) |
                                (static_cast<std::uint32_t>(policy & 0xff) << 8) |
                                static_cast<std::uint32_t>(priority & 0xff);
    if (stamp.load(std::memory_order_relaxed) != value)
        stamp.store(value, std::memory_order_release);
}

WorkerScheduling AudioThreadScheduling::workersFor(std::uint32_t value) noexcept {
    if ((value & kKnown) == 0)
        return WorkerScheduling::below(SCHED_OTHER, 0, WorkerScheduling::kKeepNiceness);
    return WorkerScheduling::below(static_cast<int>((value >> 8) & 0xff), static_cast<int>(value & 0xff),
                                   static_cast<int>((value >> kNicenessShift) & 0x3f) - 20);
}

} // namespace halvo::dsp
