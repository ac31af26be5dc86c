#include "support/AllocationCounter.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

struct ThreadCounts {
    int activeCounters = 0;
    std::size_t allocations = 0;
    std::size_t deallocations = 0;
    // Bytes of counted blocks not yet freed, and their most since the last counter started.
    std::size_t liveBytes = 0;
    std::size_t peakBytes = 0;
};

// Constant-initialised, so that operator new can touch it on any thread at any time.
constinit thread_local ThreadCounts counts;

} // namespace

namespace halvo::test {

AllocationCounter::AllocationCounter() noexcept
    : allocationsAtStart(counts.allocations), deallocationsAtStart(counts.deallocations),
      bytesAtStart(counts.liveBytes) {
    ++counts.activeCounters;
    counts.peakBytes = counts.liveBytes;
}

AllocationCounter::~AllocationCounter() {
    --counts.activeCounters;
}

std::size_t AllocationCounter::allocations() const noexcept {
    return counts.allocations - allocationsAtStart;
}

std::size_t AllocationCounter::deallocations() const noexcept {
    return counts.deallocations - deallocationsAtStart;
}

std::size_t AllocationCounter::peakBytes() const noexcept {
    return counts.peakBytes > bytesAtStart ? counts.peakBytes - bytesAtStart : 0;
}

} // namespace halvo::test

#if !defined(HALVO_THREAD_SANITIZER_BUILD)

// The replaced operators: the full set, so that every form counts and pairs with its own free.
namespace {

void* tryAllocate(std::size_t size, std::size_t alignment) noexcept {
    if (size == 0)
        size = 1;
    void* memory = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        memory = std::malloc(size);
    } else if (posix_memalign(&memory, alignment, size) != 0) {
        memory = nullptr;
    }
    if (memory != nullptr && counts.activeCounters > 0) {
        ++counts.allocations;
        counts.liveBytes += malloc_usable_size(memory);
        counts.peakBytes = std::max(counts.peakBytes, counts.liveBytes);
    }
    return memory;
}

void* allocate(std::size_t size, std::size_t alignment) {
    for (;;) {
        if (void* memory = tryAllocate(size, alignment))
            return memory;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

void* allocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void release(void* memory) noexcept {
    if (memory == nullptr)
        return;
    if (counts.activeCounters > 0) {
        ++counts.deallocations;
        counts.liveBytes -= std::min(counts.liveBytes, malloc_usable_size(memory));
    }
    std::free(memory);
}

constexpr std::size_t kDefault = alignof(std::max_align_t);

std::size_t alignmentOf(std::align_val_t alignment) {
    return static_cast<std::size_t>(alignment);
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size, kDefault);
}
void* operator new[](std::size_t size) {
    return allocate(size, kDefault);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, kDefault);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, kDefault);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, alignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, alignmentOf(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, alignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, alignmentOf(alignment));
}

void operator delete(void* memory) noexcept {
    release(memory);
}
void operator delete[](void* memory) noexcept {
    release(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    release(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    release(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    release(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    release(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    release(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    release(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    release(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    release(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    release(memory);
}

#endif
