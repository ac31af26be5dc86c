#pragma once
// A standard allocator for the sample vectors of a chain build (decoded, resampled, mixed and
// measured impulses, the resampler's phase tables). Large vectors are SampleBuffer blocks: mapped
// by the engine and reused through its pool, in a few sizes per octave so that the next build's
// impulses of a similar length take the pages the last one left. They never enter the process
// allocator's arenas, where buffers of changing sizes, made on one thread and freed on another,
// leave memory that the allocator keeps and the system counts as resident. Small vectors come from
// operator new. Any thread; allocates (never on the audio thread).

#include "dsp/QConverror.h"
#include "dsp/SampleBuffer.h"

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

namespace halvo::dsp {

template <class T> class SampleAllocator {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::max_align_t));

  public:
    using value_type = T;

    SampleAllocator() noexcept = default;
    template <class U> SampleAllocator(const SampleAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (!isPooled(bytes))
            return static_cast<T*>(::operator new(bytes));
        try {
            return reinterpret_cast<T*>(SampleBuffer::allocateReusable(floatsFor(bytes)));
        } catch (const QConverror&) {
            throw std::bad_alloc();
        }
    }

    void deallocate(T* block, std::size_t n) noexcept {
        if (isPooled(n * sizeof(T)))
            SampleBuffer::release(reinterpret_cast<float*>(block));
        else
            ::operator delete(block);
    }

    template <class U> bool operator==(const SampleAllocator<U>&) const noexcept { return true; }

  private:
    static bool isPooled(std::size_t bytes) noexcept { return bytes >= SampleBuffer::kMappedBytes; }
    static std::size_t floatsFor(std::size_t bytes) noexcept {
        return (bytes + sizeof(float) - 1) / sizeof(float);
    }
};

// The sample vector of a chain build.
using SampleVector = std::vector<float, SampleAllocator<float>>;

} // namespace halvo::dsp
