// Mutual exclusion of both benaphores under contention, taken through the standard guards as the
// plug-in takes them. The counter is deliberately not atomic: ThreadSanitizer reports any overlap,
// and the holder count catches it in plain builds.

#include "toolkit_multiwindow/Benaphore.h"
#include "toolkit_multiwindow/RecursiveBenaphore.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace benaphore_stress_test {

namespace {

template <typename Lock> class BenaphoreStress : public testing::Test {};

using LockTypes = testing::Types<Benaphore, RecursiveBenaphore>;
TYPED_TEST_SUITE(BenaphoreStress, LockTypes);

TYPED_TEST(BenaphoreStress, OneHolderAtATime) {
    constexpr bool recursive = std::is_same_v<TypeParam, RecursiveBenaphore>;
    constexpr int kThreads = 4;
    constexpr int kIterations = 50000;

    TypeParam lock;
    long counter = 0;
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<long> tryLocksTaken{0};

    auto critical = [&] {
        if (holders.fetch_add(1, std::memory_order_relaxed) != 0)
            ++overlaps;
        ++counter;
        holders.fetch_sub(1, std::memory_order_relaxed);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kIterations; ++i) {
                if (i % 4 == 3) {
                    std::unique_lock<TypeParam> guard(lock, std::try_to_lock);
                    if (guard.owns_lock()) {
                        critical();
                        ++tryLocksTaken;
                    }
                    continue;
                }
                std::lock_guard<TypeParam> guard(lock);
                critical();
                if constexpr (recursive) {
                    if (i % 2 == 0) {
                        std::lock_guard<TypeParam> nested(lock);
                        std::unique_lock<TypeParam> nestedTry(lock, std::try_to_lock);
                        if (!nestedTry.owns_lock())
                            ++overlaps;
                        critical();
                    }
                }
            }
        });
    for (auto& thread : threads)
        thread.join();

    const long locked = kThreads * (kIterations - kIterations / 4);
    const long nested = recursive ? kThreads * (kIterations / 2) : 0;
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, locked + nested + tryLocksTaken.load());
    EXPECT_EQ(lock.currentCount(), 0);
}

} // namespace

} // namespace benaphore_stress_test
