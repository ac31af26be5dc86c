// Several producers and consumers on one ring: every value comes out exactly once, each producer's
// values in the order it enqueued them, and the payload is intact when its sequence says so.
// Positions start just below 2^32 so that the boundary is crossed under contention.

#include "HighPositionQueue.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace bounded_mpmc_queue_stress_test {

namespace {

struct Item {
    std::uint32_t producer = 0;
    std::uint32_t sequence = 0;
    std::uint64_t check = 0;
};

std::uint64_t checkOf(std::uint32_t producer, std::uint32_t sequence) {
    return ((std::uint64_t{producer} << 32) | sequence) * 0x9E3779B97F4A7C15ull;
}

struct Case {
    std::size_t capacity;
    int producers;
    int consumers;
    std::uint32_t perProducer;
};

TEST(BoundedMpmcQueueStress, EveryValueOnceAndInProducerOrder) {
    const Case cases[] = {{2, 2, 2, 20000}, {64, 3, 3, 40000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", " << c.producers << " producers, "
                                        << c.consumers << " consumers");
        halvo::test::HighPositionQueue<Item> queue(c.capacity, (std::uint64_t{1} << 32) - 1000);
        const std::uint64_t total = std::uint64_t{c.perProducer} * c.producers;
        std::atomic<std::uint64_t> consumed{0};
        std::vector<std::vector<Item>> received(c.consumers);
        std::vector<int> orderViolations(c.consumers, 0);

        std::vector<std::thread> threads;
        for (int p = 0; p < c.producers; ++p)
            threads.emplace_back([&, p] {
                const auto producer = static_cast<std::uint32_t>(p);
                for (std::uint32_t s = 0; s < c.perProducer; ++s) {
                    const Item item{producer, s, checkOf(producer, s)};
                    while (!queue.tryEnqueue(item))
                        std::this_thread::yield();
                }
            });
        for (int k = 0; k < c.consumers; ++k)
            threads.emplace_back([&, k] {
                std::vector<std::int64_t> last(c.producers, -1);
                Item item;
                while (consumed.load(std::memory_order_relaxed) < total) {
                    if (!queue.tryDequeue(item)) {
                        std::this_thread::yield();
                        continue;
                    }
                    consumed.fetch_add(1, std::memory_order_relaxed);
                    if (item.producer < last.size()) {
                        if (static_cast<std::int64_t>(item.sequence) <= last[item.producer])
                            ++orderViolations[k];
                        last[item.producer] = item.sequence;
                    }
                    received[k].push_back(item);
                }
            });
        for (auto& thread : threads)
            thread.join();

        std::vector<std::vector<int>> seen(c.producers, std::vector<int>(c.perProducer, 0));
        int corrupt = 0;
        for (const auto& list : received)
            for (const Item& item : list) {
                if (item.producer >= static_cast<std::uint32_t>(c.producers) ||
                    item.sequence >= c.perProducer || item.check != checkOf(item.producer, item.sequence)) {
                    ++corrupt;
                    continue;
                }
                ++seen[item.producer][item.sequence];
            }
        EXPECT_EQ(corrupt, 0);
        int missing = 0, duplicated = 0;
        for (const auto& perProducer : seen)
            for (int times : perProducer) {
                missing += times == 0;
                duplicated += times > 1;
            }
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(duplicated, 0);
        for (int k = 0; k < c.consumers; ++k)
            EXPECT_EQ(orderViolations[k], 0) << "consumer " << k;
        Item rest;
        EXPECT_FALSE(queue.tryDequeue(rest));
    }
}

} // namespace

} // namespace bounded_mpmc_queue_stress_test
