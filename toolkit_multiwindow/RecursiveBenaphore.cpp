#include "toolkit_multiwindow/RecursiveBenaphore.h"

#include <new>

RecursiveBenaphore::RecursiveBenaphore() : sema(dispatch_semaphore_create(0)) {
    if (sema == nullptr)
        throw std::bad_alloc();
}

RecursiveBenaphore::~RecursiveBenaphore() {
    dispatch_release(sema);
}

void RecursiveBenaphore::lock() noexcept {
    const std::thread::id me = std::this_thread::get_id();
    if (count.fetch_add(1, std::memory_order_acquire) > 0 && owner.load(std::memory_order_relaxed) != me)
        dispatch_semaphore_wait(sema, DISPATCH_TIME_FOREVER);
    owner.store(me, std::memory_order_relaxed);
    ++recursion;
}

bool RecursiveBenaphore::tryLock() noexcept {
    const std::thread::id me = std::this_thread::get_id();
    if (owner.load(std::memory_order_relaxed) == me) {
        count.fetch_add(1, std::memory_order_relaxed);
        ++recursion;
        return true;
    }
    std::int32_t expected = 0;
    if (count.load(std::memory_order_relaxed) == 0 &&
        count.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        owner.store(me, std::memory_order_relaxed);
        ++recursion;
        return true;
    }
    return false;
}

void RecursiveBenaphore::unlock() noexcept {
    if (--recursion > 0) {
        count.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    owner.store(std::thread::id{}, std::memory_order_relaxed);
    if (count.fetch_sub(1, std::memory_order_release) > 1)
        dispatch_semaphore_signal(sema);
}
