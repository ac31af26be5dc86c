#pragma once
// The weak-reference cell of one Shared object.
//
// The cell is held by each weak reference and by the object itself while it lives, so it stays
// until the last of them lets go: neither a weak drop racing the object's death nor the death
// racing a drop can touch freed memory. A lock marks the object pointer busy (low bit) while it
// tries to add a reference; the dying object clears the pointer only when no lock is in
// progress, so a lock never touches an object after its count reached 0 and it was deleted.
// Nothing here allocates; clearing may spin for the length of one concurrent lock.

#include <atomic>
#include <cstdint>

namespace Toolkit {

class Shared;

class WeakCell {
  public:
    // Starts with one holder: the object's own.
    explicit WeakCell(Shared* object) noexcept;
    WeakCell(const WeakCell&) = delete;
    WeakCell& operator=(const WeakCell&) = delete;

    void retain() noexcept { holders.fetch_add(1, std::memory_order_relaxed); }
    // Drops one holder; the last one frees the cell.
    void release() noexcept;

    // The object with one more strong reference, or null once it has died (or is dying).
    Shared* lock() noexcept;

    // Called once by the object before it dies: weak references find nothing from now on.
    void clearObject() noexcept;

    bool expired() const noexcept { return object.load(std::memory_order_acquire) == 0; }
    // Weak references plus one while the object lives.
    std::uint32_t holderCount() const noexcept { return holders.load(std::memory_order_acquire); }

  private:
    static constexpr std::uintptr_t kBusy = 1;

    std::atomic<std::uintptr_t> object;
    std::atomic<std::uint32_t> holders{1};
};

} // namespace Toolkit
