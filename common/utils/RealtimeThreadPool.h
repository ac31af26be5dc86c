#pragma once
// Fire-and-forget workers that the audio thread may feed. Tasks are stored in place in a fixed
// ring of 4096 cells and workers wake on a lightweight semaphore, so enqueue and signal never
// allocate, lock or block. Protocol: enqueue a task; when it was accepted, signal exactly once.
// A refused task stays with the caller; handOver does both and settles a refusal. Tasks must not
// throw.

#include "toolkit_multiwindow/BoundedMpmcQueue.h"
#include "toolkit_multiwindow/LightweightSemaphore.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace halvo {

class RealtimeThreadPool {
  public:
    // A callable stored in place (32 bytes of room): copying and moving never allocate, so a ring of
    // Tasks carries work without allocating per task. Moving leaves the source empty.
    class Task {
      public:
        static constexpr std::size_t kCapacity = 32;
        static constexpr std::size_t kAlignment = alignof(std::max_align_t);

        // An empty task: running it throws std::bad_function_call.
        Task() noexcept = default;

        template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Task>>>
        Task(F&& callable) {
            using Stored = std::decay_t<F>;
            static_assert(std::is_invocable_v<Stored&>, "a task is called without arguments");
            static_assert(sizeof(Stored) <= kCapacity, "the task's captures exceed the 32 bytes of a Task");
            static_assert(alignof(Stored) <= kAlignment, "the task's captures are over-aligned for a Task");
            static_assert(std::is_nothrow_move_constructible_v<Stored>,
                          "a Task moves its callable between ring cells and needs a noexcept move");
            static_assert(std::is_copy_constructible_v<Stored>,
                          "a Task can be copied, so its callable must be");
            ::new (static_cast<void*>(storage)) Stored(std::forward<F>(callable));
            operations = &operationsFor<Stored>;
        }

        Task(const Task& other) {
            other.operations->copy(other.storage, storage);
            operations = other.operations;
        }

        Task(Task&& other) noexcept { takeFrom(other); }

        Task& operator=(const Task& other) {
            if (this != &other) {
                // Copied aside first: a throwing copy leaves this task as it was.
                Task copy(other);
                *this = std::move(copy);
            }
            return *this;
        }

        Task& operator=(Task&& other) noexcept {
            if (this != &other) {
                reset();
                takeFrom(other);
            }
            return *this;
        }

        ~Task() { reset(); }

        void operator()() { operations->invoke(storage); }

        bool empty() const noexcept { return operations == &emptyOperations; }

      private:
        // invoke, copy into empty storage, move into empty storage, destroy.
        struct Operations {
            void (*invoke)(void* callable);
            void (*copy)(const void* from, void* to);
            void (*move)(void* from, void* to) noexcept;
            void (*destroy)(void* callable) noexcept;
        };

        template <typename Stored>
        static constexpr Operations operationsFor{
            [](void* callable) { std::invoke(*static_cast<Stored*>(callable)); },
            [](const void* from, void* to) { ::new (to) Stored(*static_cast<const Stored*>(from)); },
            [](void* from, void* to) noexcept { ::new (to) Stored(std::move(*static_cast<Stored*>(from))); },
            [](void* callable) noexcept { static_cast<Stored*>(callable)->~Stored(); },
        };

        static constexpr Operations emptyOperations{
            [](void*) { throw std::bad_function_call(); },
            [](const void*, void*) {},
            [](void*, void*) noexcept {},
            [](void*) noexcept {},
        };

        void reset() noexcept {
            operations->destroy(storage);
            operations = &emptyOperations;
        }

        void takeFrom(Task& other) noexcept {
            other.operations->move(other.storage, storage);
            operations = other.operations;
            other.reset();
        }

        const Operations* operations = &emptyOperations;
        alignas(kAlignment) unsigned char storage[kCapacity];
    };

    static constexpr std::size_t kCapacity = 4096;

    // Starts threadCount workers named name + " worker " + index. Throws std::system_error when a
    // thread cannot be created, after stopping the ones started.
    RealtimeThreadPool(int threadCount, const std::string& name);

    // Stops and joins the workers; tasks still in the ring are destroyed without running.
    ~RealtimeThreadPool();

    // Lets the workers finish the tasks they hold, stops them, then runs every task left in the
    // ring on the calling thread (those the tasks enqueue too). For owners whose tasks free what
    // nothing else would; may block, never on the audio thread. Tasks enqueued afterwards are only
    // destroyed, with the pool.
    void finish() noexcept;

    RealtimeThreadPool(const RealtimeThreadPool&) = delete;
    RealtimeThreadPool& operator=(const RealtimeThreadPool&) = delete;

    // One attempt to store the task; false when the ring is full, and the task stays with the caller.
    bool enqueue(Task&& task) noexcept;

    // One wake-up for the workers: call once for every accepted task, never for a refused one.
    void signal() noexcept;

    // What becomes of a task that handOver finds no room for.
    enum class WhenFull {
        // Off the audio thread: the task runs on the calling thread.
        RunHere,
        // On the audio thread: the task is destroyed unrun, so what it would free is abandoned.
        // Only its captures go here; a captured future may free its shared state, the one free the
        // audio thread then makes.
        DropUnrun,
    };

    // The hand-over of work that frees: enqueue, and signal once when the ring took the task. A
    // full ring (4096 tasks waiting, the workers far behind) leaves it to whenFull. Never allocates
    // or blocks itself; with RunHere, the task's own work runs here.
    void handOver(Task task, WhenFull whenFull) noexcept;

    std::size_t getNumWorkers() const noexcept { return workers.size(); }

  private:
    void run(const std::string& workerName) noexcept;
    void stopAndJoin() noexcept;
    void runWaitingTasks() noexcept;

    BoundedMpmcQueue<Task> ring;
    std::vector<std::thread> workers;
    LightweightSemaphore semaphore;
    std::atomic<bool> stop{false};
};

} // namespace halvo
