#include "toolkit_multiwindow/Benaphore.h"

#include "support/PollUntil.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace benaphore_test {

namespace {

using halvo::test::pollUntil;

TEST(Benaphore, TryLockOnAHeldLockFailsAndLeavesTheCount) {
    Benaphore lock;
    lock.lock();
    EXPECT_EQ(lock.currentCount(), 1);
    EXPECT_FALSE(lock.tryLock());
    EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.tryLock(); }).get());
    EXPECT_EQ(lock.currentCount(), 1);
    lock.unlock();
    EXPECT_EQ(lock.currentCount(), 0);
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
    EXPECT_EQ(lock.currentCount(), 0);
}

TEST(Benaphore, UnlockHandsTheLockToAWaiter) {
    Benaphore lock;
    lock.lock();
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        lock.lock();
        entered = true;
        lock.unlock();
    });
    ASSERT_TRUE(pollUntil([&] { return lock.currentCount() == 2; }));
    EXPECT_FALSE(entered.load());
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(lock.currentCount(), 0);
}

TEST(Benaphore, WorksWithStandardGuards) {
    Benaphore lock;
    {
        std::unique_lock<Benaphore> held(lock, std::try_to_lock);
        ASSERT_TRUE(held.owns_lock());
        const bool otherOwns = std::async(std::launch::async, [&] {
                                   std::unique_lock<Benaphore> other(lock, std::try_to_lock);
                                   return other.owns_lock();
                               }).get();
        EXPECT_FALSE(otherOwns);
    }
    EXPECT_EQ(lock.currentCount(), 0);
    {
        std::lock_guard<Benaphore> held(lock);
        EXPECT_EQ(lock.currentCount(), 1);
    }
    EXPECT_EQ(lock.currentCount(), 0);
}

} // namespace

} // namespace benaphore_test
