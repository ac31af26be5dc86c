// The audio thread's recorded scheduling and the convolution workers that follow it: real-time
// just below a real-time audio thread, the normal policy below any other and while it is unknown,
// whatever thread starts the engine; workers already running move after their next job.

#include "dsp/AudioThreadScheduling.h"
#include "ConvolutionReference.h"
#include "dsp/CPUConvolver.h"
#include "support/PollUntil.h"
#include "support/WorkerPolicies.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace audio_thread_scheduling_test {

namespace {

using halvo::dsp::AudioThreadScheduling;
using halvo::dsp::CPUConvolver;
using halvo::test::workerPolicies;
using halvo::test::workersRunBelow;

// Runs body on a new thread at SCHED_FIFO priority; false when the process may not.
template <typename Body> bool onRealtimeThread(int priority, Body&& body) {
    bool permitted = false;
    std::thread([&] {
        sched_param parameters{};
        parameters.sched_priority = priority;
        permitted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
        if (permitted)
            body();
    }).join();
    return permitted;
}

// Loads a 1 x 1 convolver on this thread, with workers on its segments of 4096 and 8192 samples (the
// audio thread runs the smaller ones).
void loadWithWorkers(CPUConvolver& convolver) {
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    halvo::test::ImpulseSet impulses = halvo::test::makeImpulses(1, 1, 24000, 31);
    float* pair = impulses[0][0].data();
    float** row = &pair;
    ASSERT_EQ(convolver.setImpulses(&row, 24000), 0);
}

TEST(AudioThreadScheduling, WorkersRunBelowTheRecordedThreadOnlyWhenItIsRealtime) {
    const struct {
        int policy, priority, expectedPolicy, expectedTop;
    } cases[] = {
        {SCHED_FIFO, 80, SCHED_FIFO, 79}, {SCHED_RR, 50, SCHED_FIFO, 49},   {SCHED_FIFO, 1, SCHED_FIFO, 1},
        {SCHED_OTHER, 0, SCHED_OTHER, 0}, {SCHED_BATCH, 0, SCHED_OTHER, 0}, {SCHED_IDLE, 0, SCHED_OTHER, 0},
    };
    AudioThreadScheduling unknown;
    EXPECT_EQ(unknown.getStamp(), 0u);
    EXPECT_EQ(AudioThreadScheduling::workersFor(unknown.getStamp()).getPolicy(), SCHED_OTHER);
    for (const auto& c : cases) {
        AudioThreadScheduling audio;
        audio.record(c.policy, c.priority);
        const std::uint32_t stamp = audio.getStamp();
        EXPECT_NE(stamp, 0u);
        const auto workers = AudioThreadScheduling::workersFor(stamp);
        EXPECT_EQ(workers.getPolicy(), c.expectedPolicy)
            << "policy " << c.policy << ", priority " << c.priority;
        if (c.expectedPolicy == SCHED_FIFO) {
            EXPECT_EQ(workers.priorityFor(-1), c.expectedTop) << "priority " << c.priority;
        }
        // A change shows in the stamp, the same record does not.
        audio.record(c.policy, c.priority);
        EXPECT_EQ(audio.getStamp(), stamp);
        audio.record(c.policy, c.priority + 1);
        EXPECT_NE(audio.getStamp(), stamp);
    }
}

TEST(AudioThreadScheduling, ObservingRecordsTheCallingThread) {
    AudioThreadScheduling audio;
    int policyAfterRecheck = -1;
    int priorityAfterRecheck = -1;
    const bool permitted = onRealtimeThread(45, [&] {
        audio.observeCallingThread();
        const auto first = AudioThreadScheduling::workersFor(audio.getStamp());
        EXPECT_EQ(first.getPolicy(), SCHED_FIFO);
        EXPECT_EQ(first.priorityFor(-1), 44);
        // The host raises its thread later: seen within kRecheckBlocks blocks.
        sched_param parameters{};
        parameters.sched_priority = 70;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
        for (int block = 0; block < AudioThreadScheduling::kRecheckBlocks; ++block)
            audio.observeCallingThread();
        const auto raised = AudioThreadScheduling::workersFor(audio.getStamp());
        policyAfterRecheck = raised.getPolicy();
        priorityAfterRecheck = raised.priorityFor(-1);
    });
    if (!permitted)
        GTEST_SKIP() << "no real-time scheduling for this process";
    EXPECT_EQ(policyAfterRecheck, SCHED_FIFO);
    EXPECT_EQ(priorityAfterRecheck, 69);
    // Another thread, not real-time, after a new set-up: taken at its first block.
    audio.recheck();
    std::thread([&] { audio.observeCallingThread(); }).join();
    EXPECT_EQ(AudioThreadScheduling::workersFor(audio.getStamp()).getPolicy(), SCHED_OTHER);
}

// A back end that follows an injected record, started from a real-time thread: its workers ignore
// the starting thread, start below the record, and follow each change after their next job.
TEST(AudioThreadScheduling, WorkersFollowTheRecordNotTheStartingThread) {
    AudioThreadScheduling audio;
    std::vector<int> failedSteps;
    const bool permitted = onRealtimeThread(60, [&] {
        CPUConvolver convolver(0, &audio);
        ASSERT_EQ(convolver.init(1, 1, 64), 0);
        halvo::test::ImpulseSet impulses = halvo::test::makeImpulses(1, 1, 24000, 31);
        float* pair = impulses[0][0].data();
        float** row = &pair;
        ASSERT_EQ(convolver.setImpulses(&row, 24000), 0);
        const halvo::dsp::ConvolutionEngine& engine = *convolver.getEngine();
        // Started before any audio block: the normal policy, although the starting thread is
        // real-time.
        EXPECT_TRUE(workersRunBelow(workerPolicies(engine), 0));
        EXPECT_EQ(workerPolicies(engine).size(), 2u); // 4096 and 8192

        std::vector<float> in(64, 0.0f), out(64);
        float* inputs[] = {in.data()};
        float* outputs[] = {out.data()};
        const struct {
            int policy, priority, expected;
        } steps[] = {{SCHED_FIFO, 70, 70}, {SCHED_OTHER, 0, 0}, {SCHED_RR, 50, 50}, {SCHED_BATCH, 0, 0}};
        for (std::size_t s = 0; s < std::size(steps); ++s) {
            audio.record(steps[s].policy, steps[s].priority);
            // The largest partition's worker gets a job every 8192 samples.
            const bool followed = halvo::test::pollUntil([&] {
                for (int block = 0; block < 16; ++block)
                    convolver.process(inputs, outputs, 64);
                return workersRunBelow(workerPolicies(engine), steps[s].expected);
            });
            if (!followed)
                failedSteps.push_back(static_cast<int>(s));
        }
        // New workers start where the record stands, before any job.
        audio.record(SCHED_FIFO, 40);
        ASSERT_EQ(convolver.setImpulses(&row, 24000), 0);
        EXPECT_TRUE(workersRunBelow(workerPolicies(engine), 40));
    });
    if (!permitted)
        GTEST_SKIP() << "no real-time scheduling for this process";
    EXPECT_TRUE(failedSteps.empty()) << "first failed step " << failedSteps.front();
}

// Every worker's niceness, read from the kernel.
std::vector<int> workerNiceness(const halvo::dsp::ConvolutionEngine& engine) {
    std::vector<int> found;
    for (int i = 0; i < engine.getSegmentCount(); ++i)
        if (const long id = engine.getSegment(i).getWorkerThreadId(); id != 0)
            found.push_back(getpriority(PRIO_PROCESS, static_cast<id_t>(id)));
    return found;
}

// A normal-priority audio thread: workers take the lowest niceness the process may have
// (20 - RLIMIT_NICE; where the limit is 0, where they start), but never a better one than the audio
// thread's, also when the thread that starts the engine runs better than the audio thread.
TEST(AudioThreadScheduling, NormalPolicyWorkersNeverRunNicerThanTheAudioThread) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &saved), 0);
    rlimit allowed = saved;
    allowed.rlim_cur = std::min<rlim_t>(39, saved.rlim_max); // a common audio-group limit: -19
    ASSERT_EQ(setrlimit(RLIMIT_NICE, &allowed), 0);
    const int lowest = 20 - static_cast<int>(allowed.rlim_cur);
    const auto expected = [lowest](int audio, int current) { return std::max(audio, std::min(current, lowest)); };
    const struct {
        int audio, starter, later;
    } cases[] = {{0, -10, 5}, {-5, 0, 0}, {5, -19, -3}};
    bool permitted = true;
    for (const auto& c : cases) {
        AudioThreadScheduling audio;
        std::thread([&] {
            permitted = permitted && setpriority(PRIO_PROCESS, 0, c.audio) == 0;
            audio.observeCallingThread();
        }).join();
        std::thread([&] {
            permitted = permitted && setpriority(PRIO_PROCESS, 0, c.starter) == 0;
            if (!permitted)
                return;
            CPUConvolver convolver(0, &audio);
            ASSERT_NO_FATAL_FAILURE(loadWithWorkers(convolver));
            const halvo::dsp::ConvolutionEngine& engine = *convolver.getEngine();
            const int first = expected(c.audio, c.starter);
            ASSERT_FALSE(workerNiceness(engine).empty());
            EXPECT_EQ(workerNiceness(engine), std::vector<int>(workerNiceness(engine).size(), first))
                << "audio thread at " << c.audio << ", engine started at " << c.starter;
            // Running workers follow a change after their next job.
            audio.record(SCHED_OTHER, 0, c.later);
            const int then = expected(c.later, first);
            std::vector<float> in(64, 0.0f), out(64);
            float* inputs[] = {in.data()};
            float* outputs[] = {out.data()};
            const bool followed = halvo::test::pollUntil([&] {
                for (int block = 0; block < 16; ++block)
                    convolver.process(inputs, outputs, 64);
                const auto niceness = workerNiceness(engine);
                return niceness == std::vector<int>(niceness.size(), then);
            });
            EXPECT_TRUE(followed) << "audio thread moved to " << c.later << ", workers at "
                                  << workerNiceness(engine).front() << ", not " << then;
        }).join();
    }
    setrlimit(RLIMIT_NICE, &saved);
    if (!permitted)
        GTEST_SKIP() << "this process may not set its threads' niceness";
}

} // namespace

} // namespace audio_thread_scheduling_test
