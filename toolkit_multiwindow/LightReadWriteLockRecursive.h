#pragma once
// Reader-writer lock whose write owner may read and write again freely; the write side is free
// once the owner has unlocked it as often as it took it. Readers are not recursive.

#include "toolkit_multiwindow/LightReadWriteLock.h"

#include <atomic>
#include <cstdint>

namespace Toolkit {

class LightReadWriteLockRecursive : public LightReadWriteLock {
  public:
    LightReadWriteLockRecursive() = default;
    ~LightReadWriteLockRecursive() override = default;

    bool tryLockRead() noexcept override;
    void lockRead() override;
    void unlockRead() noexcept override;
    bool tryLockWrite() noexcept override;
    void lockWrite() override;
    void unlockWrite() noexcept override;

  private:
    static std::uint64_t currentThreadKey();

    // Hash of the writing thread's identity, 0 when none. Every thread reads it, so it is atomic;
    // relaxed suffices because only the owner ever stores its own key.
    std::atomic<std::uint64_t> writeOwner{0};
    // Touched by the write owner only.
    std::int32_t writeRecursion = 0;
};

} // namespace Toolkit
