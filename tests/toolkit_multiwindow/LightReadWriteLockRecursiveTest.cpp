#include "toolkit_multiwindow/LightReadWriteLockRecursive.h"

#include "support/PollUntil.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace light_read_write_lock_recursive_test {

namespace {

using halvo::test::pollUntil;
using Toolkit::LightReadWriteLock;
using Toolkit::LightReadWriteLockRecursive;

template <typename F> auto onOtherThread(F f) {
    return std::async(std::launch::async, f).get();
}

// The plug-in reaches the lock through the base class's virtual operations.
class RecursiveReadWriteLock : public testing::Test {
  protected:
    LightReadWriteLockRecursive recursive;
    LightReadWriteLock& lock = recursive;
};

TEST_F(RecursiveReadWriteLock, WriteOwnerMayReadAndWriteAgain) {
    lock.lockWrite();
    lock.lockRead();
    EXPECT_TRUE(lock.tryLockRead());
    // The owner's reads are not counted as readers.
    EXPECT_EQ(LightReadWriteLock::readers(lock.currentStatus()), 0u);
    lock.unlockRead();
    lock.unlockRead();

    EXPECT_TRUE(lock.tryLockWrite());
    lock.lockWrite();
    EXPECT_EQ(lock.currentStatus(), LightReadWriteLock::kOneWriter);

    // Three holds of the write side: free only after the third unlock.
    lock.unlockWrite();
    lock.unlockWrite();
    EXPECT_FALSE(onOtherThread([&] { return lock.tryLockRead(); }));
    EXPECT_EQ(lock.currentStatus(), LightReadWriteLock::kOneWriter);
    lock.unlockWrite();
    EXPECT_EQ(lock.currentStatus(), 0u);

    EXPECT_TRUE(onOtherThread([&] {
        const bool taken = lock.tryLockWrite();
        if (taken)
            lock.unlockWrite();
        return taken;
    }));
    EXPECT_EQ(lock.currentStatus(), 0u);
}

TEST_F(RecursiveReadWriteLock, AReaderDoesNotBecomeAWriteOwner) {
    lock.lockRead();
    EXPECT_FALSE(lock.tryLockWrite());
    EXPECT_TRUE(lock.tryLockRead());
    EXPECT_EQ(LightReadWriteLock::readers(lock.currentStatus()), 2u);
    lock.unlockRead();
    lock.unlockRead();
    EXPECT_EQ(lock.currentStatus(), 0u);
}

TEST_F(RecursiveReadWriteLock, OwnershipPassesToTheNextWriter) {
    lock.lockWrite();
    lock.lockWrite();
    std::atomic<bool> entered{false};
    std::atomic<bool> nestedOk{false};
    std::thread writer([&] {
        lock.lockWrite();
        entered = true;
        // The new owner reads and writes again without blocking on itself.
        lock.lockRead();
        const bool nested = lock.tryLockWrite();
        if (nested)
            lock.unlockWrite();
        lock.unlockRead();
        nestedOk = nested;
        lock.unlockWrite();
    });
    ASSERT_TRUE(pollUntil([&] { return LightReadWriteLock::writers(lock.currentStatus()) == 2u; }));
    lock.unlockWrite();
    EXPECT_FALSE(entered.load());
    EXPECT_EQ(LightReadWriteLock::writers(lock.currentStatus()), 2u);

    lock.unlockWrite();
    writer.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(nestedOk.load());
    EXPECT_EQ(lock.currentStatus(), 0u);
    // The previous owner is an ordinary thread again.
    EXPECT_TRUE(lock.tryLockRead());
    EXPECT_EQ(LightReadWriteLock::readers(lock.currentStatus()), 1u);
    lock.unlockRead();
}

} // namespace

} // namespace light_read_write_lock_recursive_test
