#include "platform/appkit/NSRunLoop.h"
#include "platform/DispatchQueue.h"
#include "platform/appkit/ManualClock.h"
#include "platform/appkit/NSDate.h"
#include "platform/appkit/NSTimer.h"
#include "platform/appkit/RunLoopHost.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace ns_run_loop_test {

namespace {

using platform::ManualClock;
using platform::NSRunLoop;
using platform::NSTimer;

struct RunLoopFixture : testing::Test {
    ManualClock clock{5000.0};
    NSRunLoop& loop = NSRunLoop::mainRunLoop();
    void TearDown() override {
        loop.runUntilIdle();
        platform::drainMainQueue();
    }
};

TEST_F(RunLoopFixture, RepeatingTimerFiresOncePerDueTurnAndSkipsMissedFirings) {
    int fired = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.010, true, [&](NSTimer*) { ++fired; });
    const struct {
        double advance;
        int expectedTotal;
    } steps[] = {
        {0.005, 0},                         // not due yet
        {0.005, 1},                         // exactly due
        {0.009, 1}, {0.001, 2}, {0.100, 3}, // far behind: one firing, the missed ones are skipped
        {0.005, 3}, {0.005, 4},             // the schedule restarted at the late firing
    };
    for (const auto& step : steps) {
        clock.advance(step.advance);
        loop.runUntilIdle();
        EXPECT_EQ(fired, step.expectedTotal) << "after advancing " << step.advance;
    }
    timer->invalidate();
    clock.advance(1.0);
    loop.runUntilIdle();
    EXPECT_EQ(fired, 4);
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST_F(RunLoopFixture, OneShotTimerFiresOnceAndIsInvalidated) {
    int fired = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.5, false, [&](NSTimer*) { ++fired; });
    clock.advance(1.0);
    loop.runUntilIdle();
    clock.advance(1.0);
    loop.runUntilIdle();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopFixture, TimerNeverFiresInsideItsOwnCallback) {
    int depth = 0, maxDepth = 0, fired = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.01, true, [&](NSTimer*) {
        ++fired;
        maxDepth = std::max(maxDepth, ++depth);
        // A nested turn while the block runs, with the timer due again.
        clock.advance(0.05);
        loop.runUntilIdle();
        --depth;
    });
    clock.advance(0.01);
    loop.runOnce();
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(fired, 1);
    timer->invalidate();
}

TEST_F(RunLoopFixture, TimerInvalidatedInsideItsCallbackStaysAliveUntilItReturns) {
    int fired = 0;
    platform::Ref<NSTimer> timer = NSTimer::scheduledTimerWithTimeInterval(0.01, true, [&](NSTimer* self) {
        ++fired;
        timer.reset();
        self->invalidate();
        EXPECT_GT(self->timeInterval(), 0.0); // still a live object
    });
    clock.advance(0.02);
    loop.runUntilIdle();
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopFixture, EveryTurnDrainsTheMainDispatchQueue) {
    std::vector<int> order;
    dispatch_async(dispatch_get_main_queue(), [&] {
        order.push_back(1);
        dispatch_async(dispatch_get_main_queue(), [&] { order.push_back(3); });
    });
    dispatch_async(dispatch_get_main_queue(), [&] { order.push_back(2); });
    EXPECT_TRUE(loop.runOnce());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    loop.runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunLoopFixture, DescriptorSourceRunsWhenReadable) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int calls = 0;
    const int token = loop.addDescriptorSource(fds[0], [&](int fd) {
        char byte;
        EXPECT_EQ(read(fd, &byte, 1), 1);
        ++calls;
    });
    loop.runUntilIdle();
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    loop.runUntilIdle();
    EXPECT_EQ(calls, 1);
    loop.removeDescriptorSource(token);
    ASSERT_EQ(write(fds[1], "y", 1), 1);
    loop.runUntilIdle();
    EXPECT_EQ(calls, 1);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(RunLoopFixture, NSDateReadsTheInstalledClock) {
    EXPECT_DOUBLE_EQ(platform::NSDate::timeIntervalSinceReferenceDateNow(), 5000.0);
    clock.advance(2.5);
    EXPECT_DOUBLE_EQ(platform::NSDate::date().timeIntervalSinceReferenceDate(), 5002.5);
}

struct RecordingHost final : platform::RunLoopHost {
    std::vector<int> descriptors;
    int timerPeriod = 0;
    void registerDescriptor(int fd) override { descriptors.push_back(fd); }
    void unregisterDescriptor(int fd) override { std::erase(descriptors, fd); }
    void registerTimer(int ms) override { timerPeriod = ms; }
    void unregisterTimer() override { timerPeriod = 0; }
};

TEST_F(RunLoopFixture, HostDrivesDescriptorsTimersAndQueue) {
    RecordingHost host;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int reads = 0, ticks = 0, blocks = 0;
    const int token = loop.addDescriptorSource(fds[0], [&](int fd) {
        char byte;
        EXPECT_EQ(read(fd, &byte, 1), 1);
        ++reads;
    });
    loop.attachHost(&host);
    EXPECT_EQ(host.descriptors, std::vector<int>{fds[0]});
    EXPECT_EQ(host.timerPeriod, 16) << "the queue needs a period even without timers";
    auto timer = NSTimer::scheduledTimerWithTimeInterval(1.0 / 200, true, [&](NSTimer*) { ++ticks; });
    EXPECT_EQ(host.timerPeriod, 5) << "fast enough for the shortest timer";

    ASSERT_EQ(write(fds[1], "x", 1), 1);
    loop.hostDescriptorReady(fds[0]);
    EXPECT_EQ(reads, 1);
    dispatch_async(dispatch_get_main_queue(), [&] { ++blocks; });
    clock.advance(0.005);
    loop.hostTimerFired();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(blocks, 1);

    timer->invalidate();
    loop.removeDescriptorSource(token);
    EXPECT_TRUE(host.descriptors.empty());
    loop.detachHost();
    EXPECT_EQ(host.timerPeriod, 0);
    close(fds[0]);
    close(fds[1]);
}

} // namespace

namespace {

TEST(RunLoopOwnLoopTest, BlockingLoopWaitsForTimersAndStops) {
    // The system clock: the loop waits in poll() until the timer is due.
    auto& loop = NSRunLoop::mainRunLoop();
    int fired = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.002, true, [&](NSTimer*) {
        if (++fired == 3)
            loop.stop();
    });
    loop.runUntilDate(platform::NSDate::timeIntervalSinceReferenceDateNow() + 30.0);
    EXPECT_EQ(fired, 3);
    timer->invalidate();
}

} // namespace
} // namespace ns_run_loop_test
