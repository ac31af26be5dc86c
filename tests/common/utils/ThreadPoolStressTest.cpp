#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/ThreadPool.h"

#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace thread_pool_stress_test {

namespace {

using halvo::RealtimeThreadPool;
using halvo::test::pollUntil;
using IntPool = halvo::ThreadPool<int>;

constexpr int kProducers = 4;
constexpr int kTasksPerProducer = 2000;
constexpr int kTasks = kProducers * kTasksPerProducer;

// Every third task is cancelled as soon as it is queued and every seventh throws; whatever the
// timing, a task runs at most once, and only a cancelled one may not run at all.
TEST(ThreadPoolStress, ConcurrentProducersAndCancellationsRunEveryTaskAtMostOnce) {
    std::vector<std::atomic<int>> runs(kTasks);
    std::vector<IntPool::Future> futures(kTasks);
    {
        IntPool pool(3, 4, "stress");
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back([&, p] {
                for (int i = p * kTasksPerProducer; i < (p + 1) * kTasksPerProducer; ++i) {
                    futures[i] = pool.enqueue([&runs, i](const IntPool::CancelFlag&) {
                        ++runs[i];
                        if (i % 7 == 0)
                            throw std::logic_error("failed build");
                        return i;
                    });
                    if (i % 3 == 0)
                        futures[i].cancel();
                }
            });
        for (std::thread& producer : producers)
            producer.join();
        for (const IntPool::Future& future : futures)
            future.wait();
    }

    int cancelledUnrun = 0;
    for (int i = 0; i < kTasks; ++i) {
        const bool cancelled = i % 3 == 0;
        try {
            EXPECT_EQ(futures[i].get(), i);
            EXPECT_EQ(runs[i], 1) << i;
            EXPECT_NE(i % 7, 0) << i;
        } catch (const std::logic_error&) {
            EXPECT_EQ(i % 7, 0) << i;
            EXPECT_EQ(runs[i], 1) << i;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Task was cancelled");
            EXPECT_TRUE(cancelled) << i;
            EXPECT_EQ(runs[i], 0) << i;
            ++cancelledUnrun;
        }
    }
    EXPECT_LE(cancelledUnrun, kTasks / 3 + 1);
}

// Destruction while producers have filled the queue: every future is ready, with the value of a
// task that ran once, or with a broken promise for a task that never ran.
TEST(ThreadPoolStress, DestructionWithAFullQueueLeavesEveryFutureReady) {
    std::vector<std::atomic<int>> runs(kTasks);
    std::vector<IntPool::Future> futures(kTasks);
    {
        IntPool pool(3, 2, "stress");
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back([&, p] {
                for (int i = p * kTasksPerProducer; i < (p + 1) * kTasksPerProducer; ++i)
                    futures[i] = pool.enqueue([&runs, i](const IntPool::CancelFlag&) { return ++runs[i]; });
            });
        for (std::thread& producer : producers)
            producer.join();
    }
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_TRUE(futures[i].isReady()) << i;
        try {
            EXPECT_EQ(futures[i].get(), 1) << i;
            EXPECT_EQ(runs[i], 1) << i;
        } catch (const std::future_error& error) {
            EXPECT_EQ(error.code(), std::future_errc::broken_promise) << i;
            EXPECT_EQ(runs[i], 0) << i;
        }
    }
}

// Several producers feed three workers, retrying when the ring is full and signalling once per
// accepted task: every task runs exactly once.
TEST(RealtimeThreadPoolStress, EveryAcceptedTaskRunsExactlyOnce) {
    std::vector<std::atomic<int>> runs(kTasks);
    std::atomic<int> total{0};
    std::atomic<long> refusals{0};
    {
        RealtimeThreadPool pool(3, "stress");
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back([&, p] {
                for (int i = p * kTasksPerProducer; i < (p + 1) * kTasksPerProducer; ++i) {
                    RealtimeThreadPool::Task task([&runs, &total, i] {
                        ++runs[i];
                        ++total;
                    });
                    // A refused task stays here and goes in again.
                    while (!pool.enqueue(std::move(task))) {
                        ++refusals;
                        std::this_thread::yield();
                    }
                    pool.signal();
                }
            });
        for (std::thread& producer : producers)
            producer.join();
        ASSERT_TRUE(pollUntil([&] { return total == kTasks; }));
    }
    for (int i = 0; i < kTasks; ++i)
        ASSERT_EQ(runs[i], 1) << i;
    EXPECT_EQ(total, kTasks);
}

struct Chain {
    Chain() { ++built; }
    ~Chain() { ++destroyed; }
    static inline std::atomic<int> built{0};
    static inline std::atomic<int> destroyed{0};
};

// The engine's pattern: builds on the loader pool, their futures retired from other threads into
// the deleter pool, some builds cancelled on the way. Every chain built is freed exactly once.
TEST(RealtimeThreadPoolStress, RetiredBuildsAreFreedExactlyOnce) {
    using Loader = halvo::ThreadPool<Chain*>;
    constexpr int kBuildsPerProducer = 500;
    // A task carries nothing but the future, as the engine's do; the count lives outside.
    static std::atomic<int> retired{0};
    retired = 0;
    Chain::built = 0;
    Chain::destroyed = 0;
    {
        Loader loader(3, 3, "impulseLoader");
        RealtimeThreadPool deleter(1, "processorDeleter");
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back([&, p] {
                for (int i = 0; i < kBuildsPerProducer; ++i) {
                    Loader::Future future =
                        loader.enqueue([](const Loader::CancelFlag&) { return new Chain; });
                    if ((i + p) % 4 == 0)
                        future.cancel();
                    RealtimeThreadPool::Task task([future] {
                        try {
                            delete future.get();
                        } catch (const std::runtime_error&) {
                            // Cancelled before a worker took it: nothing was built.
                        }
                        ++retired;
                    });
                    while (!deleter.enqueue(std::move(task)))
                        std::this_thread::yield();
                    deleter.signal();
                }
            });
        for (std::thread& producer : producers)
            producer.join();
        ASSERT_TRUE(pollUntil([&] { return retired == kProducers * kBuildsPerProducer; }));
    }
    EXPECT_GT(Chain::built, 0);
    EXPECT_EQ(Chain::destroyed, Chain::built);
}

} // namespace

} // namespace thread_pool_stress_test
