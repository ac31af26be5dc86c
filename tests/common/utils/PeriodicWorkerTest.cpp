#include "common/utils/PeriodicWorker.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <thread>

namespace periodic_worker_test {

namespace {

using halvo::PeriodicWorker;

// Counts task runs and lets the test wait for a number of them.
class RunCounter {
  public:
    void run() {
        std::lock_guard lock(mutex);
        ++runs;
        thread = std::this_thread::get_id();
        changed.notify_all();
    }
    // Waits until at least count runs happened; the limit only keeps a broken worker from
    // hanging the suite.
    bool waitFor(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return runs >= count; });
    }
    int count() {
        std::lock_guard lock(mutex);
        return runs;
    }
    std::thread::id lastThread() {
        std::lock_guard lock(mutex);
        return thread;
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    int runs = 0;
    std::thread::id thread;
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(PeriodicWorker, RunsTheTaskRepeatedlyOnItsOwnThread) {
    RunCounter counter;
    PeriodicWorker worker;
    worker.start(1, [&] { counter.run(); });
    ASSERT_TRUE(counter.waitFor(3));
    EXPECT_NE(counter.lastThread(), std::this_thread::get_id());
    worker.stop();
}

// A run that fails (a settings read out of memory) ends neither the thread nor the process.
TEST(PeriodicWorker, ATaskThatThrowsRunsAgainAtTheNextPeriod) {
    RunCounter counter;
    PeriodicWorker worker;
    worker.start(1, [&] {
        counter.run();
        if (counter.count() == 1)
            throw std::bad_alloc();
    });
    EXPECT_TRUE(counter.waitFor(2));
    worker.stop();
}

TEST(PeriodicWorker, StopWakesALongWaitBeforeTheFirstRun) {
    // Period 0 waits for a wake-up only, and ten minutes outlast the test's time limit: a stop
    // that did not wake the thread would hang here.
    for (const std::uint32_t periodMs : {0u, 600'000u}) {
        RunCounter counter;
        PeriodicWorker worker;
        worker.start(periodMs, [&] { counter.run(); });
        // Let it get past its yields into the sleeping steps; correctness does not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = std::chrono::steady_clock::now();
        worker.stop();
        std::printf("stop with period %u ms took %.2f ms\n", periodMs, millisecondsSince(start));
        EXPECT_EQ(counter.count(), 0) << "the task ran before its first period ended";
    }
}

TEST(PeriodicWorker, RestartStopsTheOldTaskForGood) {
    RunCounter first;
    RunCounter second;
    PeriodicWorker worker;
    worker.start(1, [&] { first.run(); });
    ASSERT_TRUE(first.waitFor(1));

    worker.start(1, [&] { second.run(); });
    const int firstRuns = first.count();
    ASSERT_TRUE(second.waitFor(3));
    EXPECT_EQ(first.count(), firstRuns);
}

} // namespace

} // namespace periodic_worker_test
