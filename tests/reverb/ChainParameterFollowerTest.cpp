// The follower's offline contract, made deterministic with a take-up held inside the worker: an
// offline block that brings (or finds) a value not yet taken up returns only once its take-up has
// finished, whatever the worker's pace.

#include "reverb/ChainParameterFollower.h"

#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace halvo::test {
namespace chain_parameter_follower_test {
namespace {

using tarrow::ChainParameterFollower;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// A take-up that reports its entry and then holds the worker until released.
struct HeldTakeUp {
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<bool> finished{false};

    void operator()() {
        entered.store(true);
        while (!released.load())
            std::this_thread::yield();
        finished.store(true);
    }
};

// A real-time block hands a new value to the worker, whose take-up is then held; the next block
// is offline. It must not return before the take-up it waits for has finished.
TEST(ChainParameterFollowerTest, AnOfflineBlockReturnsOnlyAfterItsValueIsTakenUp) {
    HeldTakeUp held;
    ChainParameterFollower follower([&](float, float) { held(); });
    follower.start(2.0f, 1.8f, kRate);

    follower.followBlock(1.0f, 0.9f, kBlock, false, false);
    ASSERT_TRUE(pollUntil([&] { return held.entered.load(); }));

    std::atomic<bool> returned{false};
    bool finishedWhenReturned = false;
    std::thread audio([&] {
        follower.followBlock(1.0f, 0.9f, kBlock, true, false);
        finishedWhenReturned = held.finished.load();
        returned.store(true);
    });
    // Released once the block waits (or, were it wrong, has already played on).
    ASSERT_TRUE(pollUntil([&] { return follower.isBlockWaiting() || returned.load(); }));
    held.released.store(true);
    audio.join();
    EXPECT_TRUE(finishedWhenReturned);
    EXPECT_EQ(follower.getHandOvers(), 1u);
}

} // namespace
} // namespace chain_parameter_follower_test
} // namespace halvo::test
