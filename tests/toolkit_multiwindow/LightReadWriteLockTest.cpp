// Behaviour that the plain and the writer-recursive lock share, seen from threads that do not own
// the write side.

#include "toolkit_multiwindow/LightReadWriteLock.h"
#include "toolkit_multiwindow/LightReadWriteLockRecursive.h"
#include "toolkit_multiwindow/ScopedReadLock.h"
#include "toolkit_multiwindow/ScopedWriteLock.h"

#include "support/PollUntil.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace light_read_write_lock_test {

namespace {

using halvo::test::pollUntil;
using Toolkit::LightReadWriteLock;

template <typename Lock> class ReadWriteLock : public testing::Test {
  protected:
    std::uint32_t readers() const { return LightReadWriteLock::readers(lock.currentStatus()); }
    std::uint32_t waitingReaders() const { return LightReadWriteLock::waitingReaders(lock.currentStatus()); }
    std::uint32_t writers() const { return LightReadWriteLock::writers(lock.currentStatus()); }

    template <typename F> static auto onOtherThread(F f) { return std::async(std::launch::async, f).get(); }

    Lock lock;
};

using LockTypes = testing::Types<Toolkit::LightReadWriteLock, Toolkit::LightReadWriteLockRecursive>;
TYPED_TEST_SUITE(ReadWriteLock, LockTypes);

TYPED_TEST(ReadWriteLock, TryLockWriteFailsWhileAnyReaderHolds) {
    auto& lock = this->lock;
    lock.lockRead();
    ASSERT_TRUE(this->onOtherThread([&] { return lock.tryLockRead(); }));
    EXPECT_EQ(this->readers(), 2u);

    EXPECT_FALSE(lock.tryLockWrite());
    EXPECT_FALSE(this->onOtherThread([&] { return lock.tryLockWrite(); }));
    EXPECT_EQ(this->readers(), 2u);
    EXPECT_EQ(this->writers(), 0u);

    lock.unlockRead();
    EXPECT_FALSE(this->onOtherThread([&] { return lock.tryLockWrite(); }));
    lock.unlockRead();
    EXPECT_EQ(lock.currentStatus(), 0u);

    ASSERT_TRUE(lock.tryLockWrite());
    EXPECT_EQ(this->writers(), 1u);
    lock.unlockWrite();
    EXPECT_EQ(lock.currentStatus(), 0u);
}

TYPED_TEST(ReadWriteLock, TryFormsFailWhileAWriterHolds) {
    auto& lock = this->lock;
    lock.lockWrite();
    EXPECT_FALSE(this->onOtherThread([&] { return lock.tryLockRead(); }));
    EXPECT_FALSE(this->onOtherThread([&] { return lock.tryLockWrite(); }));
    EXPECT_EQ(this->writers(), 1u);
    EXPECT_EQ(this->readers(), 0u);
    lock.unlockWrite();
    EXPECT_EQ(lock.currentStatus(), 0u);
}

TYPED_TEST(ReadWriteLock, ReadersQueuedBehindAWriterEnterTogetherBeforeTheNextWriter) {
    auto& lock = this->lock;
    std::mutex orderMutex;
    std::string order;
    auto enter = [&](char who) {
        std::lock_guard<std::mutex> guard(orderMutex);
        order += who;
    };
    std::atomic<int> readersInside{0};
    std::atomic<bool> releaseReaders{false};

    lock.lockWrite();
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            lock.lockRead();
            enter('R');
            ++readersInside;
            while (!releaseReaders.load())
                std::this_thread::yield();
            lock.unlockRead();
        });
    ASSERT_TRUE(pollUntil([&] { return this->waitingReaders() == 3u; }));
    std::thread secondWriter([&] {
        lock.lockWrite();
        enter('W');
        lock.unlockWrite();
    });
    ASSERT_TRUE(pollUntil([&] { return this->writers() == 2u; }));
    EXPECT_EQ(readersInside.load(), 0);

    lock.unlockWrite();
    ASSERT_TRUE(pollUntil([&] { return readersInside.load() == 3; }));
    EXPECT_EQ(this->readers(), 3u);
    EXPECT_EQ(this->waitingReaders(), 0u);
    EXPECT_EQ(this->writers(), 1u);

    releaseReaders = true;
    for (auto& reader : readers)
        reader.join();
    secondWriter.join();
    EXPECT_EQ(order, "RRRW");
    EXPECT_EQ(lock.currentStatus(), 0u);
}

TYPED_TEST(ReadWriteLock, ANewReaderQueuesBehindAWaitingWriter) {
    auto& lock = this->lock;
    std::mutex orderMutex;
    std::string order;
    auto enter = [&](char who) {
        std::lock_guard<std::mutex> guard(orderMutex);
        order += who;
    };

    lock.lockRead();
    std::thread writer([&] {
        lock.lockWrite();
        enter('W');
        lock.unlockWrite();
    });
    ASSERT_TRUE(pollUntil([&] { return this->writers() == 1u; }));
    std::thread reader([&] {
        lock.lockRead();
        enter('R');
        lock.unlockRead();
    });
    ASSERT_TRUE(pollUntil([&] { return this->waitingReaders() == 1u; }));
    EXPECT_EQ(this->readers(), 1u);

    lock.unlockRead();
    writer.join();
    reader.join();
    EXPECT_EQ(order, "WR");
    EXPECT_EQ(lock.currentStatus(), 0u);
}

TYPED_TEST(ReadWriteLock, ScopedGuardsReleaseAtScopeEnd) {
    auto& lock = this->lock;
    {
        Toolkit::ScopedReadLock read(lock);
        EXPECT_TRUE(read.ownsLock());
        Toolkit::ScopedReadLock secondRead(lock, std::try_to_lock);
        EXPECT_TRUE(secondRead.ownsLock());
        Toolkit::ScopedWriteLock write(lock, std::try_to_lock);
        EXPECT_FALSE(write.ownsLock());
        EXPECT_EQ(this->readers(), 2u);
    }
    EXPECT_EQ(lock.currentStatus(), 0u);
    {
        Toolkit::ScopedWriteLock write(lock);
        EXPECT_TRUE(write.ownsLock());
        EXPECT_FALSE(this->onOtherThread([&] {
            Toolkit::ScopedReadLock read(lock, std::try_to_lock);
            return read.ownsLock();
        }));
    }
    EXPECT_EQ(lock.currentStatus(), 0u);
}

} // namespace

} // namespace light_read_write_lock_test
