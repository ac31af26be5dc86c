#pragma once
// Holds the read side of a reader-writer lock for one scope.

#include "toolkit_multiwindow/LightReadWriteLock.h"

#include <mutex>

namespace Toolkit {

class ScopedReadLock {
  public:
    // May block while a writer holds or waits.
    explicit ScopedReadLock(LightReadWriteLock& rwLock) : lock(rwLock), owns(true) { rwLock.lockRead(); }
    // Never waits; check ownsLock().
    ScopedReadLock(LightReadWriteLock& rwLock, std::try_to_lock_t)
        : lock(rwLock), owns(rwLock.tryLockRead()) {}
    ~ScopedReadLock() {
        if (owns)
            lock.unlockRead();
    }
    ScopedReadLock(const ScopedReadLock&) = delete;
    ScopedReadLock& operator=(const ScopedReadLock&) = delete;

    bool ownsLock() const { return owns; }

  private:
    LightReadWriteLock& lock;
    const bool owns;
};

} // namespace Toolkit
