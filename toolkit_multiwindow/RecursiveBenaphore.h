#pragma once
// Lock that its owner may take again without blocking; one atomic operation when nobody contends.
// It is free again once the owner has unlocked as often as it locked.

#include "platform/DispatchSemaphore.h"

#include <atomic>
#include <cstdint>
#include <thread>

class RecursiveBenaphore {
  public:
    RecursiveBenaphore();
    ~RecursiveBenaphore();
    RecursiveBenaphore(const RecursiveBenaphore&) = delete;
    RecursiveBenaphore& operator=(const RecursiveBenaphore&) = delete;

    // May block while another thread holds the lock.
    void lock() noexcept;
    // Succeeds for the owner and for anyone while the lock is free; never waits.
    bool tryLock() noexcept;
    // Only by the owner.
    void unlock() noexcept;

    // Lets std::unique_lock(std::try_to_lock) guard it.
    bool try_lock() noexcept { return tryLock(); }

    // For tests and diagnostics only.
    std::int32_t currentCount() const { return count.load(std::memory_order_relaxed); }

  private:
    // Holds and waiters together; 0 free.
    std::atomic<std::int32_t> count{0};
    // Read by every thread that asks for the lock, so it is atomic; relaxed suffices because only
    // the owner ever stores its own identity.
    std::atomic<std::thread::id> owner{};
    // Touched by the owner only.
    std::int32_t recursion = 0;
    dispatch_semaphore_t sema;
};
