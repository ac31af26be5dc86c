#include "toolkit_multiwindow/LightweightSemaphore.h"

#include "support/PollUntil.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace lightweight_semaphore_test {

namespace {

using halvo::test::pollUntil;

TEST(LightweightSemaphore, SignalWithoutWaiterLeavesAUnit) {
    LightweightSemaphore semaphore;
    EXPECT_FALSE(semaphore.tryWait());
    semaphore.signal(1);
    EXPECT_EQ(semaphore.currentCount(), 1);
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_EQ(semaphore.currentCount(), 0);
}

TEST(LightweightSemaphore, WaitTakesAnAvailableUnitWithoutBlocking) {
    LightweightSemaphore semaphore;
    semaphore.signal(2);
    semaphore.wait();
    semaphore.wait();
    EXPECT_EQ(semaphore.currentCount(), 0);
    EXPECT_FALSE(semaphore.tryWait());
}

// Blocked waiters show as a negative count; signal(n) wakes min(n, waiters) of them and leaves the
// rest of the units in the count.
TEST(LightweightSemaphore, SignalWakesAsManyBlockedWaitersAsItHasUnits) {
    const struct {
        int waiters;
        int units;
    } cases[] = {{2, 3}, {3, 2}, {1, 1}, {2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.waiters << " waiters, signal(" << c.units << ")");
        LightweightSemaphore semaphore;
        std::atomic<int> woken{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < c.waiters; ++i)
            threads.emplace_back([&] {
                semaphore.wait();
                ++woken;
            });
        ASSERT_TRUE(pollUntil([&] { return semaphore.currentCount() == -c.waiters; }));
        EXPECT_EQ(woken.load(), 0);

        semaphore.signal(c.units);
        const int expectedWoken = std::min(c.waiters, c.units);
        ASSERT_TRUE(pollUntil([&] { return woken.load() == expectedWoken; }));
        EXPECT_EQ(semaphore.currentCount(), c.units - c.waiters);

        if (c.waiters > c.units)
            semaphore.signal(c.waiters - c.units);
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(woken.load(), c.waiters);
        EXPECT_EQ(semaphore.currentCount(), std::max(0, c.units - c.waiters));
    }
}

} // namespace

} // namespace lightweight_semaphore_test
