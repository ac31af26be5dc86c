#include "dsp/SampleBuffer.h"

#include "dsp/QConverror.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace halvo::dsp {

namespace {

// A cache line: enough for every SIMD width and for the FFT's alignment test. The samples start
// this far into their block, behind the block's header.
constexpr std::size_t kAlignment = 64;
constexpr std::align_val_t kHeapAlignment{kAlignment};

// What release needs to give a block back.
struct BlockHeader {
    std::size_t bytes = 0;
    bool mapped = false;
};
static_assert(sizeof(BlockHeader) <= kAlignment);

std::atomic<std::size_t> mappedBytes{0};

char* blockOf(float* samples) {
    return reinterpret_cast<char*>(samples) - kAlignment;
}

} // namespace

float* SampleBuffer::allocate(std::size_t size) {
    if (size == 0)
        return nullptr;
    if (size > (std::numeric_limits<std::size_t>::max() - kAlignment) / sizeof(float))
        throw QConverror(-3);
    const std::size_t bytes = kAlignment + size * sizeof(float);
    const bool mapped = bytes >= kMappedBytes;
    char* block = nullptr;
    if (mapped) {
        void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw QConverror(-3);
        // Fresh anonymous pages read as zero.
        block = static_cast<char*>(pages);
        mappedBytes.fetch_add(bytes, std::memory_order_relaxed);
    } else {
        block = static_cast<char*>(::operator new[](bytes, kHeapAlignment, std::nothrow));
        if (block == nullptr)
            throw QConverror(-3);
        std::memset(block, 0, bytes);
    }
    ::new (static_cast<void*>(block)) BlockHeader{bytes, mapped};
    return reinterpret_cast<float*>(block + kAlignment);
}

void SampleBuffer::release(float* samples) noexcept {
    if (samples == nullptr)
        return;
    char* block = blockOf(samples);
    const BlockHeader header = *reinterpret_cast<const BlockHeader*>(block);
    if (header.mapped) {
        ::munmap(block, header.bytes);
        mappedBytes.fetch_sub(header.bytes, std::memory_order_relaxed);
    } else {
        ::operator delete[](block, kHeapAlignment);
    }
}

std::size_t SampleBuffer::getMappedBytes() noexcept {
    return mappedBytes.load(std::memory_order_relaxed);
}

bool SampleBuffer::isMapped(const float* samples) noexcept {
    if (samples == nullptr)
        return false;
    return reinterpret_cast<const BlockHeader*>(reinterpret_cast<const char*>(samples) - kAlignment)->mapped;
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

void SampleBuffer::clear() noexcept {
    std::fill(samples, samples + count, 0.0f);
}

} // namespace halvo::dsp
