#include "toolkit_multiwindow/LightweightSemaphore.h"

#include <algorithm>
#include <new>

LightweightSemaphore::LightweightSemaphore() : sema(dispatch_semaphore_create(0)) {
    if (sema == nullptr)
        throw std::bad_alloc();
}

LightweightSemaphore::~LightweightSemaphore() {
    dispatch_release(sema);
}

bool LightweightSemaphore::tryWait() noexcept {
    std::int32_t old = count.load(std::memory_order_relaxed);
    return old > 0 &&
           count.compare_exchange_strong(old, old - 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void LightweightSemaphore::wait() noexcept {
    if (tryWait())
        return;
    for (int attempt = 0; attempt < kSpinAttempts; ++attempt) {
        if (tryWait())
            return;
    }
    if (count.fetch_sub(1, std::memory_order_acquire) > 0)
        return;
    dispatch_semaphore_wait(sema, DISPATCH_TIME_FOREVER);
}

void LightweightSemaphore::signal(int n) noexcept {
    const std::int32_t before = count.fetch_add(n, std::memory_order_release);
    const std::int32_t toWake = std::min(-before, n);
    for (std::int32_t i = 0; i < toWake; ++i)
        dispatch_semaphore_signal(sema);
}
