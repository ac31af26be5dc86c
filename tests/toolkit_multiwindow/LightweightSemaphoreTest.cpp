#include "toolkit_multiwindow/LightweightSemaphore.h"

#include <gtest/gtest.h>

namespace {

TEST(LightweightSemaphore, SignalWithoutWaiterLeavesAUnit) {
    LightweightSemaphore semaphore;
    EXPECT_FALSE(semaphore.tryWait());
    semaphore.signal(1);
    EXPECT_EQ(semaphore.currentCount(), 1);
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_EQ(semaphore.currentCount(), 0);
}

} // namespace
