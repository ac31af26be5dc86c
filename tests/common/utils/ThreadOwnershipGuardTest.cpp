// The owner-thread guard: one thread may be inside (also nested), threads may take turns, and a
// second thread entering while the first is inside, or an owner word trampled while inside, ends
// the process with the check's text, file and line.

#include "common/utils/halvo_debug.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>

namespace thread_ownership_guard_test {

namespace {

using halvo::utils::ThreadId;
using halvo::utils::ThreadOwnershipGuard;

TEST(ThreadOwnershipGuard, SameThreadMayEnterAgain) {
    std::atomic<ThreadId> owner{0};
    std::atomic<std::int32_t> entries{0};
    {
        const ThreadOwnershipGuard outer(owner, entries);
        EXPECT_EQ(owner.load(), halvo::utils::currentThreadId());
        {
            const ThreadOwnershipGuard inner(owner, entries);
            EXPECT_EQ(entries.load(), 2);
        }
        EXPECT_EQ(owner.load(), halvo::utils::currentThreadId());
        EXPECT_EQ(entries.load(), 1);
    }
    EXPECT_EQ(owner.load(), 0u);
    EXPECT_EQ(entries.load(), 0);
}

TEST(ThreadOwnershipGuard, ThreadsTakeTurns) {
    std::atomic<ThreadId> owner{0};
    std::atomic<std::int32_t> entries{0};
    for (int round = 0; round < 3; ++round) {
        std::thread([&] { const ThreadOwnershipGuard guard(owner, entries); }).join();
        const ThreadOwnershipGuard guard(owner, entries);
    }
    EXPECT_EQ(owner.load(), 0u);
}

TEST(ThreadOwnershipGuardDeathTest, SecondThreadInsideEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::atomic<ThreadId> owner{0};
            std::atomic<std::int32_t> entries{0};
            const ThreadOwnershipGuard guard(owner, entries);
            std::thread([&] { const ThreadOwnershipGuard intruder(owner, entries); }).join();
        },
        "Assertion `expected == _selfId` failed in .*halvo_debug\\.h line 31");
}

TEST(ThreadOwnershipGuardDeathTest, TrampledOwnerWordEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::atomic<ThreadId> owner{0};
            std::atomic<std::int32_t> entries{0};
            const ThreadOwnershipGuard guard(owner, entries);
            owner.store(halvo::utils::currentThreadId() + 1);
        },
        "Assertion `false` failed in .*halvo_debug\\.h line 38");
}

} // namespace

} // namespace thread_ownership_guard_test
