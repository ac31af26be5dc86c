#include "toolkit_multiwindow/BoundedMpmcQueue.h"

#include "HighPositionQueue.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <stdexcept>

namespace bounded_mpmc_queue_test {

namespace {

using halvo::test::HighPositionQueue;

struct StartCase {
    const char* name;
    std::uint64_t firstPosition;
};

class QueueOfFour : public testing::TestWithParam<StartCase> {};

// Capacity 4 through several laps: full after four, one dequeue frees one slot, first in first out,
// empty gives false. Started below 2^32 (and below 2^64) the laps cross the boundary.
TEST_P(QueueOfFour, FillsDrainsAndKeepsOrderOverManyLaps) {
    HighPositionQueue<std::uint32_t> queue(4, GetParam().firstPosition);
    std::uint32_t nextIn = 0;
    std::uint32_t nextOut = 0;
    std::uint32_t value = 0;

    EXPECT_FALSE(queue.tryDequeue(value));
    for (int lap = 0; lap < 6; ++lap) {
        SCOPED_TRACE(lap);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(queue.tryEnqueue(nextIn++));
        EXPECT_FALSE(queue.tryEnqueue(999u));

        ASSERT_TRUE(queue.tryDequeue(value));
        EXPECT_EQ(value, nextOut++);
        ASSERT_TRUE(queue.tryEnqueue(nextIn++));
        EXPECT_FALSE(queue.tryEnqueue(999u));

        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(queue.tryDequeue(value));
            EXPECT_EQ(value, nextOut++);
        }
        EXPECT_FALSE(queue.tryDequeue(value));
        // A half-full step shifts where the next lap starts within the cells.
        ASSERT_TRUE(queue.tryEnqueue(nextIn++));
        ASSERT_TRUE(queue.tryDequeue(value));
        EXPECT_EQ(value, nextOut++);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BoundedMpmcQueue, QueueOfFour,
    testing::Values(StartCase{"FromZero", 0}, StartCase{"Across32Bits", (std::uint64_t{1} << 32) - 7},
                    StartCase{"Across64Bits", std::numeric_limits<std::uint64_t>::max() - 7}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST(BoundedMpmcQueue, RejectsACapacityThatIsNotAPowerOfTwoOfAtLeastTwo) {
    for (std::size_t capacity : {0u, 1u, 3u, 6u, 100u})
        EXPECT_THROW(BoundedMpmcQueue<int>{capacity}, std::invalid_argument) << capacity;
    for (std::size_t capacity : {2u, 4u, 4096u, 16384u})
        EXPECT_EQ(BoundedMpmcQueue<int>{capacity}.capacity(), capacity);
}

TEST(BoundedMpmcQueue, AFullQueueLeavesAMovedInValueWithItsOwner) {
    BoundedMpmcQueue<std::unique_ptr<int>> queue(2);
    ASSERT_TRUE(queue.tryEnqueue(std::make_unique<int>(1)));
    ASSERT_TRUE(queue.tryEnqueue(std::make_unique<int>(2)));
    auto kept = std::make_unique<int>(3);
    EXPECT_FALSE(queue.tryEnqueue(std::move(kept)));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, 3);

    std::unique_ptr<int> out;
    ASSERT_TRUE(queue.tryDequeue(out));
    EXPECT_EQ(*out, 1);
    ASSERT_TRUE(queue.tryEnqueue(std::move(kept)));
    ASSERT_TRUE(queue.tryDequeue(out));
    EXPECT_EQ(*out, 2);
    ASSERT_TRUE(queue.tryDequeue(out));
    EXPECT_EQ(*out, 3);
    EXPECT_FALSE(queue.tryDequeue(out));
}

} // namespace

} // namespace bounded_mpmc_queue_test
