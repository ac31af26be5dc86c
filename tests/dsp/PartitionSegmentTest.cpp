// One segment's worker on its own: a stop asked for right after the start, before the worker has
// come up, still ends it, and it says nothing on the process's output (a plug-in writes only to its
// log file).

#include "dsp/PartitionSegment.h"
#include "dsp/WorkerScheduling.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sched.h>
#include <string>
#include <thread>

namespace partition_segment_test {

namespace {

using halvo::dsp::PartitionSegment;
using halvo::dsp::WorkerScheduling;

// Only a hang guard: a worker that missed its stop would wait for jobs forever.
constexpr auto kHangGuard = std::chrono::seconds(10);
constexpr int kRounds = 40;

bool waitForNoWorker(const PartitionSegment& segment) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (segment.getState() != PartitionSegment::NoWorker) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(PartitionSegment, AStopRightAfterTheStartEndsTheWorkerQuietly) {
    const WorkerScheduling scheduling = WorkerScheduling::below(SCHED_OTHER, 0);
    const float* histories[1] = {nullptr};
    float* outputs[1] = {nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int ended = 0;
    for (int round = 0; round < kRounds; ++round) {
        PartitionSegment segment;
        segment.configure(-1, 0, 1, 128);
        segment.reset(512, 64, histories, outputs, PartitionSegment::Runner::Worker);
        ASSERT_TRUE(segment.startThread(scheduling));
        // No job was handed over: the worker has nothing to do but end.
        segment.requestStop();
        if (!waitForNoWorker(segment)) {
            // Let the destructor's join return, so that the failure is reported.
            segment.requestStop();
            break;
        }
        ++ended;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ended, kRounds) << "a worker missed the stop asked for right after its start";
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

} // namespace

} // namespace partition_segment_test
