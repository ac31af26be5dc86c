// The convolution workers' scheduling: real-time just below the thread that starts the engine,
// one step lower per doubling of the partition, and the fallback where real-time scheduling is
// refused (in a child process that gives up its right to it), logged once.

#include "dsp/WorkerScheduling.h"
#include "ConvolutionReference.h"
#include "dsp/CPUConvolver.h"
#include "dsp/ConvolutionEngine.h"
#include "dsp/PartitionSegment.h"
#include "support/CapturedLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace worker_scheduling_test {

namespace {

using halvo::dsp::CPUConvolver;
using halvo::dsp::WorkerScheduling;

TEST(WorkerScheduling, PrioritiesFollowTheStartingThread) {
    const struct {
        int policy, priority, sizeShift, expectedPolicy, expected;
    } cases[] = {
        // Just below a real-time caller, one step per doubling.
        {SCHED_FIFO, 70, -1, SCHED_FIFO, 69},
        {SCHED_FIFO, 70, -2, SCHED_FIFO, 68},
        {SCHED_FIFO, 70, -7, SCHED_FIFO, 63},
        {SCHED_RR, 50, -1, SCHED_FIFO, 49},
        // A caller that is not real-time: the normal policy, never above it.
        {SCHED_OTHER, 0, -1, SCHED_OTHER, 0},
        {SCHED_OTHER, 0, -7, SCHED_OTHER, 0},
        // Never below the policy's minimum, never above the caller's level.
        {SCHED_FIFO, 70, -80, SCHED_FIFO, 1},
        {SCHED_FIFO, 1, -1, SCHED_FIFO, 1},
        {SCHED_FIFO, 70, 0, SCHED_FIFO, 69},
    };
    for (const auto& c : cases) {
        const WorkerScheduling scheduling = WorkerScheduling::below(c.policy, c.priority);
        EXPECT_EQ(scheduling.getPolicy(), c.expectedPolicy);
        EXPECT_EQ(scheduling.priorityFor(c.sizeShift), c.expected)
            << "policy " << c.policy << ", priority " << c.priority << ", shift " << c.sizeShift;
    }
}

struct WorkerPolicy {
    int policy;
    int priority;
    int sizeShift;
};

// Sets up a 1 x 1 back end with workers on its segments of 4096 and 8192 samples (the audio thread
// runs the smaller ones) and reads each worker's scheduling from the kernel.
std::vector<WorkerPolicy> startAndInspect(CPUConvolver& convolver) {
    std::vector<WorkerPolicy> found;
    if (convolver.init(1, 1, 64) != 0)
        return found;
    halvo::test::ImpulseSet impulses = halvo::test::makeImpulses(1, 1, 24000, 31);
    float* pair = impulses[0][0].data();
    float** row = &pair;
    if (convolver.setImpulses(&row, 24000) != 0)
        return found;
    const halvo::dsp::ConvolutionEngine& engine = *convolver.getEngine();
    for (int i = 0; i < engine.getSegmentCount(); ++i) {
        const long id = engine.getSegment(i).getWorkerThreadId();
        if (id == 0)
            continue;
        sched_param parameters{};
        sched_getparam(static_cast<pid_t>(id), &parameters);
        found.push_back({sched_getscheduler(static_cast<pid_t>(id)), parameters.sched_priority,
                         engine.getSegment(i).getSizeShift()});
    }
    return found;
}

TEST(WorkerScheduling, WorkersRunJustBelowARealtimeStartingThread) {
    std::vector<WorkerPolicy> workers;
    bool permitted = true;
    std::thread([&] {
        sched_param parameters{};
        parameters.sched_priority = 60;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) != 0) {
            permitted = false;
            return;
        }
        CPUConvolver convolver;
        workers = startAndInspect(convolver);
    }).join();
    if (!permitted)
        GTEST_SKIP() << "no real-time scheduling for this process";
    ASSERT_EQ(workers.size(), 2u);
    for (const WorkerPolicy& worker : workers) {
        EXPECT_EQ(worker.policy, SCHED_FIFO);
        EXPECT_EQ(worker.priority, 60 + worker.sizeShift) << "shift " << worker.sizeShift;
    }
}

// Sets the real-time limit, then gives up the capability that lets a root process ignore it.
bool dropRealtimeRight(rlim_t realtimeLimit) {
    const rlimit limit{realtimeLimit, realtimeLimit};
    if (setrlimit(RLIMIT_RTPRIO, &limit) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned bit = 1u << (CAP_SYS_NICE % 32);
    data[CAP_SYS_NICE / 32].effective &= ~bit;
    data[CAP_SYS_NICE / 32].permitted &= ~bit;
    data[CAP_SYS_NICE / 32].inheritable &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

struct StartedWorker {
    int policy = -1;
    int priority = -1;
};

void* recordScheduling(void* argument) {
    auto* worker = static_cast<StartedWorker*>(argument);
    sched_param parameters{};
    worker->policy = sched_getscheduler(0);
    sched_getparam(0, &parameters);
    worker->priority = parameters.sched_priority;
    return nullptr;
}

// In the child, without the right: workers asked for just below a real-time audio thread start at
// the fallback, twice, and a worker moving itself there lands on it too, with one log line for all;
// an engine started from this (normal) thread convolves correctly with normal workers. Exit code 0
// when all holds.
[[noreturn]] void refusedChild(rlim_t realtimeLimit, int expectedPolicy) {
    if (!dropRealtimeRight(realtimeLimit))
        std::_Exit(10);
    halvo::test::CapturedLog log;
    for (int round = 0; round < 2; ++round) {
        StartedWorker worker;
        pthread_t thread{};
        if (!WorkerScheduling::below(SCHED_FIFO, 60)
                 .startJoinable(-1, 1 << 16, &recordScheduling, &worker, thread))
            std::_Exit(11);
        pthread_join(thread, nullptr);
        if (worker.policy != expectedPolicy)
            std::_Exit(12);
        if (expectedPolicy == SCHED_FIFO && worker.priority > static_cast<int>(realtimeLimit))
            std::_Exit(13);
    }
    // A running worker that moves itself below the audio thread gets the same fallback.
    StartedWorker moved;
    std::thread([&] {
        WorkerScheduling::below(SCHED_FIFO, 60).applyToCurrentThread(-1);
        recordScheduling(&moved);
    }).join();
    if (moved.policy != expectedPolicy ||
        (expectedPolicy == SCHED_FIFO && moved.priority > static_cast<int>(realtimeLimit)))
        std::_Exit(18);
    CPUConvolver convolver;
    const std::vector<WorkerPolicy> workers = startAndInspect(convolver);
    if (workers.size() != 2u || !convolver.isReady())
        std::_Exit(14);
    for (const WorkerPolicy& worker : workers)
        if (worker.policy != SCHED_OTHER)
            std::_Exit(15);
    std::vector<float> in(64, 0.0f), out(64, 1.0f);
    in[0] = 1.0f;
    float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    if (convolver.process(inputs, outputs, 64) != 0 || out[0] == 0.0f)
        std::_Exit(16);
    std::_Exit(log.warnings().size() == 1 ? 0 : 17);
}

TEST(WorkerScheduling, RefusedRealtimeFallsBackToTheBestAllowedAndLogsOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No real-time priority at all: the normal policy.
    EXPECT_EXIT(refusedChild(0, SCHED_OTHER), testing::ExitedWithCode(0), "");
    // A limit of 5: real time, capped there. Raising the hard limit needs a right this process may
    // lack, so the case runs only where the limit allows it already.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_max >= 5) {
        EXPECT_EXIT(refusedChild(5, SCHED_FIFO), testing::ExitedWithCode(0), "");
    }
}

} // namespace

} // namespace worker_scheduling_test
