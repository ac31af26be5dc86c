// The process-wide instance is asked for, used and let go from several threads at once, so that
// the last holder's release races with other threads' requests. Invariants: every request gets a
// live instance, and all threads that hold the instance at the same time hold the same one.

#include "dsp/QLib.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace q_lib_stress_test {

namespace {

TEST(QLibStress, ProcessInstanceUnderConcurrentRequestsAndReleases) {
    constexpr int threadCount = 6;
    constexpr int rounds = 20000;
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    // One holder keeps the instance for a while; everybody who asks meanwhile must get that one.
    std::shared_ptr<QLib> pinned = QLib::getInstance();
    const QLib* pinnedAddress = pinned.get();

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            const float samples[] = {1.0f, -3.0f, 2.0f};
            for (int round = 0; round < rounds; ++round) {
                const std::shared_ptr<QLib> lib = QLib::getInstance();
                if (!lib || std::string(lib->getName()) != "386" || lib->maxMagnitude(samples, 3) != 3.0f)
                    failures.fetch_add(1);
            }
        });
    go.store(true);
    for (int round = 0; round < 2000; ++round)
        if (QLib::getInstance().get() != pinnedAddress)
            failures.fetch_add(1);
    pinned.reset(); // from here on the instance comes and goes with the workers' requests
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace

} // namespace q_lib_stress_test
