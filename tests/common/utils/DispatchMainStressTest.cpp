#include "common/utils/DispatchMain.h"

#include "common/utils/ThreadUtilities.h"
#include "platform/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace dispatch_main_stress_test {

namespace {

using halvo::utils::DispatchMain;

// Pumps the main queue until done is set, then once more for what was posted last.
template <typename Done> void drainUntil(Done done) {
    while (!done())
        platform::drainMainQueue();
    platform::drainMainQueue();
}

TEST(DispatchMainStress, JobsFromManyThreadsRunOnceEachInTheirProducersOrder) {
    ASSERT_TRUE(halvo::utils::isMainThread());
    constexpr int kProducers = 4;
    // Fewer jobs than cells: none may be dropped.
    constexpr int kJobsPerProducer = 1000;
    static_assert(kProducers * kJobsPerProducer <= static_cast<int>(DispatchMain::kRingCapacity));

    auto dispatcher = std::make_shared<DispatchMain>();
    // Written by the jobs, which all run on the main thread.
    std::vector<std::vector<int>> order(kProducers);
    int offMain = 0;
    std::atomic<int> finished{0};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kJobsPerProducer; ++i)
                dispatcher->dispatchOnMain(
                    [&order, &offMain, p, i] {
                        order[p].push_back(i);
                        offMain += halvo::utils::isMainThread() ? 0 : 1;
                    },
                    p % 2 == 0);
            finished.fetch_add(1);
        });
    drainUntil([&] { return finished.load() == kProducers; });
    for (auto& producer : producers)
        producer.join();

    EXPECT_EQ(offMain, 0);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(order[p].size(), static_cast<std::size_t>(kJobsPerProducer)) << "producer " << p;
        for (int i = 0; i < kJobsPerProducer; ++i)
            ASSERT_EQ(order[p][i], i) << "producer " << p;
    }
}

TEST(DispatchMainStress, ThreadsAskingAtOnceShareOneInstance) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 50; ++round) {
        std::vector<std::shared_ptr<DispatchMain>> taken(kThreads);
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                taken[t] = DispatchMain::getInstance();
            });
        for (auto& thread : threads)
            thread.join();
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(taken[t], taken[0]) << "round " << round;
    }
}

TEST(DispatchMainStress, ADispatcherReleasedOnAWorkerWhileTheMainThreadDrains) {
    ASSERT_TRUE(halvo::utils::isMainThread());
    constexpr int kJobs = 200;
    for (int round = 0; round < 50; ++round) {
        auto token = std::make_shared<int>(0);
        int ran = 0;
        std::atomic<bool> released{false};
        auto dispatcher = std::make_shared<DispatchMain>();
        std::thread worker([&, held = std::move(dispatcher)]() mutable {
            for (int i = 0; i < kJobs; ++i)
                held->dispatchOnMain([&ran, token] { ++ran; });
            held.reset();
            released.store(true);
        });
        drainUntil([&] { return released.load(); });
        worker.join();

        // Every job either ran or was destroyed with its dispatcher.
        EXPECT_LE(ran, kJobs);
        EXPECT_EQ(token.use_count(), 1) << "round " << round;
    }
}

} // namespace

} // namespace dispatch_main_stress_test
