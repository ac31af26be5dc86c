// Reader-writer invariants under contention for both locks: never a reader beside a writer, never
// two writers, and readers always see a complete write. The shared pair is deliberately not atomic
// so that ThreadSanitizer checks the exclusion as well. Write owners of the recursive lock also read
// and write again while they hold it.

#include "toolkit_multiwindow/LightReadWriteLock.h"
#include "toolkit_multiwindow/LightReadWriteLockRecursive.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>
#include <type_traits>
#include <vector>

namespace light_read_write_lock_stress_test {

namespace {

template <typename Lock> class ReadWriteLockStress : public testing::Test {};

using LockTypes = testing::Types<Toolkit::LightReadWriteLock, Toolkit::LightReadWriteLockRecursive>;
TYPED_TEST_SUITE(ReadWriteLockStress, LockTypes);

TYPED_TEST(ReadWriteLockStress, ReadersAndWritersExcludeEachOther) {
    constexpr bool recursive = std::is_same_v<TypeParam, Toolkit::LightReadWriteLockRecursive>;
    constexpr int kReaders = 3;
    constexpr int kWriters = 2;
    constexpr int kReads = 30000;
    constexpr int kWrites = 3000;

    TypeParam lock;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::atomic<int> readersInside{0};
    std::atomic<int> writersInside{0};
    std::atomic<int> violations{0};
    std::atomic<std::uint64_t> writesDone{0};

    auto write = [&] {
        if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0)
            ++violations;
        if (first != second)
            ++violations;
        ++first;
        ++second;
        writesDone.fetch_add(1, std::memory_order_relaxed);
        writersInside.fetch_sub(1);
    };

    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < kReads; ++i) {
                if (i % 2 == 0) {
                    if (!lock.tryLockRead())
                        continue;
                } else {
                    lock.lockRead();
                }
                readersInside.fetch_add(1);
                if (writersInside.load() != 0 || first != second)
                    ++violations;
                readersInside.fetch_sub(1);
                lock.unlockRead();
            }
        });
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < kWrites; ++i) {
                if (i % 3 == 0) {
                    if (!lock.tryLockWrite())
                        continue;
                } else {
                    lock.lockWrite();
                }
                write();
                if constexpr (recursive) {
                    // The owner reads its own write, then writes again, without blocking on itself.
                    lock.lockRead();
                    if (first != second || writersInside.load() != 0)
                        ++violations;
                    lock.unlockRead();
                    lock.lockWrite();
                    write();
                    lock.unlockWrite();
                }
                lock.unlockWrite();
            }
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(first, writesDone.load());
    EXPECT_EQ(second, writesDone.load());
    EXPECT_EQ(lock.currentStatus(), 0u);
}

} // namespace

} // namespace light_read_write_lock_stress_test
