#pragma once
// Reader-writer lock over one atomic status word. Readers that arrive while a writer holds or waits
// queue up and enter together when it leaves, before the next writer. A thread that reads must not
// ask for the write side.

#include "toolkit_multiwindow/LightweightSemaphore.h"

#include <atomic>
#include <cstdint>

namespace Toolkit {

class LightReadWriteLock {
  public:
    LightReadWriteLock() = default;
    virtual ~LightReadWriteLock() = default;
    LightReadWriteLock(const LightReadWriteLock&) = delete;
    LightReadWriteLock& operator=(const LightReadWriteLock&) = delete;

    // Never waits; fails while a writer holds or waits.
    virtual bool tryLockRead() noexcept;
    // May block while a writer holds or waits.
    virtual void lockRead();
    virtual void unlockRead() noexcept;
    // Never waits; fails while anyone reads, writes or waits to write.
    virtual bool tryLockWrite() noexcept;
    // May block while anyone reads or writes.
    virtual void lockWrite();
    virtual void unlockWrite() noexcept;

    // Three 10-bit counters in one word, at most 1023 each.
    static constexpr std::uint32_t kOneReader = 1u;
    static constexpr std::uint32_t kOneWaitingReader = 1u << 10;
    static constexpr std::uint32_t kOneWriter = 1u << 20;
    static constexpr std::uint32_t kCounterMask = 0x3ffu;

    static std::uint32_t readers(std::uint32_t status) { return status & kCounterMask; }
    static std::uint32_t waitingReaders(std::uint32_t status) { return (status >> 10) & kCounterMask; }
    static std::uint32_t writers(std::uint32_t status) { return (status >> 20) & kCounterMask; }

    // For tests and diagnostics only.
    std::uint32_t currentStatus() const { return status.load(std::memory_order_relaxed); }

  private:
    // Readers in bits 0-9, waiting readers in bits 10-19, writers holding or waiting in bits 20-29.
    std::atomic<std::uint32_t> status{0};
    LightweightSemaphore readSema;
    LightweightSemaphore writeSema;
};

} // namespace Toolkit
