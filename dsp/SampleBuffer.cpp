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
#ifdef MADV_HUGEPAGE
// Blocks from this size on are offered the system's large pages.
constexpr std::size_t kHugeBlockBytes = std::size_t{4} << 20;
#endif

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

// Mapped blocks given back wait here for the next block, so that a rebuilt chain takes pages that
// are already there instead of faulting in fresh ones and unmapping old ones (which interrupts
// every core the process runs on). Under a hypervisor a fresh page costs about 10 us to fault in:
// a build at a new reverb time, whose impulses and spectra all change length, faulted in 30 MB of
// them (some 300 ms of CPU) while the blocks of the last build waited here in other sizes. So any
// waiting pages serve: a block of the same size first (the newest), else the front of the
// smallest larger one (its tail keeps waiting), else a run of waiting blocks that lie next to one
// another (blocks mapped one after another usually do), cut the same way. Pages are never moved
// (mremap): moved pages cost a third of fresh ones to touch again. Past kPoolLimit bytes waiting,
// released blocks are unmapped. Never on the audio thread. Ended with the module (its waiting
// blocks unmapped), never by static destruction, since the segment workers of an engine still
// alive at exit may outlive that.
class BlockPool {
  public:
    static constexpr std::size_t kPoolLimit = std::size_t{128} << 20;

    // A block of bytes (whole pages) made of waiting pages, or null when none serve.
    char* take(std::size_t bytes) {
        const auto larger = waiting.lower_bound(bytes);
        if (larger != waiting.end()) {
            const std::size_t had = larger->first;
            char* block = larger->second.back();
            forget(larger, larger->second.end() - 1);
            return cut(block, had, bytes);
        }
        return takeRun(bytes);
    }

    // False when the pool is full (or cannot grow its list): the caller unmaps the block.
    bool give(char* block, std::size_t bytes) noexcept {
        if (waitingBytes + bytes > kPoolLimit)
            return false;
        return keep(block, bytes);
    }

    ~BlockPool() {
        for (const auto& [bytes, blocks] : waiting)
            for (char* block : blocks)
                unmap(block, bytes);
    }

  private:
    // Waiting blocks by size, the newest of a size last; every size listed has a block.
    using Waiting = std::map<std::size_t, std::vector<char*>>;

    void forget(Waiting::iterator size, std::vector<char*>::iterator block) {
        size->second.erase(block);
        waitingBytes -= size->first;
        if (size->second.empty())
            waiting.erase(size);
    }

    // The front bytes of a waiting range of had bytes; the rest waits (or goes back to the system
    // when the list cannot grow).
    char* cut(char* range, std::size_t had, std::size_t bytes) noexcept {
        if (had > bytes && !keep(range + bytes, had - bytes))
            unmap(range + bytes, had - bytes);
        return range;
    }

    // The shortest run of adjacent waiting blocks that holds bytes, cut to it; null when none does.
    char* takeRun(std::size_t bytes) {
        std::vector<std::pair<char*, std::size_t>> ranges;
        for (const auto& [size, blocks] : waiting)
            for (char* block : blocks)
                ranges.emplace_back(block, size);
        std::sort(ranges.begin(), ranges.end());
        std::size_t bestFirst = ranges.size();
        std::size_t bestCount = 0;
        std::size_t bestBytes = 0;
        for (std::size_t first = 0; first < ranges.size();) {
            std::size_t last = first;
            std::size_t run = ranges[first].second;
            while (run < bytes && last + 1 < ranges.size() &&
                   ranges[last].first + ranges[last].second == ranges[last + 1].first)
                run += ranges[++last].second;
            if (run >= bytes && (bestCount == 0 || run < bestBytes)) {
                bestFirst = first;
                bestCount = last - first + 1;
                bestBytes = run;
            }
            ++first;
        }
        if (bestCount == 0)
            return nullptr;
        for (std::size_t k = bestFirst; k < bestFirst + bestCount; ++k) {
            const auto size = waiting.find(ranges[k].second);
            forget(size, std::find(size->second.begin(), size->second.end(), ranges[k].first));
        }
        return cut(ranges[bestFirst].first, bestBytes, bytes);
    }

    bool keep(char* block, std::size_t bytes) noexcept {
        try {
            waiting[bytes].push_back(block);
        } catch (...) {
            return false;
        }
        waitingBytes += bytes;
        return true;
    }

    Waiting waiting;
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

// Without a pool there is nothing to take: only a give starts one. A pool that cannot list its
// blocks to join them answers nothing, and the block is mapped fresh.
char* takeBlock(std::size_t bytes) noexcept {
    const std::lock_guard lock(poolMutex);
    try {
        return pool != nullptr ? pool->take(bytes) : nullptr;
    } catch (...) {
        return nullptr;
    }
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
            // The phase table of an odd working rate takes up to 16 MB: in pages of 2 MB, where the
            // system has them, it faults in a few times instead of four thousand. Such blocks are
            // written whole; at most their rounding (an eighth) becomes resident unwritten.
#ifdef MADV_HUGEPAGE
            if (blockBytes >= kHugeBlockBytes)
                ::madvise(block, blockBytes, MADV_HUGEPAGE);
#endif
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
