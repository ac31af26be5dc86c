#include "toolkit_multiwindow/drawing/Shared.h"

#include "toolkit_multiwindow/drawing/WeakCell.h"

namespace Toolkit {

Shared::~Shared() {
    // Objects owned outside SharedPtr (a script's bitmap) die here without a last release.
    detachWeakCell();
}

void Shared::release() noexcept {
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    detachWeakCell();
    delete this;
}

bool Shared::tryAddReference() noexcept {
    std::uint32_t count = refCount.load(std::memory_order_relaxed);
    while (count > 0) {
        if (refCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                           std::memory_order_relaxed))
            return true;
    }
    return false;
}

WeakCell* Shared::takeWeakReference() {
    WeakCell* cell = weakCell.load(std::memory_order_acquire);
    if (cell == nullptr) {
        auto* fresh = new WeakCell(this);
        if (weakCell.compare_exchange_strong(cell, fresh, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
            cell = fresh;
        } else {
            // Another thread placed its cell first.
            delete fresh;
        }
    }
    cell->retain();
    return cell;
}

void Shared::detachWeakCell() noexcept {
    WeakCell* cell = weakCell.exchange(nullptr, std::memory_order_acq_rel);
    if (cell == nullptr)
        return;
    cell->clearObject();
    cell->release();
}

} // namespace Toolkit
