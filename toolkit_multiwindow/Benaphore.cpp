#include "toolkit_multiwindow/Benaphore.h"

void Benaphore::lock() noexcept {
    if (count.fetch_add(1, std::memory_order_acquire) > 0)
        sema.wait();
}

bool Benaphore::tryLock() noexcept {
    std::int32_t expected = 0;
    return count.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void Benaphore::unlock() noexcept {
    if (count.fetch_sub(1, std::memory_order_release) > 1)
        sema.signal(1);
}
