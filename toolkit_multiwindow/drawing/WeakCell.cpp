#include "toolkit_multiwindow/drawing/WeakCell.h"

#include "toolkit_multiwindow/drawing/Shared.h"

#include <thread>

namespace Toolkit {

WeakCell::WeakCell(Shared* target) noexcept : object(reinterpret_cast<std::uintptr_t>(target)) {}

void WeakCell::release() noexcept {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

Shared* WeakCell::lock() noexcept {
    std::uintptr_t current = object.load(std::memory_order_acquire);
    for (;;) {
        if (current == 0)
            return nullptr;
        if ((current & kBusy) != 0) {
            // Another lock is in progress; it finishes within a few instructions.
            std::this_thread::yield();
            current = object.load(std::memory_order_acquire);
            continue;
        }
        if (object.compare_exchange_weak(current, current | kBusy, std::memory_order_acquire,
                                         std::memory_order_acquire))
            break;
    }
    auto* target = reinterpret_cast<Shared*>(current);
    const bool locked = target->tryAddReference();
    object.store(current, std::memory_order_release);
    return locked ? target : nullptr;
}

void WeakCell::clearObject() noexcept {
    std::uintptr_t current = object.load(std::memory_order_acquire);
    for (;;) {
        if ((current & kBusy) != 0) {
            // A lock holds the object busy: it will see the count at 0 and let go.
            std::this_thread::yield();
            current = object.load(std::memory_order_acquire);
            continue;
        }
        if (object.compare_exchange_weak(current, 0, std::memory_order_acq_rel, std::memory_order_acquire))
            return;
    }
}

} // namespace Toolkit
