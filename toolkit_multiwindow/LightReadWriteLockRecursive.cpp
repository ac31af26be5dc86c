#include "toolkit_multiwindow/LightReadWriteLockRecursive.h"

#include <functional>
#include <thread>

namespace Toolkit {

std::uint64_t LightReadWriteLockRecursive::currentThreadKey() {
    return std::hash<std::thread::id>{}(std::this_thread::get_id());
}

bool LightReadWriteLockRecursive::tryLockRead() noexcept {
    if (writeOwner.load(std::memory_order_relaxed) == currentThreadKey())
        return true;
    return LightReadWriteLock::tryLockRead();
}

void LightReadWriteLockRecursive::lockRead() {
    if (writeOwner.load(std::memory_order_relaxed) == currentThreadKey())
        return;
    LightReadWriteLock::lockRead();
}

void LightReadWriteLockRecursive::unlockRead() noexcept {
    if (writeOwner.load(std::memory_order_relaxed) == currentThreadKey())
        return;
    LightReadWriteLock::unlockRead();
}

bool LightReadWriteLockRecursive::tryLockWrite() noexcept {
    const std::uint64_t me = currentThreadKey();
    if (writeOwner.load(std::memory_order_relaxed) == me) {
        ++writeRecursion;
        return true;
    }
    if (!LightReadWriteLock::tryLockWrite())
        return false;
    writeOwner.store(me, std::memory_order_relaxed);
    ++writeRecursion;
    return true;
}

void LightReadWriteLockRecursive::lockWrite() {
    const std::uint64_t me = currentThreadKey();
    if (writeOwner.load(std::memory_order_relaxed) == me) {
        ++writeRecursion;
        return;
    }
    LightReadWriteLock::lockWrite();
    writeOwner.store(me, std::memory_order_relaxed);
    ++writeRecursion;
}

void LightReadWriteLockRecursive::unlockWrite() noexcept {
    if (--writeRecursion > 0)
        return;
    writeOwner.store(0, std::memory_order_relaxed);
    LightReadWriteLock::unlockWrite();
}

} // namespace Toolkit
