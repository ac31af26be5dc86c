#pragma once
// Non-recursive lock: one atomic operation when nobody contends, the semaphore only when a thread
// has to wait. The owner must not take it again.

#include "toolkit_multiwindow/LightweightSemaphore.h"

#include <atomic>
#include <cstdint>

class Benaphore {
  public:
    Benaphore() = default;
    Benaphore(const Benaphore&) = delete;
    Benaphore& operator=(const Benaphore&) = delete;

    // May block while another thread holds the lock.
    void lock() noexcept;
    // Takes the lock only when it is free; never waits.
    bool tryLock() noexcept;
    void unlock() noexcept;

    // Lets std::unique_lock(std::try_to_lock) guard it.
    bool try_lock() noexcept { return tryLock(); }

    // For tests and diagnostics only.
    std::int32_t currentCount() const { return count.load(std::memory_order_relaxed); }

  private:
    // 0 free, 1 held, n > 1 held with n - 1 threads waiting.
    std::atomic<std::int32_t> count{0};
    LightweightSemaphore sema;
};
