#pragma once
// Bounded lock-free multi-producer multi-consumer ring. Each cell carries a sequence word that
// tells whose turn it is: pos for the producer of position pos, pos + 1 for its consumer,
// pos + capacity for the producer of the next lap. Neither operation blocks or allocates.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

template <typename T> class BoundedMpmcQueue {
  public:
    // capacity: a power of two, at least 2; anything else would break the position-to-cell mapping.
    explicit BoundedMpmcQueue(std::size_t capacity) : cells(makeCells(capacity)), mask(capacity - 1) {
        for (std::size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store(i, std::memory_order_relaxed);
        enqueuePosition.store(0, std::memory_order_relaxed);
        dequeuePosition.store(0, std::memory_order_relaxed);
    }

    BoundedMpmcQueue(const BoundedMpmcQueue&) = delete;
    BoundedMpmcQueue& operator=(const BoundedMpmcQueue&) = delete;

    // False when the queue is full; the value is then left untouched.
    bool tryEnqueue(T&& value) noexcept(std::is_nothrow_move_assignable_v<T>) {
        return enqueue(std::move(value));
    }
    bool tryEnqueue(const T& value) noexcept(std::is_nothrow_copy_assignable_v<T>) { return enqueue(value); }

    // False when the queue is empty.
    bool tryDequeue(T& out) noexcept(std::is_nothrow_move_assignable_v<T>) {
        std::uint64_t pos = dequeuePosition.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells[pos & mask];
            const std::uint64_t seq = cell.sequence.load(std::memory_order_acquire);
            const auto dif = static_cast<std::int64_t>(seq - (pos + 1));
            if (dif == 0) {
                if (dequeuePosition.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    out = std::move(cell.payload);
                    cell.sequence.store(pos + mask + 1, std::memory_order_release);
                    return true;
                }
            } else if (dif < 0) {
                return false;
            } else {
                pos = dequeuePosition.load(std::memory_order_relaxed);
            }
        }
    }

    std::size_t capacity() const { return static_cast<std::size_t>(mask + 1); }

  protected:
    // Moves both positions of an empty, idle queue to `position`, so that tests can reach positions
    // past 32 bits without 2^32 operations.
    void startPositionsAt(std::uint64_t position) {
        for (std::uint64_t k = 0; k <= mask; ++k)
            cells[(position + k) & mask].sequence.store(position + k, std::memory_order_relaxed);
        enqueuePosition.store(position, std::memory_order_relaxed);
        dequeuePosition.store(position, std::memory_order_relaxed);
    }

  private:
    template <typename V> bool enqueue(V&& value) {
        std::uint64_t pos = enqueuePosition.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells[pos & mask];
            const std::uint64_t seq = cell.sequence.load(std::memory_order_acquire);
            const auto dif = static_cast<std::int64_t>(seq - pos);
            if (dif == 0) {
                if (enqueuePosition.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    cell.payload = std::forward<V>(value);
                    cell.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (dif < 0) {
                return false;
            } else {
                pos = enqueuePosition.load(std::memory_order_relaxed);
            }
        }
    }

    struct Cell {
        std::atomic<std::uint64_t> sequence{0};
        T payload{};
    };

    static std::unique_ptr<Cell[]> makeCells(std::size_t capacity) {
        if (capacity < 2 || (capacity & (capacity - 1)) != 0)
            throw std::invalid_argument("Queue capacity must be a power of two, at least 2");
        return std::make_unique<Cell[]>(capacity);
    }

    static constexpr std::size_t kCacheLine = 64;

    // Producers and consumers each get a cache line of their own.
    [[maybe_unused]] char padBefore[kCacheLine];
    std::unique_ptr<Cell[]> cells;
    const std::uint64_t mask;
    [[maybe_unused]] char padAfterMask[kCacheLine - sizeof(std::unique_ptr<Cell[]>) - sizeof(std::uint64_t)];
    alignas(kCacheLine) std::atomic<std::uint64_t> enqueuePosition;
    [[maybe_unused]] char padAfterEnqueue[kCacheLine - sizeof(std::atomic<std::uint64_t>)];
    alignas(kCacheLine) std::atomic<std::uint64_t> dequeuePosition;
    [[maybe_unused]] char padAfterDequeue[kCacheLine - sizeof(std::atomic<std::uint64_t>)];
};
