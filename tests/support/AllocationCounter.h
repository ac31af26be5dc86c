#pragma once
// Counts what the calling thread allocates and frees while a counter is alive, so that tests can
// show a real-time path never allocates: operator new and delete and the C allocator alike
// (malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign and free), with the bytes held
// at the peak. Other threads are not counted. The AddressSanitizer tree counts through the
// sanitizer allocator's hooks, trees without a sanitizer through our own entry points of the C
// allocator over glibc's; in both the replaced operators allocate through malloc. The
// ThreadSanitizer tree keeps its own allocator: kCounting is false there and tests skip their
// allocation assertions. The same operators can be told to fail, so that tests can show what a
// failed allocation leaves behind.

#include <cstddef>
#include <cstdint>

namespace halvo::test {

class AllocationCounter {
  public:
#if defined(HALVO_THREAD_SANITIZER_BUILD)
    static constexpr bool kCounting = false;
#else
    static constexpr bool kCounting = true;
#endif

    // Counting starts here and stops when the last counter of this thread goes away.
    AllocationCounter() noexcept;
    ~AllocationCounter();

    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Since construction, on the constructing thread; call them there. A realloc that moves counts
    // as one allocation and one release.
    std::size_t allocations() const noexcept;
    std::size_t deallocations() const noexcept;
    // Those through operator new and delete alone: for code whose C libraries keep their own
    // buffers (the X library's replies), which only the other counts see.
    std::size_t operatorNewAllocations() const noexcept;
    std::size_t operatorDeleteReleases() const noexcept;
    // The most bytes the thread held at once since construction, beyond what it held then (the
    // allocator's usable sizes). A counter made inside another sees its own peak; the outer one's
    // is whole again once the inner one is gone.
    std::size_t peakBytes() const noexcept;

    // Makes the calling thread's n-th operator new from now on (1: the next) fail as an exhausted
    // heap does: the new-handler is called, and without one std::bad_alloc is thrown (the nothrow
    // forms give null). 0 cancels. Counters need not be alive; not in the ThreadSanitizer tree.
    static void failOperatorNew(std::size_t n) noexcept;
    // Whether the failure asked for last has happened.
    static bool operatorNewFailed() noexcept;
    // As failOperatorNew, but counted over every thread (a loader's, a worker's): the n-th operator
    // new of the process from now fails. Answers what was left of the count before: 0 once the
    // call asked for failed, and n minus the calls made while none did, so that n = SIZE_MAX counts
    // them.
    static std::size_t failAnyThreadsOperatorNew(std::size_t n) noexcept;

  private:
    std::size_t allocationsAtStart;
    std::size_t deallocationsAtStart;
    std::size_t newAllocationsAtStart;
    std::size_t deleteReleasesAtStart;
    std::int64_t bytesAtStart;
    std::int64_t outerPeak;
};

} // namespace halvo::test
