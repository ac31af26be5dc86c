#include "common/utils/RealtimeThreadPool.h"

#include "common/utils/ThreadPool.h"
#include "platform/ThreadName.h"
#include "support/AllocationCounter.h"
#include "support/PollUntil.h"
#include "support/ThreadCreationLimit.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace realtime_thread_pool_test {

namespace {

using halvo::RealtimeThreadPool;
using halvo::test::AllocationCounter;
using halvo::test::pollUntil;
using Task = RealtimeThreadPool::Task;

struct Chain {
    ~Chain() { ++destroyed; }
    static inline int destroyed = 0;
};

TEST(RealtimeTask, AnEmptyTaskThrowsBadFunctionCall) {
    Task task;
    EXPECT_TRUE(task.empty());
    EXPECT_THROW(task(), std::bad_function_call);
    Task copy(task);
    EXPECT_TRUE(copy.empty());
}

TEST(RealtimeTask, CarriesThirtyTwoBytesOfCapturesInPlace) {
    std::uint64_t sum = 0;
    const std::array<std::uint32_t, 6> values{1, 2, 3, 4, 5, 6};
    auto callable = [&sum, values] { sum = std::accumulate(values.begin(), values.end(), std::uint64_t{0}); };
    static_assert(sizeof(callable) == Task::kCapacity);
    Task task(callable);
    EXPECT_FALSE(task.empty());
    task();
    EXPECT_EQ(sum, 21u);
}

TEST(RealtimeTask, CarriesALoaderFuture) {
    using Loader = halvo::ThreadPool<Chain*>;
    Loader loader(3, 1, "loader");
    Chain::destroyed = 0;
    Loader::Future future = loader.enqueue([](const Loader::CancelFlag&) { return new Chain; });
    // What the engine hands its deleter: the build's future, whose chain the task frees.
    auto retire = [future] { delete future.get(); };
    static_assert(sizeof(retire) == Task::kCapacity);
    Task task(retire);
    task();
    EXPECT_EQ(Chain::destroyed, 1);
}

TEST(RealtimeTask, CopiesShareNothingButTheCapturesCopies) {
    auto token = std::make_shared<int>(0);
    {
        Task first([token] { ++*token; });
        EXPECT_EQ(token.use_count(), 2);
        Task second(first);
        EXPECT_EQ(token.use_count(), 3);
        Task third;
        third = second;
        EXPECT_EQ(token.use_count(), 4);
        first();
        second();
        third();
    }
    EXPECT_EQ(*token, 3);
    EXPECT_EQ(token.use_count(), 1);
}

TEST(RealtimeTask, MovingLeavesTheSourceEmptyAndDestroysTheCapturesOnce) {
    auto token = std::make_shared<int>(0);
    {
        Task first([token] { ++*token; });
        Task second(std::move(first));
        EXPECT_TRUE(first.empty());
        EXPECT_EQ(token.use_count(), 2);

        Task third([token] { *token += 100; });
        EXPECT_EQ(token.use_count(), 3);
        // Assigning over a task destroys the task that was there.
        third = std::move(second);
        EXPECT_TRUE(second.empty());
        EXPECT_EQ(token.use_count(), 2);
        third();
        EXPECT_THROW(second(), std::bad_function_call);
    }
    EXPECT_EQ(*token, 1);
    EXPECT_EQ(token.use_count(), 1);
}

TEST(RealtimeTask, CopyingAndMovingNeverAllocate) {
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    auto token = std::make_shared<int>(0);
    Task source([token] { ++*token; });
    AllocationCounter counter;
    Task copy(source);
    Task moved(std::move(copy));
    Task assigned;
    assigned = moved;
    assigned = std::move(moved);
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(RealtimeThreadPool, EnqueueAndSignalNeverAllocate) {
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    {
        // The counter sees what this thread allocates, so a zero below means something.
        static int* volatile sink = nullptr;
        AllocationCounter probe;
        sink = new int(1);
        delete sink;
        EXPECT_EQ(probe.allocations(), 1u);
        EXPECT_EQ(probe.deallocations(), 1u);
    }
    RealtimeThreadPool pool(1, "processorDeleter");
    std::atomic<int> ran{0};
    constexpr int kTasks = 100;
    std::vector<Task> tasks(kTasks, Task([&ran] { ++ran; }));
    {
        AllocationCounter counter;
        for (Task& task : tasks) {
            ASSERT_TRUE(pool.enqueue(std::move(task)));
            pool.signal();
        }
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_EQ(counter.deallocations(), 0u);
    }
    EXPECT_TRUE(pollUntil([&] { return ran == kTasks; }));
}

TEST(RealtimeThreadPool, NamesItsWorkersAfterThePoolAndTheirIndex) {
    constexpr int kWorkers = 3;
    RealtimeThreadPool pool(kWorkers, "processorDeleter");
    EXPECT_EQ(pool.getNumWorkers(), static_cast<std::size_t>(kWorkers));
    struct Seen {
        std::mutex mutex;
        std::set<std::string> names;
        std::set<std::string> systemNames;
        std::atomic<int> inside{0};
        std::atomic<int> done{0};
    } seen;
    for (int i = 0; i < kWorkers; ++i) {
        ASSERT_TRUE(pool.enqueue([&seen] {
            {
                std::lock_guard lock(seen.mutex);
                char system[16] = {};
                pthread_getname_np(pthread_self(), system, sizeof system);
                seen.names.insert(platform::currentThreadName());
                seen.systemNames.insert(system);
            }
            // Every task holds its worker until all are inside, so each ran on a different worker.
            ++seen.inside;
            pollUntil([&seen] { return seen.inside == kWorkers; });
            ++seen.done;
        }));
        pool.signal();
    }
    ASSERT_TRUE(pollUntil([&] { return seen.done == kWorkers; }));
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.names, (std::set<std::string>{"processorDeleter worker 0", "processorDeleter worker 1",
                                                 "processorDeleter worker 2"}));
    // The system keeps 15 characters.
    EXPECT_EQ(seen.systemNames, std::set<std::string>{"processorDelete"});
}

TEST(RealtimeThreadPool, OneWorkerRunsTasksInTheOrderEnqueued) {
    RealtimeThreadPool pool(1, "order");
    constexpr int kTasks = 1000;
    std::vector<int> order;
    order.reserve(kTasks);
    std::atomic<int> ran{0};
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_TRUE(pool.enqueue([i, &order, &ran] {
            order.push_back(i);
            ++ran;
        }));
        pool.signal();
    }
    ASSERT_TRUE(pollUntil([&] { return ran == kTasks; }));
    for (int i = 0; i < kTasks; ++i)
        ASSERT_EQ(order[i], i);
}

TEST(RealtimeThreadPool, AFullRingRefusesTheTaskAndLeavesItWithTheCaller) {
    RealtimeThreadPool pool(1, "full");
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    ASSERT_TRUE(pool.enqueue([&] {
        entered = true;
        pollUntil([&] { return release.load(); });
    }));
    pool.signal();
    // The worker has taken the blocking task out of the ring and holds on to it.
    ASSERT_TRUE(pollUntil([&] { return entered.load(); }));

    std::atomic<int> ran{0};
    for (std::size_t i = 0; i < RealtimeThreadPool::kCapacity; ++i) {
        ASSERT_TRUE(pool.enqueue([&ran] { ++ran; })) << i;
        pool.signal();
    }
    bool refusedRan = false;
    Task refused([&refusedRan] { refusedRan = true; });
    EXPECT_FALSE(pool.enqueue(std::move(refused)));
    EXPECT_FALSE(refused.empty());

    release = true;
    ASSERT_TRUE(pollUntil([&] { return ran == static_cast<int>(RealtimeThreadPool::kCapacity); }));
    EXPECT_FALSE(refusedRan);
    // Once the ring has room the caller can hand the same task in again.
    ASSERT_TRUE(pool.enqueue(std::move(refused)));
    pool.signal();
    EXPECT_TRUE(refused.empty());
    EXPECT_TRUE(pollUntil([&] { return refusedRan; }));
}

// The hand-over signals a task the ring took; a refused one runs on the calling thread or is
// destroyed unrun, as the caller says, its captures released either way.
TEST(RealtimeThreadPool, HandOverSignalsAnAcceptedTaskAndSettlesARefusedOne) {
    using WhenFull = RealtimeThreadPool::WhenFull;
    {
        RealtimeThreadPool pool(1, "handOver");
        std::atomic<bool> ran{false};
        pool.handOver([&ran] { ran = true; }, WhenFull::DropUnrun);
        EXPECT_TRUE(pollUntil([&] { return ran.load(); }));
    }
    struct Case {
        WhenFull whenFull;
        bool runsHere;
    };
    for (const Case c : {Case{WhenFull::RunHere, true}, Case{WhenFull::DropUnrun, false}}) {
        // No worker: the ring stays full.
        RealtimeThreadPool pool(0, "full");
        for (std::size_t i = 0; i < RealtimeThreadPool::kCapacity; ++i)
            ASSERT_TRUE(pool.enqueue([] {}));
        auto token = std::make_shared<int>(0);
        std::thread::id ranOn;
        pool.handOver(
            [token, &ranOn] {
                ++*token;
                ranOn = std::this_thread::get_id();
            },
            c.whenFull);
        EXPECT_EQ(*token, c.runsHere ? 1 : 0);
        EXPECT_EQ(token.use_count(), 1);
        if (c.runsHere) {
            EXPECT_EQ(ranOn, std::this_thread::get_id());
        }
    }
}

TEST(RealtimeThreadPool, DestructionDestroysTasksLeftInTheRingWithoutRunningThem) {
    auto token = std::make_shared<int>(0);
    {
        // No worker, so nothing is taken.
        RealtimeThreadPool pool(0, "idle");
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(pool.enqueue([token] { ++*token; }));
        EXPECT_EQ(token.use_count(), 11);
    }
    EXPECT_EQ(*token, 0);
    EXPECT_EQ(token.use_count(), 1);
}

// What the tasks free would otherwise be lost with the pool: finish runs them, those they enqueue
// too, on the calling thread once the workers (woken by no signal, so holding nothing) have stopped.
TEST(RealtimeThreadPool, FinishRunsTheTasksLeftInTheRingOnTheCallingThread) {
    for (const int workers : {0, 1}) {
        RealtimeThreadPool pool(workers, "finish");
        std::atomic<int> ran{0};
        std::atomic<bool> elsewhere{false};
        const auto caller = std::this_thread::get_id();
        auto counted = [&] {
            ++ran;
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
        };
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(pool.enqueue(counted));
        ASSERT_TRUE(pool.enqueue([&pool, counted] { EXPECT_TRUE(pool.enqueue(counted)); }));
        pool.finish();
        EXPECT_EQ(ran.load(), 11) << workers << " workers";
        EXPECT_FALSE(elsewhere.load()) << workers << " workers";
    }
}

TEST(RealtimeThreadPoolDeathTest, AThreadThatCannotBeCreatedFailsTheConstructorAfterJoiningTheOthers) {
#if defined(HALVO_SANITIZER_BUILD)
    GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            halvo::test::limitToOneMoreThread();
            {
                // One worker fits.
                RealtimeThreadPool one(1, "one");
                std::atomic<bool> ran{false};
                if (!one.enqueue([&ran] { ran = true; }))
                    std::_Exit(12);
                one.signal();
                if (!pollUntil([&] { return ran.load(); }))
                    std::_Exit(13);
            }
            try {
                RealtimeThreadPool four(4, "four");
            } catch (const std::system_error&) {
                // An unjoined worker would have ended the process in std::terminate instead.
                std::_Exit(0);
            }
            std::_Exit(14);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace realtime_thread_pool_test
