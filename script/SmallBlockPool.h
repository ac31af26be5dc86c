#pragma once

// The engine's small blocks (objects, short strings, the slots of small tables and arrays), carved
// by size class from chunks of 32 KiB that the pool keeps. A released block goes back to its chunk;
// a chunk whose blocks are all released goes back to the pool, where any size class can take it.
// So a script that drops and rebuilds many small objects reuses the same memory, even when the next
// batch has other sizes, where the system heap would give its freed top back and take it again for
// each batch, and keep freed blocks of one size that another size cannot use.
// One engine, one thread: nothing here locks. Only `allocate` with a new chunk allocates.
// Under AddressSanitizer every block ends in a redzone and a free block, or a chunk's unused room,
// is poisoned: a use after free or an overflow past the size asked for is still reported. Chunks
// are heap blocks, so the leak checker reads the pointers the blocks hold.

#include <cstddef>
#include <cstdint>

namespace halvo::script {

class SmallBlockPool {
  public:
    static constexpr size_t kMaxBlock = 2048; // the largest request the pool serves
    static constexpr size_t kStep = 16;       // size classes are this far apart
    // Small enough that the system heap serves a chunk aligned to its size from its own memory: a
    // mapping of its own per chunk would cost a system call to take and one to give back.
    static constexpr size_t kChunkBytes = size_t(32) << 10;

    SmallBlockPool() = default;
    ~SmallBlockPool();
    SmallBlockPool(const SmallBlockPool&) = delete;
    SmallBlockPool& operator=(const SmallBlockPool&) = delete;

    // The bytes a block of `bytes` (1 to kMaxBlock) counts for: its size class.
    static size_t classBytes(size_t bytes) noexcept { return classOf(bytes) * kStep; }
    // A block from the chunks held, or null when it needs a new chunk.
    void* tryAllocate(size_t bytes) noexcept;
    // A block from a new chunk; throws std::bad_alloc when the system has none.
    void* allocateWithNewChunk(size_t bytes);
    void release(void* p) noexcept;
    // Gives the chunks no block uses back to the system.
    void releaseFreeChunks() noexcept;
    // Every chunk held, used or not.
    size_t heldBytes() const noexcept { return chunkCount_ * kChunkBytes; }
    // Chunks taken from the system since the pool was made.
    uint64_t chunksTaken() const noexcept { return chunksTaken_; }

  private:
    struct FreeBlock {
        FreeBlock* next;
    };
    // At the start of each chunk. A chunk with room is in its class's list; a free chunk in the
    // pool's list; a full chunk in none.
    struct Chunk {
        Chunk* prev;
        Chunk* next;
        FreeBlock* free; // released blocks
        uint32_t live;   // blocks handed out
        uint32_t carved; // blocks taken from the uncarved room so far
        uint32_t slotBytes;
        uint32_t capacity;
        uint32_t cls;
        bool listed;
    };
    static constexpr size_t kHeaderBytes = 64;
    static constexpr size_t kClasses = kMaxBlock / kStep;
#if defined(HALVO_ADDRESS_SANITIZER_BUILD)
    static constexpr size_t kRedzone = 16;
#else
    static constexpr size_t kRedzone = 0;
#endif
    static_assert(sizeof(Chunk) <= kHeaderBytes);

    static size_t classOf(size_t bytes) noexcept {
        return bytes == 0 ? 1 : (bytes + kStep - 1) / kStep;
    }
    static Chunk* chunkOf(void* p) noexcept {
        return reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t(kChunkBytes) - 1));
    }
    static char* slots(Chunk* k) noexcept {
        return reinterpret_cast<char*>(k) + kHeaderBytes;
    }
    static void link(Chunk*& head, Chunk* k) noexcept;
    static void unlink(Chunk*& head, Chunk* k) noexcept;
    // Makes `k` a chunk of class `cls`, with every block uncarved, in that class's list.
    void assign(Chunk* k, size_t cls) noexcept;
    void* take(Chunk* k, size_t bytes) noexcept;

    Chunk* withRoom_[kClasses + 1] = {}; // by class, from 1
    Chunk* freeChunks_ = nullptr;
    size_t chunkCount_ = 0;
    uint64_t chunksTaken_ = 0;
};

} // namespace halvo::script
