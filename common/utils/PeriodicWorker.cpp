#include "common/utils/PeriodicWorker.h"

#include <chrono>

namespace halvo {

namespace {

// Yielding first keeps a wake-up cheap to notice; sleeping afterwards keeps an idle thread off
// the processor.
constexpr int kYieldsBeforeSleeping = 1000;
constexpr auto kSleepStep = std::chrono::milliseconds(5);

} // namespace

PeriodicWorker::~PeriodicWorker() {
    stop();
}

void PeriodicWorker::start(std::uint32_t newPeriodMs, std::function<void()> newTask) {
    stop();
    task = std::move(newTask);
    periodMs = newPeriodMs;
    stopRequested = 0;
    idle = 1;
    thread = std::thread([this] {
        wait();
        while (stopRequested == 0) {
            try {
                task();
            } catch (...) {
                // A run that failed (out of memory) is the next period's to do again; an
                // exception leaving the thread would end the host's process.
            }
            wait();
        }
    });
}

void PeriodicWorker::stop() {
    if (!thread.joinable())
        return;
    // Stop before the wake-up, so that the woken thread sees it and leaves its loop.
    stopRequested = 1;
    idle = 0;
    thread.join();
}

void PeriodicWorker::wait() {
    if (idle.exchange(1) == 0)
        return;

    const bool timed = periodMs > 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs);
    int yields = 0;
    for (;;) {
        if (yields < kYieldsBeforeSleeping) {
            std::this_thread::yield();
            ++yields;
        } else {
            std::this_thread::sleep_for(kSleepStep);
        }
        if (idle.exchange(1) == 0)
            return;
        if (timed && std::chrono::steady_clock::now() >= deadline)
            return;
    }
}

} // namespace halvo
