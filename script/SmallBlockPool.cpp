/*
 * Hands out small blocks by size class from 32 KiB chunks that are aligned to their own size, so a
 * block finds its chunk's header by masking its address. A chunk is in one of three places: its
 * class's list while it has room, no list while full, or the free-chunk list once every block is
 * back. tryAllocate draws only from chunks already held, and allocateWithNewChunk is the one path
 * that asks the system for memory. Under AddressSanitizer only the bytes asked for are unpoisoned;
 * released blocks, redzones and uncarved room stay poisoned.
 */
#include "script/SmallBlockPool.h"

#include <cstdlib>
#include <new>
#include <sanitizer/asan_interface.h>

namespace halvo::script {

namespace {
// Both macros expand to nothing in builds without AddressSanitizer, so these helpers cost nothing
// there.
void poison(void* p, size_t bytes) noexcept {
    ASAN_POISON_MEMORY_REGION(p, bytes);
}
void unpoison(void* p, size_t bytes) noexcept {
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
}
} // namespace

// Blocks still handed out when the engine closes belong to objects nothing freed; their chunks stay.
SmallBlockPool::~SmallBlockPool() {
    releaseFreeChunks();
}

// Pushes at the front, so tryAllocate next uses the chunk that most recently gained room; `listed`
// lets release tell whether a chunk is already on a list.
void SmallBlockPool::link(Chunk*& head, Chunk* k) noexcept {
    k->prev = nullptr;
    k->next = head;
    if (head != nullptr)
        head->prev = k;
    head = k;
    k->listed = true;
}

// The head is taken by reference, so one function serves every class list and the free list; a
// chunk with no prev is the head, and the head moves on to its successor.
void SmallBlockPool::unlink(Chunk*& head, Chunk* k) noexcept {
    if (k->prev != nullptr)
        k->prev->next = k->next;
    else
        head = k->next;
    if (k->next != nullptr)
        k->next->prev = k->prev;
    k->prev = k->next = nullptr;
    k->listed = false;
}

// free, live and carved are reset because a chunk from the free list may have served another
// class. Example without redzone: class 3 gives 48-byte slots and (32768 - 64) / 48 = 681 blocks;
// class 128 gives 2048-byte slots and 15 blocks.
void SmallBlockPool::assign(Chunk* k, size_t cls) noexcept {
    k->free = nullptr;
    k->live = 0;
    k->carved = 0;
    k->slotBytes = static_cast<uint32_t>(cls * kStep + kRedzone);
    k->capacity = static_cast<uint32_t>((kChunkBytes - kHeaderBytes) / k->slotBytes);
    k->cls = static_cast<uint32_t>(cls);
    link(withRoom_[cls], k);
}

// A released block is reused before fresh room is carved. The FreeBlock link is unpoisoned only so
// its next pointer can be read. A chunk left with neither released blocks nor uncarved room leaves
// its class list, so tryAllocate never meets a full chunk.
void* SmallBlockPool::take(Chunk* k, size_t bytes) noexcept {
    char* p;
    if (k->free != nullptr) {
        p = reinterpret_cast<char*>(k->free);
        unpoison(p, sizeof(FreeBlock));
        k->free = k->free->next;
    } else {
        p = slots(k) + size_t(k->carved++) * k->slotBytes;
    }
    ++k->live;
    if (k->free == nullptr && k->carved == k->capacity)
        unlink(withRoom_[k->cls], k);
    unpoison(p, bytes);
    poison(p + bytes, k->slotBytes - bytes);
    return p;
}

// Returns null rather than allocating, so the caller decides whether a new chunk may be taken;
// classOf maps a request of 0 bytes to class 1.
void* SmallBlockPool::tryAllocate(size_t bytes) noexcept {
    const size_t cls = classOf(bytes);
    Chunk* k = withRoom_[cls];
    if (k == nullptr) {
        k = freeChunks_;
        if (k == nullptr)
            return nullptr;
        unlink(freeChunks_, k);
        assign(k, cls);
    }
    return take(k, bytes);
}

void* SmallBlockPool::allocateWithNewChunk(size_t bytes) {
    // An alignment equal to the chunk size is what lets chunkOf mask any block address back to
    // this header.
    void* memory = std::aligned_alloc(kChunkBytes, kChunkBytes);
    if (memory == nullptr)
        throw std::bad_alloc();
    ++chunkCount_;
    ++chunksTaken_;
    auto* k = static_cast<Chunk*>(memory);
    poison(slots(k), kChunkBytes - kHeaderBytes);
    assign(k, classOf(bytes));
    return take(k, bytes);
}

// When the last block comes back, the block is not threaded onto the free list: the whole chunk is
// repoisoned and moved to the free chunks, and assign resets it on reuse. Otherwise a full,
// unlisted chunk rejoins its class list because it has room again.
void SmallBlockPool::release(void* p) noexcept {
    Chunk* k = chunkOf(p);
    if (--k->live == 0) {
        // Every block is back: the chunk is free for any class.
        if (k->listed)
            unlink(withRoom_[k->cls], k);
        poison(slots(k), kChunkBytes - kHeaderBytes);
        link(freeChunks_, k);
        return;
    }
    unpoison(p, sizeof(FreeBlock));
    auto* b = static_cast<FreeBlock*>(p);
    b->next = k->free;
    k->free = b;
    poison(p, k->slotBytes);
    if (!k->listed)
        link(withRoom_[k->cls], k);
}

void SmallBlockPool::releaseFreeChunks() noexcept {
    while (Chunk* k = freeChunks_) {
        unlink(freeChunks_, k);
        // Unpoisoned before std::free so the system allocator may write into it; chunks with live
        // blocks are never on this list and stay held.
        unpoison(slots(k), kChunkBytes - kHeaderBytes);
        std::free(k);
        --chunkCount_;
    }
}

} // namespace halvo::script
