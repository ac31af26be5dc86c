#include "support/AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if !defined(HALVO_SANITIZER_BUILD)
#include <malloc.h>
#endif

namespace {

struct ThreadCounts {
    int activeCounters = 0;
    std::size_t allocations = 0;
    std::size_t deallocations = 0;
    std::size_t newAllocations = 0;
    std::size_t deleteReleases = 0;
    std::int64_t bytes = 0; // allocated minus released while counting
    std::int64_t peak = 0;
    std::size_t failCountdown = 0; // the operator new calls until the one that fails
    bool failed = false;
};

// Constant-initialised, so that the allocator can touch it on any thread at any time.
constinit thread_local ThreadCounts counts;
// The operator new calls of any thread until the one that fails; 0 while none is to.
constinit std::atomic<std::size_t> processCountdown{0};

// Unused in the ThreadSanitizer tree, which keeps its own allocator uncounted.
[[maybe_unused]] bool counting() noexcept {
    return counts.activeCounters > 0;
}

[[maybe_unused]] void noteAllocation(std::size_t size) noexcept {
    ++counts.allocations;
    counts.bytes += static_cast<std::int64_t>(size);
    counts.peak = std::max(counts.peak, counts.bytes);
}

[[maybe_unused]] void noteRelease(std::size_t size) noexcept {
    ++counts.deallocations;
    counts.bytes -= static_cast<std::int64_t>(size);
}

#if defined(HALVO_ADDRESS_SANITIZER_BUILD)

} // namespace

// The sanitizer allocator's interface (sanitizer/allocator_interface.h); every allocation and
// release of the process passes the hooks, operator new's included.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                              void (*freeHook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* memory);
int __sanitizer_get_ownership(const volatile void* memory);
}

namespace {

void onMalloc(const volatile void*, std::size_t size) {
    if (counting())
        noteAllocation(size);
}

void onFree(const volatile void* memory) {
    // Called before the block is released, so its size can still be asked for; a pointer the
    // allocator does not own is left to the sanitizer's own report.
    if (counting() && memory != nullptr && __sanitizer_get_ownership(memory) != 0)
        noteRelease(__sanitizer_get_allocated_size(memory));
}

void installHooks() noexcept {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
    static_cast<void>(installed);
}

#else

void installHooks() noexcept {}

#endif

} // namespace

namespace halvo::test {

AllocationCounter::AllocationCounter() noexcept
    : allocationsAtStart(counts.allocations), deallocationsAtStart(counts.deallocations),
      newAllocationsAtStart(counts.newAllocations), deleteReleasesAtStart(counts.deleteReleases),
      bytesAtStart(counts.bytes), outerPeak(counts.peak) {
    installHooks();
    counts.peak = counts.bytes;
    ++counts.activeCounters;
}

AllocationCounter::~AllocationCounter() {
    --counts.activeCounters;
    counts.peak = std::max(counts.peak, outerPeak);
}

std::size_t AllocationCounter::allocations() const noexcept {
    return counts.allocations - allocationsAtStart;
}

std::size_t AllocationCounter::deallocations() const noexcept {
    return counts.deallocations - deallocationsAtStart;
}

std::size_t AllocationCounter::operatorNewAllocations() const noexcept {
    return counts.newAllocations - newAllocationsAtStart;
}

std::size_t AllocationCounter::operatorDeleteReleases() const noexcept {
    return counts.deleteReleases - deleteReleasesAtStart;
}

std::size_t AllocationCounter::peakBytes() const noexcept {
    return static_cast<std::size_t>(std::max<std::int64_t>(counts.peak - bytesAtStart, 0));
}

void AllocationCounter::failOperatorNew(std::size_t n) noexcept {
    counts.failCountdown = n;
    counts.failed = false;
}

bool AllocationCounter::operatorNewFailed() noexcept {
    return counts.failed;
}

std::size_t AllocationCounter::failAnyThreadsOperatorNew(std::size_t n) noexcept {
    return processCountdown.exchange(n, std::memory_order_relaxed);
}

} // namespace halvo::test

#if !defined(HALVO_SANITIZER_BUILD)

// The C allocator's entry points over glibc's own, so that every allocation of the process passes
// here; glibc documents replacing them this way, and its other functions keep working on the same
// heap.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* memory, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void __libc_free(void* memory) noexcept;
}

namespace {

void* noted(void* memory) noexcept {
    if (memory != nullptr && counting())
        noteAllocation(malloc_usable_size(memory));
    return memory;
}

bool isPowerOfTwo(std::size_t value) noexcept {
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

extern "C" void* malloc(std::size_t size) noexcept {
    return noted(__libc_malloc(size));
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    return noted(__libc_calloc(count, size));
}

extern "C" void* realloc(void* memory, std::size_t size) noexcept {
    if (memory == nullptr)
        return noted(__libc_realloc(nullptr, size));
    const std::size_t before = counting() ? malloc_usable_size(memory) : 0;
    void* moved = __libc_realloc(memory, size);
    // Null with a size: the old block stays. Null without one: it was freed.
    if (moved == nullptr && size != 0)
        return nullptr;
    if (counting())
        noteRelease(before);
    return noted(moved);
}

extern "C" void free(void* memory) noexcept {
    if (memory != nullptr && counting())
        noteRelease(malloc_usable_size(memory));
    __libc_free(memory);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) noexcept {
    return noted(__libc_memalign(alignment, size));
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return noted(__libc_memalign(alignment, size));
}

extern "C" int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0)
        return EINVAL;
    void* memory = noted(__libc_memalign(alignment, size));
    if (memory == nullptr)
        return ENOMEM;
    *result = memory;
    return 0;
}

#endif

#if !defined(HALVO_THREAD_SANITIZER_BUILD)

// The replaced operators: the full set, each over the C allocator (which counts them), so that every
// form pairs with its own free.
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
    if (memory != nullptr && counting())
        ++counts.newAllocations;
    return memory;
}

bool processFailsNow() noexcept {
    std::size_t left = processCountdown.load(std::memory_order_relaxed);
    while (left != 0 && !processCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
    }
    return left == 1;
}

// The one call a test asked to fail; a retry after the new-handler is a new attempt.
bool failsNow() noexcept {
    if (processFailsNow())
        return true;
    if (counts.failCountdown == 0 || --counts.failCountdown != 0)
        return false;
    counts.failed = true;
    return true;
}

void* allocate(std::size_t size, std::size_t alignment) {
    for (;;) {
        if (void* memory = failsNow() ? nullptr : tryAllocate(size, alignment))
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
    if (memory != nullptr && counting())
        ++counts.deleteReleases;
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
