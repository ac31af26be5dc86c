#pragma once
// A fixed number of floats, zeroed when made and aligned for SIMD loads and for the FFT's in-place
// paths. Allocation failures throw QConverror(-3), the engine's code for exhausted memory.

#include <cstddef>

namespace halvo::dsp {

class SampleBuffer {
  public:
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
    void clear();

    // Raw blocks for the engine's atomically swapped spectra; zeroed, aligned.
    static float* allocate(std::size_t size);
    static void release(float* block) noexcept;

  private:
    float* samples = nullptr;
    std::size_t count = 0;
};

} // namespace halvo::dsp
