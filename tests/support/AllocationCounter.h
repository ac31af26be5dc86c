#pragma once
// Counts what the calling thread allocates and frees through the global operator new and delete
// while a counter is alive, so that tests can show a real-time path never allocates. Other threads
// are not counted. The AddressSanitizer tree counts too (the replaced operators allocate through
// its malloc); the ThreadSanitizer tree keeps its own operators: kCounting is false there and
// tests skip their allocation assertions.

#include <cstddef>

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

    // Since construction, on the constructing thread; call them there.
    std::size_t allocations() const noexcept;
    std::size_t deallocations() const noexcept;
    // The most bytes this thread held at once, since construction, in blocks it allocated while
    // counting (as the allocator sized them). A counter made later starts the figure again.
    std::size_t peakBytes() const noexcept;

  private:
    std::size_t allocationsAtStart;
    std::size_t deallocationsAtStart;
    std::size_t bytesAtStart;
};

} // namespace halvo::test
