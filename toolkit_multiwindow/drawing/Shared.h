#pragma once
// Intrusive, atomically counted base of bitmaps and SVG images.
//
// refCount counts SharedPtr references; the release that brings it to 0 detaches the weak cell
// and deletes the object. Copies and assignments never carry the count or the cell over: a copy
// is a new object. Weak references go through one WeakCell per object (see WeakCell.h). None of
// the operations below blocks except taking the first weak reference, which allocates the cell.

#include "toolkit_multiwindow/drawing/SharedBase.h"

#include <atomic>
#include <cstdint>

namespace Toolkit {

class WeakCell;

class Shared : public SharedBase {
  public:
    Shared() noexcept = default;
    Shared(const Shared&) noexcept : SharedBase() {}
    Shared& operator=(const Shared&) noexcept { return *this; }
    ~Shared() override;

    void addReference() noexcept { refCount.fetch_add(1, std::memory_order_relaxed); }

    // Drops one reference; the last one deletes the object.
    void release() noexcept;

    // Adds a reference only while the count is above 0, so a dying object is never revived.
    bool tryAddReference() noexcept;

    // The object's weak cell with one more weak holder; the first call allocates it.
    WeakCell* takeWeakReference();

    std::uint32_t referenceCount() const noexcept { return refCount.load(std::memory_order_acquire); }
    // For tests: the cell, or null before the first weak reference.
    const WeakCell* weakCellForTesting() const noexcept { return weakCell.load(std::memory_order_acquire); }

  private:
    void detachWeakCell() noexcept;

    std::atomic<std::uint32_t> refCount{0};
    std::atomic<WeakCell*> weakCell{nullptr};
};

} // namespace Toolkit
