#include "dsp/SampleBuffer.h"

#include "dsp/QConverror.h"

#include <algorithm>
#include <new>
#include <utility>

namespace halvo::dsp {

namespace {
// A cache line: enough for every SIMD width and for the FFT's alignment test.
constexpr std::align_val_t alignment{64};
} // namespace

float* SampleBuffer::allocate(std::size_t size) {
    if (size == 0)
        return nullptr;
    void* block = ::operator new[](size * sizeof(float), alignment, std::nothrow);
    if (block == nullptr)
        throw QConverror(-3);
    auto* floats = static_cast<float*>(block);
    std::fill(floats, floats + size, 0.0f);
    return floats;
}

void SampleBuffer::release(float* block) noexcept {
    if (block != nullptr)
        ::operator delete[](block, alignment);
}

SampleBuffer::SampleBuffer(std::size_t size) : samples(allocate(size)), count(size) {}

SampleBuffer::~SampleBuffer() {
    release(samples);
}

SampleBuffer::SampleBuffer(SampleBuffer&& other) noexcept
    : samples(std::exchange(other.samples, nullptr)), count(std::exchange(other.count, 0)) {}

SampleBuffer& SampleBuffer::operator=(SampleBuffer&& other) noexcept {
    if (this != &other) {
        release(samples);
        samples = std::exchange(other.samples, nullptr);
        count = std::exchange(other.count, 0);
    }
    return *this;
}

void SampleBuffer::clear() {
    std::fill(samples, samples + count, 0.0f);
}

} // namespace halvo::dsp
