#pragma once
// Holds the write side of a reader-writer lock for one scope.

#include "toolkit_multiwindow/LightReadWriteLock.h"

#include <mutex>

namespace Toolkit {

class ScopedWriteLock {
  public:
    // May block while anyone reads or writes.
    explicit ScopedWriteLock(LightReadWriteLock& rwLock) : lock(rwLock), owns(true) { rwLock.lockWrite(); }
    // Never waits; check ownsLock().
    ScopedWriteLock(LightReadWriteLock& rwLock, std::try_to_lock_t)
        : lock(rwLock), owns(rwLock.tryLockWrite()) {}
    ~ScopedWriteLock() {
        if (owns)
            lock.unlockWrite();
    }
    ScopedWriteLock(const ScopedWriteLock&) = delete;
    ScopedWriteLock& operator=(const ScopedWriteLock&) = delete;

    bool ownsLock() const { return owns; }

  private:
    LightReadWriteLock& lock;
    const bool owns;
};

} // namespace Toolkit
