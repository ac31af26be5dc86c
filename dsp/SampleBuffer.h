#pragma once
// A fixed number of floats, zeroed when made and aligned for SIMD loads and for the FFT's in-place
// paths. Allocation failures throw QConverror(-3), the engine's code for exhausted memory.
//
// Blocks of a page or more (the impulse spectra, rings and output buffers of all but the smallest
// partitions, the transforms' buffers, the delay lines) are cut in whole pages from a few large
// mappings of the system: a build makes dozens of blocks of a few pages, and once freed on another
// thread those alone kept megabytes in the loader threads' arenas. Released, their pages wait in a
// bounded pool, joined with their free neighbours, for the next block of any size: they never enter
// the process allocator's arenas, where chains of changing sizes, built on one thread and freed on
// another, would leave memory that the allocator keeps and the system counts as resident. What a
// block costs does not depend on the blocks made before it: the mappings stay few and whole however
// many builds the process has made.
//
// The sanitizers do not see mapped memory by themselves. In the AddressSanitizer tree every mapped
// block is described to it: the padding of its header and the tail past the samples asked for are
// poisoned while it is in use, the whole block while it waits in the pool, and nothing once its
// mapping goes back to the system; a read past the end or after release is reported as on the heap.
// The leak checker does not scan mapped blocks: getMappedBytes is what shows one kept too long.

#include <cstddef>

namespace halvo::dsp {

class SampleBuffer {
  public:
    // Blocks of at least this many bytes (samples and header) are mapped.
    static constexpr std::size_t kMappedBytes = 4096;
    // The bytes in front of a block's samples: its header, padded to the alignment.
    static constexpr std::size_t kHeaderBytes = 64;

    SampleBuffer() = default;
    explicit SampleBuffer(std::size_t size);
    ~SampleBuffer();

    SampleBuffer(SampleBuffer&& other) noexcept;
    SampleBuffer& operator=(SampleBuffer&& other) noexcept;
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    float* data() { return samples; }
    const float* data() const { return samples; }
    std::size_t size() const { return count; }
    void clear() noexcept;

    // Raw blocks for the engine's atomically swapped spectra; zeroed, aligned. Only release frees
    // them.
    static float* allocate(std::size_t size);
    static void release(float* block) noexcept;
    // The size, at least size, whose mapped block a released block of a similar size can serve:
    // mapped blocks rounded up to one of eight sizes per octave, and at least to whole pages. For
    // buffers whose length changes from one chain to the next; smaller sizes come back unchanged.
    static std::size_t reusableSize(std::size_t size) noexcept;
    // allocate(reusableSize(size)), of which only the first size samples may be used (the
    // sanitizer tree poisons the rest).
    static float* allocateReusable(std::size_t size);
    // Whether a block of allocate was mapped (false for null).
    static bool isMapped(const float* block) noexcept;
    // The bytes of all mapped blocks in use in the process (whole pages; not those waiting in the
    // pool), for benchmarks and diagnostics.
    static std::size_t getMappedBytes() noexcept;
    // For tests, any thread: the n-th mapped block asked for from now fails as a block the system
    // has no memory for does (waiting pages do not serve it either); 0 fails none. Answers what was
    // left of the count before: 0 once the block asked for failed, and n minus the blocks asked for
    // while none did, so that n = SIZE_MAX counts them.
    static std::size_t failMappedBlock(std::size_t n) noexcept;

  private:
    float* samples = nullptr;
    std::size_t count = 0;
};

} // namespace halvo::dsp
