#include "dsp/SampleBuffer.h"

#include "dsp/QConverror.h"
#include "platform/ModuleResources.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace halvo::dsp {

namespace {

// A cache line: enough for every SIMD width and for the FFT's alignment test. The samples start
// this far into their block, behind the block's header.
constexpr std::size_t kAlignment = SampleBuffer::kHeaderBytes;
constexpr std::align_val_t kHeapAlignment{kAlignment};

// What release needs to give a block back.
struct BlockHeader {
    std::size_t bytes = 0;
    bool mapped = false;
};
static_assert(sizeof(BlockHeader) <= kAlignment);

std::atomic<std::size_t> mappedBytes{0};

// AddressSanitizer sees mapped blocks only as we describe them (the macros are empty in other
// builds): in use, a block's header fields and its samples are addressable and the header's padding
// and the tail past the samples are not; waiting in the pool, none of it is. Shadow memory is
// cleared before the pages go back to the system, since the next mapping there may be anyone's.
void fenceOff(char* from, std::size_t bytes) noexcept {
    ASAN_POISON_MEMORY_REGION(from, bytes);
}

void openUp(char* from, std::size_t bytes) noexcept {
    ASAN_UNPOISON_MEMORY_REGION(from, bytes);
}

void unmap(char* block, std::size_t bytes) noexcept {
    openUp(block, bytes);
    ::munmap(block, bytes);
}

// Mapped blocks given back wait here for a block of the same (page-rounded) size, so that a
// rebuilt chain takes pages that are already there instead of faulting in fresh ones and
// unmapping old ones (which interrupts every core the process runs on). Past kPoolLimit bytes
// waiting, released blocks are unmapped. Never on the audio thread. Ended with the module (its
// waiting blocks unmapped), never by static destruction, since the segment workers of an engine still
// alive at exit may outlive that.
class BlockPool {
  public:
    static constexpr std::size_t kPoolLimit = std::size_t{128} << 20;

    char* take(std::size_t bytes) {
        const auto found = waiting.find(bytes);
        if (found == waiting.end() || found->second.empty())
            return nullptr;
        char* block = found->second.back();
        found->second.pop_back();
        waitingBytes -= bytes;
        return block;
    }

    // False when the pool is full (or cannot grow its list): the caller unmaps the block.
    bool give(char* block, std::size_t bytes) noexcept {
        if (waitingBytes + bytes > kPoolLimit)
            return false;
        try {
            waiting[bytes].push_back(block);
        } catch (...) {
            return false;
        }
        waitingBytes += bytes;
        return true;
    }

    ~BlockPool() {
        for (const auto& [bytes, blocks] : waiting)
            for (char* block : blocks)
                unmap(block, bytes);
    }

  private:
    std::map<std::size_t, std::vector<char*>> waiting;
    std::size_t waitingBytes = 0;
};

constinit std::mutex poolMutex;
constinit BlockPool* pool = nullptr;

void endBlockPool() noexcept {
    BlockPool* ending = nullptr;
    {
        const std::lock_guard lock(poolMutex);
        ending = std::exchange(pool, nullptr);
    }
    delete ending;
}

// Every use holds poolMutex, so the module's exit never ends the pool under a loader thread still
// giving back the blocks of a build (a block given after the end starts a new pool, which the same
// exit ends in turn).
BlockPool& livingPool() {
    if (pool == nullptr) {
        pool = new BlockPool;
        platform::ModuleResources::endAtModuleExit(&endBlockPool);
    }
    return *pool;
}

// Without a pool there is nothing to take: only a give starts one.
char* takeBlock(std::size_t bytes) {
    const std::lock_guard lock(poolMutex);
    return pool != nullptr ? pool->take(bytes) : nullptr;
}

bool giveBlock(char* block, std::size_t bytes) noexcept {
    const std::lock_guard lock(poolMutex);
    try {
        return livingPool().give(block, bytes);
    } catch (...) {
        return false;
    }
}

std::size_t pageSize() noexcept {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t pageRounded(std::size_t bytes) {
    const std::size_t page = pageSize();
    return (bytes + page - 1) / page * page;
}

char* blockOf(float* samples) {
    return reinterpret_cast<char*>(samples) - kAlignment;
}

// A block of size samples whose first `used` are the caller's; the rest only rounds the block up
// to a size the pool can serve again, and is fenced off like the tail.
float* allocateBlock(std::size_t size, std::size_t used) {
    if (size == 0)
        return nullptr;
    if (size > (std::numeric_limits<std::size_t>::max() - kAlignment) / sizeof(float))
        throw QConverror(-3);
    const std::size_t bytes = kAlignment + size * sizeof(float);
    std::size_t blockBytes = bytes;
    char* block = nullptr;
    if (bytes >= SampleBuffer::kMappedBytes) {
        blockBytes = pageRounded(bytes);
        block = takeBlock(blockBytes);
        if (block != nullptr) {
            openUp(block, bytes);
            std::memset(block, 0, bytes);
        } else {
            void* fresh =
                ::mmap(nullptr, blockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (fresh == MAP_FAILED)
                throw QConverror(-3);
            // Fresh anonymous pages read as zero.
            block = static_cast<char*>(fresh);
            openUp(block, bytes);
        }
        mappedBytes.fetch_add(blockBytes, std::memory_order_relaxed);
        ::new (static_cast<void*>(block)) BlockHeader{blockBytes, true};
    } else {
        block = static_cast<char*>(::operator new[](bytes, kHeapAlignment, std::nothrow));
        if (block == nullptr)
            throw QConverror(-3);
        std::memset(block, 0, bytes);
        ::new (static_cast<void*>(block)) BlockHeader{bytes, false};
    }
    fenceOff(block + sizeof(BlockHeader), kAlignment - sizeof(BlockHeader));
    const std::size_t usedBytes = kAlignment + used * sizeof(float);
    fenceOff(block + usedBytes, blockBytes - usedBytes);
    return reinterpret_cast<float*>(block + kAlignment);
}

} // namespace

float* SampleBuffer::allocate(std::size_t size) {
    return allocateBlock(size, size);
}

float* SampleBuffer::allocateReusable(std::size_t size) {
    return allocateBlock(reusableSize(size), size);
}

void SampleBuffer::release(float* samples) noexcept {
    if (samples == nullptr)
        return;
    char* block = blockOf(samples);
    const BlockHeader header = *reinterpret_cast<const BlockHeader*>(block);
    if (header.mapped) {
        mappedBytes.fetch_sub(header.bytes, std::memory_order_relaxed);
        // Fenced off before another thread can take it from the pool.
        fenceOff(block, header.bytes);
        if (!giveBlock(block, header.bytes))
            unmap(block, header.bytes);
    } else {
        ::operator delete[](block, kHeapAlignment);
    }
}

std::size_t SampleBuffer::getMappedBytes() noexcept {
    return mappedBytes.load(std::memory_order_relaxed);
}

std::size_t SampleBuffer::reusableSize(std::size_t size) noexcept {
    constexpr std::size_t kStepsPerOctave = 8;
    if (size > (std::numeric_limits<std::size_t>::max() / 2 - kAlignment) / sizeof(float))
        return size; // allocate refuses it
    const std::size_t bytes = kAlignment + size * sizeof(float);
    if (bytes < kMappedBytes)
        return size;
    // Never finer than a page: a mapped block takes whole pages anyway.
    const std::size_t step = std::max(std::bit_floor(bytes) / kStepsPerOctave, pageSize());
    const std::size_t rounded = (bytes + step - 1) / step * step;
    return (rounded - kAlignment) / sizeof(float);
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
