#pragma once
// Counting semaphore that spins on an atomic count before it blocks on the system semaphore,
// and calls the system only when a thread is (about to be) blocked.

#include "platform/DispatchSemaphore.h"

#include <atomic>
#include <cstdint>

class LightweightSemaphore {
  public:
    LightweightSemaphore();
    ~LightweightSemaphore();
    LightweightSemaphore(const LightweightSemaphore&) = delete;
    LightweightSemaphore& operator=(const LightweightSemaphore&) = delete;

    // Takes one unit when one is available; never blocks.
    bool tryWait() noexcept;
    // Takes one unit; may block.
    void wait() noexcept;
    // Gives n units back and wakes up to n blocked threads.
    void signal(int n = 1) noexcept;

    // For tests and diagnostics only.
    std::int32_t currentCount() const { return count.load(std::memory_order_relaxed); }

  private:
    static constexpr int kSpinAttempts = 10000;

    // Positive: units free. Negative: minus the number of threads blocked or about to block.
    std::atomic<std::int32_t> count{0};
    dispatch_semaphore_t sema;
};
