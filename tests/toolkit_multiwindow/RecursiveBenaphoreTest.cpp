#include "toolkit_multiwindow/RecursiveBenaphore.h"

#include "support/PollUntil.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace recursive_benaphore_test {

namespace {

using halvo::test::pollUntil;

bool tryLockOnOtherThread(RecursiveBenaphore& lock) {
    return std::async(std::launch::async,
                      [&] {
                          const bool taken = lock.tryLock();
                          if (taken)
                              lock.unlock();
                          return taken;
                      })
        .get();
}

TEST(RecursiveBenaphore, IsFreeAgainAfterAsManyUnlocksAsLocks) {
    RecursiveBenaphore lock;
    lock.lock();
    lock.lock();
    EXPECT_TRUE(lock.tryLock());
    EXPECT_EQ(lock.currentCount(), 3);

    lock.unlock();
    lock.unlock();
    EXPECT_EQ(lock.currentCount(), 1);
    EXPECT_FALSE(tryLockOnOtherThread(lock));
    EXPECT_EQ(lock.currentCount(), 1);

    lock.unlock();
    EXPECT_EQ(lock.currentCount(), 0);
    EXPECT_TRUE(tryLockOnOtherThread(lock));
    EXPECT_EQ(lock.currentCount(), 0);
}

TEST(RecursiveBenaphore, TryLockByAnotherThreadFailsWithoutWaiting) {
    RecursiveBenaphore lock;
    ASSERT_TRUE(lock.tryLock());
    // Returns while this thread still holds the lock, so it cannot have waited for it.
    EXPECT_FALSE(tryLockOnOtherThread(lock));
    EXPECT_EQ(lock.currentCount(), 1);
    lock.unlock();
}

TEST(RecursiveBenaphore, TheWokenWaiterBecomesTheOwner) {
    RecursiveBenaphore lock;
    lock.lock();
    lock.lock();
    std::atomic<bool> entered{false};
    std::atomic<bool> reentered{false};
    std::thread waiter([&] {
        lock.lock();
        entered = true;
        reentered = lock.tryLock();
        lock.unlock();
        lock.unlock();
    });
    ASSERT_TRUE(pollUntil([&] { return lock.currentCount() == 3; }));

    // Still held once: the waiter stays blocked.
    lock.unlock();
    EXPECT_EQ(lock.currentCount(), 2);
    EXPECT_FALSE(entered.load());

    lock.unlock();
    waiter.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(reentered.load());
    EXPECT_EQ(lock.currentCount(), 0);
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

TEST(RecursiveBenaphore, NestsUnderStandardGuards) {
    RecursiveBenaphore lock;
    {
        std::lock_guard<RecursiveBenaphore> outer(lock);
        std::unique_lock<RecursiveBenaphore> inner(lock, std::try_to_lock);
        EXPECT_TRUE(inner.owns_lock());
        EXPECT_EQ(lock.currentCount(), 2);
    }
    EXPECT_EQ(lock.currentCount(), 0);
}

} // namespace

} // namespace recursive_benaphore_test
