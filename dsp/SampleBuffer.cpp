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
#include <mutex>
#include <new>
#include <utility>

namespace halvo::dsp {

namespace {

// A cache line: enough for every SIMD width and for the FFT's alignment test. The samples start
// this far into their block, behind the block's header.
constexpr std::size_t kAlignment = SampleBuffer::kHeaderBytes;
constexpr std::align_val_t kHeapAlignment{kAlignment};
// The mappings blocks are cut from.
constexpr std::size_t kChunkBytes = std::size_t{32} << 20;
// Blocks from this size on that no waiting pages serve get a mapping of their own, offered the
// system's large pages.
constexpr std::size_t kHugeBlockBytes = std::size_t{4} << 20;
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// Pages given back that may hold data wait up to this many bytes; past it the pool gives pages
// back to the system until a quarter of it is free again.
constexpr std::size_t kPoolLimit = std::size_t{128} << 20;
constexpr std::size_t kTrimmedTo = kPoolLimit / 4 * 3;

struct Chunk;

// What release needs to give a block back.
struct BlockHeader {
    std::size_t bytes = 0;
    Chunk* chunk = nullptr;
    bool mapped = false;
};
static_assert(sizeof(BlockHeader) <= kAlignment);

std::atomic<std::size_t> mappedBytes{0};
// Mapped blocks to ask for until the one that fails; 0 while none is to (tests only).
std::atomic<std::size_t> blocksUntilFailure{0};

bool failsAsAsked() noexcept {
    std::size_t left = blocksUntilFailure.load(std::memory_order_relaxed);
    while (left != 0 &&
           !blocksUntilFailure.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
    }
    return left == 1;
}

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

std::size_t pageSize() noexcept {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t roundedUp(std::size_t bytes, std::size_t step) noexcept {
    return (bytes + step - 1) / step * step;
}

// Bit maps of one bit per page, in words of 64.
using Word = std::uint64_t;
constexpr std::size_t kWordBits = 64;

std::size_t wordsFor(std::size_t bits) noexcept {
    return (bits + kWordBits - 1) / kWordBits;
}

// The first bit from `from` on (before `end`) that is set (or clear); end when none is.
std::size_t nextBit(const Word* bits, std::size_t from, std::size_t end, bool set) noexcept {
    while (from < end) {
        const std::size_t word = from / kWordBits;
        Word w = set ? bits[word] : ~bits[word];
        w &= ~Word{0} << (from % kWordBits);
        if (w != 0)
            return std::min(word * kWordBits + static_cast<std::size_t>(std::countr_zero(w)), end);
        from = (word + 1) * kWordBits;
    }
    return end;
}

// Calls apply(word, mask) for the words that hold bits from .. from + count.
template <typename Apply> void forBits(std::size_t from, std::size_t count, Apply&& apply) noexcept {
    for (std::size_t end = from + count; from < end;) {
        const std::size_t bit = from % kWordBits;
        const std::size_t n = std::min(kWordBits - bit, end - from);
        const Word mask = (n == kWordBits ? ~Word{0} : (Word{1} << n) - 1) << bit;
        apply(from / kWordBits, mask);
        from += n;
    }
}

void setBits(Word* bits, std::size_t from, std::size_t count, bool set) noexcept {
    forBits(from, count, [&](std::size_t word, Word mask) { bits[word] = set ? bits[word] | mask : bits[word] & ~mask; });
}

std::size_t countBits(const Word* bits, std::size_t from, std::size_t count) noexcept {
    std::size_t n = 0;
    forBits(from, count, [&](std::size_t word, Word mask) { n += static_cast<std::size_t>(std::popcount(bits[word] & mask)); });
    return n;
}

// One mapping the pool cuts blocks from, described in its own first pages: a bit per page handed
// out, and a bit per page that may hold data (written since it was mapped or last given back to
// the system); every other page reads as zero. Blocks are whole pages, so pages given back join
// their free neighbours by themselves, and the mapping stays one mapping whatever is cut from it.
struct Chunk {
    Chunk* next = nullptr;
    std::size_t bytes = 0;
    std::size_t pages = 0;
    std::size_t firstPage = 0; // past the description
    std::size_t usedPages = 0;
    std::size_t dirtyFreePages = 0;
    std::size_t longestFree = 0; // at least the longest run of free pages
    Word* used = nullptr;
    Word* dirty = nullptr;

    char* page(std::size_t index) noexcept { return reinterpret_cast<char*>(this) + index * pageSize(); }
    std::size_t indexOf(const char* at) const noexcept {
        return static_cast<std::size_t>(at - reinterpret_cast<const char*>(this)) / pageSize();
    }
    // Calls visit(first, end) for each run of free pages in turn until it answers false.
    template <typename Visit> void forFreeRuns(Visit&& visit) noexcept {
        for (std::size_t first = nextBit(used, firstPage, pages, false); first < pages;) {
            const std::size_t end = nextBit(used, first, pages, true);
            if (!visit(first, end))
                return;
            first = nextBit(used, end, pages, false);
        }
    }
};

std::size_t describingPages(std::size_t pages) noexcept {
    return roundedUp(sizeof(Chunk) + 2 * wordsFor(pages) * sizeof(Word), pageSize()) / pageSize();
}

// A new mapping with room for a block of blockPages: a chunk of kChunkBytes, or for a block from
// kHugeBlockBytes on (or too large for one) a mapping of its own in whole large pages. Null when
// the system has no memory for it.
Chunk* mapChunk(std::size_t blockPages) noexcept {
    const std::size_t page = pageSize();
    std::size_t pages = kChunkBytes / page;
    const bool own = blockPages * page >= kHugeBlockBytes || blockPages + describingPages(pages) > pages;
    if (own) {
        // The description of a few more pages than the block's is room enough for the rounding.
        const std::size_t slack = kHugePageBytes / page;
        pages = roundedUp((blockPages + describingPages(blockPages + 2 * slack)) * page, kHugePageBytes) / page;
    }
    const std::size_t bytes = pages * page;
    void* mapping = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    // The phase table of an odd working rate takes up to 16 MB: in pages of 2 MB, where the
    // system has them, it faults in a few times instead of four thousand.
#ifdef MADV_HUGEPAGE
    if (own)
        ::madvise(mapping, bytes, MADV_HUGEPAGE);
#endif
    auto* chunk = ::new (mapping) Chunk;
    const std::size_t words = wordsFor(pages);
    chunk->bytes = bytes;
    chunk->pages = pages;
    chunk->firstPage = describingPages(pages);
    chunk->longestFree = pages - chunk->firstPage;
    // Fresh pages read as zero: no page is used or written yet, but the description and the bits
    // past the last page count as used.
    chunk->used = reinterpret_cast<Word*>(static_cast<char*>(mapping) + sizeof(Chunk));
    chunk->dirty = chunk->used + words;
    setBits(chunk->used, 0, chunk->firstPage, true);
    setBits(chunk->used, pages, words * kWordBits - pages, true);
    fenceOff(chunk->page(chunk->firstPage), bytes - chunk->firstPage * page);
    return chunk;
}

void unmapChunks(Chunk* chunk) noexcept {
    while (chunk != nullptr) {
        Chunk* next = chunk->next;
        const std::size_t bytes = chunk->bytes;
        openUp(reinterpret_cast<char*>(chunk), bytes);
        ::munmap(chunk, bytes);
        chunk = next;
    }
}

// A mapped block handed out: where it starts, and the bytes at its start to zero (pages that may
// hold data of an earlier block lie in this span; pages outside it read as zero).
struct Taken {
    Chunk* chunk = nullptr;
    char* block = nullptr;
    std::size_t zeroFrom = 0;
    std::size_t zeroTo = 0;
};

// Mapped blocks are cut from a few large mappings, and pages given back wait there for the next
// block, so that a rebuilt chain takes pages that are already there instead of faulting in fresh
// ones. Under a hypervisor a fresh page costs about 10 us to fault in: a build at a new reverb
// time, whose impulses and spectra all change length, faulted in 30 MB of them (some 300 ms of
// CPU) while the blocks of the last build waited in other sizes. So any waiting pages serve any
// block: the shortest run of free pages that holds it (pages given back join their neighbours),
// else a new mapping. The pool's cost never grows with the builds before: a block mapped on its
// own and given back cut into pieces left thousands of one-page mappings, searched on every take
// and unmapped one by one. Past kPoolLimit bytes of given-back pages the pool gives pages back to
// the system: whole mappings nothing is cut from first, then free runs within the others (their
// pages then read as zero, so they are not cleared again). Every use holds poolMutex; never on the
// audio thread. Ended with the module, never by static destruction, since the segment workers of
// an engine still alive at exit may outlive that: the end unmaps the mappings nothing is cut from,
// and a mapping whose blocks come back later is ended by the same exit in turn.
class BlockPool {
  public:
    // A block of `pages` from the waiting pages; no block when no run of free pages holds it.
    Taken take(std::size_t pages) noexcept {
        Chunk* best = nullptr;
        std::size_t bestFirst = 0;
        std::size_t bestLength = std::numeric_limits<std::size_t>::max();
        for (Chunk* chunk = chunks; chunk != nullptr && bestLength != pages; chunk = chunk->next) {
            if (chunk->longestFree < pages)
                continue;
            std::size_t longest = 0;
            chunk->forFreeRuns([&](std::size_t first, std::size_t end) {
                const std::size_t length = end - first;
                longest = std::max(longest, length);
                if (length >= pages && length < bestLength) {
                    best = chunk;
                    bestFirst = first;
                    bestLength = length;
                }
                return true;
            });
            chunk->longestFree = longest;
        }
        if (best == nullptr)
            return {};
        return cut(*best, bestFirst, pages);
    }

    // The first pages of a mapping no other thread has seen yet, which joins the pool.
    Taken takeFrom(Chunk& fresh, std::size_t pages) noexcept {
        Chunk** last = &chunks;
        while (*last != nullptr)
            last = &(*last)->next;
        *last = &fresh;
        return cut(fresh, fresh.firstPage, pages);
    }

    void give(Chunk& chunk, char* block, std::size_t pages) noexcept {
        setBits(chunk.used, chunk.indexOf(block), pages, false);
        chunk.usedPages -= pages;
        chunk.dirtyFreePages += pages;
        waitingPages += pages;
        // Joined with its neighbours the run may be longer than any before: the next take looks.
        chunk.longestFree = chunk.pages - chunk.firstPage;
    }

    // Past the limit, gives pages back to the system; the mappings to unmap (outside the lock).
    Chunk* trim() noexcept {
        const std::size_t page = pageSize();
        if (waitingPages * page <= kPoolLimit)
            return nullptr;
        Chunk* ending = takeOutUnused([&] { return waitingPages * page > kTrimmedTo; });
        for (Chunk* chunk = chunks; chunk != nullptr && waitingPages * page > kTrimmedTo; chunk = chunk->next) {
            chunk->forFreeRuns([&](std::size_t first, std::size_t end) {
                const std::size_t dirtyPages = countBits(chunk->dirty, first, end - first);
                if (dirtyPages > 0 && ::madvise(chunk->page(first), (end - first) * page, MADV_DONTNEED) == 0) {
                    setBits(chunk->dirty, first, end - first, false);
                    chunk->dirtyFreePages -= dirtyPages;
                    waitingPages -= dirtyPages;
                }
                return waitingPages * page > kTrimmedTo;
            });
        }
        return ending;
    }

    // The module's end: the mappings nothing is cut from, taken out of the pool to be unmapped.
    Chunk* end() noexcept {
        endAsked = false;
        return takeOutUnused([] { return true; });
    }

    // Asks the module's exit to end the pool, unless it is asked already.
    void endAtModuleExit() noexcept;

  private:
    // The mappings nothing is cut from, taken out of the pool while more() holds, as a list.
    template <typename More> Chunk* takeOutUnused(More&& more) noexcept {
        Chunk* out = nullptr;
        for (Chunk** link = &chunks; *link != nullptr && more();) {
            Chunk* chunk = *link;
            if (chunk->usedPages == 0) {
                *link = chunk->next;
                waitingPages -= chunk->dirtyFreePages;
                chunk->next = out;
                out = chunk;
            } else {
                link = &chunk->next;
            }
        }
        return out;
    }

    Taken cut(Chunk& chunk, std::size_t first, std::size_t pages) noexcept {
        const std::size_t page = pageSize();
        Taken taken{&chunk, chunk.page(first), 0, 0};
        const std::size_t end = first + pages;
        const std::size_t dirtyPages = countBits(chunk.dirty, first, pages);
        if (dirtyPages > 0) {
            const std::size_t firstDirty = nextBit(chunk.dirty, first, end, true);
            std::size_t pastDirty = firstDirty;
            for (std::size_t at = firstDirty; at < end; at = nextBit(chunk.dirty, pastDirty, end, true))
                pastDirty = nextBit(chunk.dirty, at, end, false);
            taken.zeroFrom = (firstDirty - first) * page;
            taken.zeroTo = (pastDirty - first) * page;
        }
        setBits(chunk.used, first, pages, true);
        setBits(chunk.dirty, first, pages, true);
        chunk.usedPages += pages;
        chunk.dirtyFreePages -= dirtyPages;
        waitingPages -= dirtyPages;
        return taken;
    }

    Chunk* chunks = nullptr;
    std::size_t waitingPages = 0; // free pages that may hold data
    bool endAsked = false;
};

constinit std::mutex poolMutex;
constinit BlockPool pool;

void endBlockPool() noexcept {
    Chunk* ending = nullptr;
    {
        const std::lock_guard lock(poolMutex);
        ending = pool.end();
    }
    unmapChunks(ending);
}

void BlockPool::endAtModuleExit() noexcept {
    if (!endAsked)
        endAsked = platform::ModuleResources::endAtModuleExit(&endBlockPool);
}

// A mapped block of `pages`: waiting pages when a run of them holds it, else the front of a new
// mapping.
Taken takeBlock(std::size_t pages) {
    if (failsAsAsked())
        throw QConverror(QConverror::kOutOfMemory);
    {
        const std::lock_guard lock(poolMutex);
        const Taken taken = pool.take(pages);
        if (taken.block != nullptr)
            return taken;
    }
    Chunk* fresh = mapChunk(pages);
    if (fresh == nullptr)
        throw QConverror(QConverror::kOutOfMemory);
    const std::lock_guard lock(poolMutex);
    pool.endAtModuleExit();
    return pool.takeFrom(*fresh, pages);
}

void giveBlock(Chunk& chunk, char* block, std::size_t bytes) noexcept {
    Chunk* ending = nullptr;
    {
        const std::lock_guard lock(poolMutex);
        pool.give(chunk, block, bytes / pageSize());
        pool.endAtModuleExit();
        ending = pool.trim();
    }
    unmapChunks(ending);
}

char* blockOf(float* samples) {
    return reinterpret_cast<char*>(samples) - kAlignment;
}

// A block of size samples whose first `used` are the caller's; the rest only rounds the block up
// to a size the pool can serve again, and is fenced off like the tail.
float* allocateBlock(std::size_t size, std::size_t used) {
    if (size == 0)
        return nullptr;
    if (size > (std::numeric_limits<std::size_t>::max() - kAlignment) / sizeof(float) - pageSize())
        throw QConverror(-3);
    const std::size_t bytes = kAlignment + size * sizeof(float);
    std::size_t blockBytes = bytes;
    char* block = nullptr;
    if (bytes >= SampleBuffer::kMappedBytes) {
        blockBytes = roundedUp(bytes, pageSize());
        const Taken taken = takeBlock(blockBytes / pageSize());
        block = taken.block;
        openUp(block, bytes);
        const std::size_t zeroTo = std::min(taken.zeroTo, bytes);
        if (taken.zeroFrom < zeroTo)
            std::memset(block + taken.zeroFrom, 0, zeroTo - taken.zeroFrom);
        mappedBytes.fetch_add(blockBytes, std::memory_order_relaxed);
        ::new (static_cast<void*>(block)) BlockHeader{blockBytes, taken.chunk, true};
    } else {
        block = static_cast<char*>(::operator new[](bytes, kHeapAlignment, std::nothrow));
        if (block == nullptr)
            throw QConverror(-3);
        std::memset(block, 0, bytes);
        ::new (static_cast<void*>(block)) BlockHeader{bytes, nullptr, false};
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
        giveBlock(*header.chunk, block, header.bytes);
    } else {
        ::operator delete[](block, kHeapAlignment);
    }
}

std::size_t SampleBuffer::getMappedBytes() noexcept {
    return mappedBytes.load(std::memory_order_relaxed);
}

std::size_t SampleBuffer::failMappedBlock(std::size_t n) noexcept {
    return blocksUntilFailure.exchange(n, std::memory_order_relaxed);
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
