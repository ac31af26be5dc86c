#include "common/utils/ThreadPool.h"

#include "platform/NSThread.h"
#include "platform/ThreadName.h"
#include "support/PollUntil.h"
#include "support/ThreadCreationLimit.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace thread_pool_test {

namespace {

using halvo::test::pollUntil;
using IntPool = halvo::ThreadPool<int>;

// Keeps a pool's only worker busy until opened, so that what is queued behind it stays queued.
class Gate {
  public:
    // The first task of a one-worker pool; returns once the worker is inside it.
    IntPool::Future occupy(IntPool& pool) {
        auto future = pool.enqueue([this](const IntPool::CancelFlag&) {
            entered.set_value();
            opened.wait();
            return 0;
        });
        entered.get_future().wait();
        return future;
    }
    void open() { release.set_value(); }

  private:
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> opened = release.get_future().share();
};

TEST(ThreadPool, ReturnsEveryTasksValue) {
    IntPool pool(3, 4, "values");
    std::vector<IntPool::Future> futures;
    for (int i = 0; i < 50; ++i)
        futures.push_back(pool.enqueue([i](const IntPool::CancelFlag&) { return i * i; }));
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(futures[i].valid());
        EXPECT_EQ(futures[i].get(), i * i);
        EXPECT_TRUE(futures[i].isReady());
        EXPECT_FALSE(futures[i].isCancelled());
    }
}

TEST(ThreadPool, RunsVoidAndMoveOnlyWork) {
    halvo::ThreadPool<void> pool(3, 1, nullptr);
    auto value = std::make_unique<int>(5);
    int seen = 0;
    auto future = pool.enqueue([owned = std::move(value), &seen](const auto&) { seen = *owned; });
    future.get();
    EXPECT_EQ(seen, 5);
}

TEST(ThreadPool, OneWorkerRunsTasksInTheOrderQueued) {
    IntPool pool(3, 1, "order");
    std::vector<int> order;
    std::vector<IntPool::Future> futures;
    for (int i = 0; i < 100; ++i)
        futures.push_back(pool.enqueue([i, &order](const IntPool::CancelFlag&) {
            order.push_back(i);
            return i;
        }));
    futures.back().wait();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(ThreadPool, ATaskCancelledBeforeAWorkerTakesItNeverRuns) {
    IntPool pool(3, 1, "cancel");
    Gate gate;
    auto first = gate.occupy(pool);
    std::atomic<bool> ran{false};
    auto second = pool.enqueue([&ran](const IntPool::CancelFlag&) {
        ran = true;
        return 1;
    });
    // A copy shares the flag with the pool's record.
    IntPool::Future copy = second;
    copy.cancel();
    EXPECT_TRUE(second.isCancelled());
    gate.open();

    try {
        second.get();
        ADD_FAILURE() << "a cancelled task returned a value";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Task was cancelled");
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(first.get(), 0);
}

// What runs after a result sees it in the Future, for a task that ran, threw or was cancelled
// before it began.
TEST(ThreadPool, WhatRunsAfterAResultSeesItReady) {
    IntPool pool(3, 1, "after");
    Gate gate;
    auto first = gate.occupy(pool);
    constexpr int kTasks = 3;
    struct Seen {
        IntPool::Future future;
        std::promise<bool> readyAfter;
    };
    std::vector<std::shared_ptr<Seen>> seen;
    for (int i = 0; i < kTasks; ++i) {
        auto slot = std::make_shared<Seen>();
        slot->future = pool.enqueue(
            [i](const IntPool::CancelFlag&) {
                if (i == 1)
                    throw std::runtime_error("failed");
                return i;
            },
            [slot]() noexcept { slot->readyAfter.set_value(slot->future.isReady()); });
        seen.push_back(slot);
    }
    seen[2]->future.cancel();
    gate.open();
    for (int i = 0; i < kTasks; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(seen[static_cast<std::size_t>(i)]->readyAfter.get_future().get());
    }
    EXPECT_EQ(seen[0]->future.get(), 0);
    EXPECT_THROW(seen[1]->future.get(), std::runtime_error);
    EXPECT_EQ(first.get(), 0);
}

TEST(ThreadPool, ARunningTaskSeesTheFlagAndDecidesItsResult) {
    IntPool pool(3, 1, "cancel");
    std::promise<void> started;
    auto future = pool.enqueue([&started](const IntPool::CancelFlag& cancelled) {
        started.set_value();
        return pollUntil([&] { return cancelled.load(); }) ? 42 : -1;
    });
    started.get_future().wait();
    future.cancel();
    EXPECT_EQ(future.get(), 42);
}

struct CustomError {
    int code;
};

TEST(ThreadPool, AnErrorOfTheWorkIsThrownAgainByGet) {
    IntPool pool(3, 2, "errors");
    auto logic = pool.enqueue([](const IntPool::CancelFlag&) -> int { throw std::logic_error("bad chain"); });
    auto custom = pool.enqueue([](const IntPool::CancelFlag&) -> int { throw CustomError{7}; });
    auto empty = pool.enqueue(std::function<int(const IntPool::CancelFlag&)>());

    try {
        logic.get();
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "bad chain");
    }
    try {
        custom.get();
        ADD_FAILURE() << "no error";
    } catch (const CustomError& error) {
        EXPECT_EQ(error.code, 7);
    }
    EXPECT_THROW(empty.get(), std::bad_function_call);
    // The error is stored, not consumed: every holder sees it.
    EXPECT_THROW(logic.get(), std::logic_error);
}

TEST(ThreadPool, WaitForReportsWhetherTheTaskHasFinished) {
    IntPool pool(3, 1, "wait");
    Gate gate;
    auto first = gate.occupy(pool);
    auto second = pool.enqueue([](const IntPool::CancelFlag&) { return 2; });
    // The only worker is held, so neither can be finished.
    EXPECT_FALSE(second.isReady());
    EXPECT_FALSE(second.waitFor(std::chrono::milliseconds(1)));
    gate.open();
    EXPECT_TRUE(second.waitFor(std::chrono::seconds(30)));
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(second.get(), 2);
}

TEST(ThreadPool, ADefaultFutureHasNothingToWaitFor) {
    IntPool::Future future;
    EXPECT_FALSE(future.valid());
    EXPECT_FALSE(future.isReady());
    EXPECT_FALSE(future.waitFor(std::chrono::seconds(1)));
    future.wait();
    future.cancel();
    EXPECT_FALSE(future.isCancelled());
    EXPECT_THROW(future.get(), std::future_error);
}

TEST(ThreadPool, EnqueueAfterDestructionHasBegunQueuesNothing) {
    auto pool = std::make_unique<IntPool>(3, 1, "stopping");
    IntPool* const stoppingPool = pool.get();
    std::promise<void> started;
    IntPool::Future refused;
    auto first = pool->enqueue([&](const IntPool::CancelFlag&) {
        started.set_value();
        // The destructor waits for this task, so the pool outlives it.
        if (!pollUntil([&] { return stoppingPool->isStopping(); }))
            return -1;
        refused = stoppingPool->enqueue([](const IntPool::CancelFlag&) { return 1; });
        return 0;
    });
    started.get_future().wait();
    pool.reset();

    EXPECT_EQ(first.get(), 0);
    EXPECT_FALSE(refused.valid());
    EXPECT_TRUE(refused.isCancelled());
    EXPECT_FALSE(refused.isReady());
    refused.wait();
}

TEST(ThreadPool, DestroyingThePoolBreaksThePromisesOfQueuedTasks) {
    auto pool = std::make_unique<IntPool>(3, 1, "broken");
    IntPool* const stoppingPool = pool.get();
    std::promise<void> started;
    auto first = pool->enqueue([&](const IntPool::CancelFlag&) {
        started.set_value();
        return pollUntil([&] { return stoppingPool->isStopping(); }) ? 0 : -1;
    });
    started.get_future().wait();
    std::atomic<int> ran{0};
    std::vector<IntPool::Future> queued;
    for (int i = 0; i < 3; ++i)
        queued.push_back(pool->enqueue([&ran](const IntPool::CancelFlag&) { return ++ran; }));
    pool.reset();

    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(ran, 0);
    for (const auto& future : queued) {
        ASSERT_TRUE(future.isReady());
        try {
            future.get();
            ADD_FAILURE() << "a queued task ran after destruction";
        } catch (const std::future_error& error) {
            EXPECT_EQ(error.code(), std::future_errc::broken_promise);
        }
    }
}

struct NameCase {
    const char* poolName;
    std::size_t threadCount;
    const char* expected;
};

class ThreadPoolNames : public testing::TestWithParam<NameCase> {};

TEST_P(ThreadPoolNames, WorkersCarryThePoolsNameAndPriority) {
    const NameCase& c = GetParam();
    halvo::ThreadPool<std::string> pool(3, c.threadCount, c.poolName);
    EXPECT_EQ(pool.getNumWorkers(),
              IntPool::resolveThreadCount(c.threadCount, std::thread::hardware_concurrency()));

    auto future = pool.enqueue([](const auto&) {
        char system[16] = {};
        pthread_getname_np(pthread_self(), system, sizeof system);
        return platform::currentThreadName() + "|" + system + "|" +
               std::to_string(platform::NSThread::threadPriority());
    });
    EXPECT_EQ(future.get(), std::string(c.expected) + "|" + c.expected + "|" + std::to_string(0.5));
}

INSTANTIATE_TEST_SUITE_P(Pools, ThreadPoolNames,
                         testing::Values(NameCase{nullptr, 0, "ThreadPool"},
                                         NameCase{"impulseLoader", 0, "impulseLoader"},
                                         NameCase{"impulseLoader", 2, "impulseLoader"}));

TEST(ThreadPool, ThreadCountZeroMeansOnePerHardwareThreadAndAtLeastOne) {
    const struct {
        std::size_t requested;
        unsigned hardware;
        std::size_t workers;
    } cases[] = {{0, 8, 8}, {0, 1, 1}, {0, 0, 1}, {3, 8, 3}, {2, 0, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(IntPool::resolveThreadCount(c.requested, c.hardware), c.workers)
            << c.requested << " requested, " << c.hardware << " hardware threads";
}

TEST(ThreadPoolDeathTest, AThreadThatCannotBeCreatedFailsTheConstructorAfterJoiningTheOthers) {
#if defined(HALVO_SANITIZER_BUILD)
    GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            halvo::test::limitToOneMoreThread();
            {
                // One worker fits.
                IntPool one(3, 1, "one");
                if (one.enqueue([](const IntPool::CancelFlag&) { return 7; }).get() != 7)
                    std::_Exit(12);
            }
            try {
                IntPool four(3, 4, "four");
            } catch (const std::system_error&) {
                // An unjoined worker would have ended the process in std::terminate instead.
                std::_Exit(0);
            }
            std::_Exit(13);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace thread_pool_test
