#include "toolkit_multiwindow/LightReadWriteLock.h"

namespace Toolkit {

bool LightReadWriteLock::tryLockRead() noexcept {
    std::uint32_t s = status.load(std::memory_order_relaxed);
    do {
        if (writers(s) != 0)
            return false;
    } while (!status.compare_exchange_weak(s, s + kOneReader, std::memory_order_acquire,
                                           std::memory_order_relaxed));
    return true;
}

void LightReadWriteLock::lockRead() {
    std::uint32_t s = status.load(std::memory_order_relaxed);
    std::uint32_t next = 0;
    do {
        next = s + (writers(s) != 0 ? kOneWaitingReader : kOneReader);
    } while (!status.compare_exchange_weak(s, next, std::memory_order_acquire, std::memory_order_relaxed));
    if (writers(s) != 0)
        readSema.wait();
}

void LightReadWriteLock::unlockRead() noexcept {
    const std::uint32_t before = status.fetch_sub(kOneReader, std::memory_order_release);
    if (readers(before) == 1 && writers(before) != 0)
        writeSema.signal(1);
}

bool LightReadWriteLock::tryLockWrite() noexcept {
    std::uint32_t s = status.load(std::memory_order_relaxed);
    do {
        if (readers(s) != 0 || writers(s) != 0)
            return false;
    } while (!status.compare_exchange_weak(s, s + kOneWriter, std::memory_order_acquire,
                                           std::memory_order_relaxed));
    return true;
}

void LightReadWriteLock::lockWrite() {
    const std::uint32_t before = status.fetch_add(kOneWriter, std::memory_order_acquire);
    if (readers(before) != 0 || writers(before) != 0)
        writeSema.wait();
}

void LightReadWriteLock::unlockWrite() noexcept {
    std::uint32_t s = status.load(std::memory_order_relaxed);
    std::uint32_t waiting = 0;
    std::uint32_t next = 0;
    do {
        waiting = waitingReaders(s);
        next = s - kOneWriter;
        // Every reader that queued behind this writer becomes a reader at once.
        if (waiting > 0)
            next = (next & ~(kCounterMask << 10) & ~kCounterMask) | waiting;
    } while (!status.compare_exchange_weak(s, next, std::memory_order_release, std::memory_order_relaxed));
    if (waiting > 0)
        readSema.signal(static_cast<int>(waiting));
    else if (writers(s) > 1)
        writeSema.signal(1);
}

} // namespace Toolkit
