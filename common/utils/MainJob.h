#pragma once
// A job for the main thread, stored in place: the callable lives inside the object (32 bytes of
// room), so a ring of MainJobs carries jobs without allocating per job. An optional weak
// reference guards the job: once the guarded object is gone the job is skipped.

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace halvo::utils {

class MainJob {
  public:
    static constexpr std::size_t kCapacity = 32;
    static constexpr std::size_t kAlignment = alignof(std::max_align_t);

    using Guard = std::optional<std::weak_ptr<void>>;

    // An empty job: running it does nothing.
    MainJob() noexcept = default;

    // A job without a guard: it always runs.
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, MainJob>>>
    explicit MainJob(F&& job) {
        store(std::forward<F>(job));
    }

    // A guarded job: it runs only while guard refers to a living object.
    template <typename F>
    MainJob(F&& job, std::weak_ptr<void> guard) : guardObject(std::move(guard)), guarded(true) {
        store(std::forward<F>(job));
    }

    MainJob(MainJob&& other) noexcept { takeJobFrom(other); }

    MainJob& operator=(MainJob&& other) noexcept {
        if (this != &other) {
            operations->destroy(storage);
            operations = &emptyOperations;
            takeJobFrom(other);
        }
        return *this;
    }

    MainJob(const MainJob&) = delete;
    MainJob& operator=(const MainJob&) = delete;

    ~MainJob() { operations->destroy(storage); }

    bool empty() const noexcept { return operations == &emptyOperations; }

    // Runs the job unless its guard is engaged and its object is gone (or it never referred to
    // one); true when it ran. The guarded object is held while the job runs, so that another
    // thread cannot destroy it halfway through.
    bool runUnlessExpired() {
        if (!guarded) {
            operations->invoke(storage);
            return true;
        }
        const std::shared_ptr<void> keepAlive = guardObject.lock();
        if (keepAlive == nullptr)
            return false;
        operations->invoke(storage);
        return true;
    }

  private:
    struct Operations {
        void (*invoke)(void* job);
        void (*move)(void* from, void* to) noexcept;
        void (*destroy)(void* job) noexcept;
    };

    template <typename Stored>
    static constexpr Operations operationsFor{
        [](void* job) { std::invoke(*static_cast<Stored*>(job)); },
        [](void* from, void* to) noexcept {
            ::new (to) Stored(std::move(*static_cast<Stored*>(from)));
            static_cast<Stored*>(from)->~Stored();
        },
        [](void* job) noexcept { static_cast<Stored*>(job)->~Stored(); },
    };

    static constexpr Operations emptyOperations{
        [](void*) {},
        [](void*, void*) noexcept {},
        [](void*) noexcept {},
    };

    template <typename F> void store(F&& job) {
        using Stored = std::decay_t<F>;
        static_assert(std::is_invocable_v<Stored&>, "a main-thread job is called without arguments");
        static_assert(sizeof(Stored) <= kCapacity, "the job's captures exceed the 32 bytes of a MainJob");
        static_assert(alignof(Stored) <= kAlignment, "the job's captures are over-aligned for a MainJob");
        static_assert(std::is_nothrow_move_constructible_v<Stored>,
                      "a MainJob moves its job between ring cells and needs a noexcept move");
        ::new (static_cast<void*>(storage)) Stored(std::forward<F>(job));
        operations = &operationsFor<Stored>;
    }

    // Leaves other empty, so that a cell the ring has moved from holds nothing.
    void takeJobFrom(MainJob& other) noexcept {
        other.operations->move(other.storage, storage);
        operations = other.operations;
        other.operations = &emptyOperations;
        guardObject = std::move(other.guardObject);
        guarded = std::exchange(other.guarded, false);
    }

    // The guard: the reference, then whether there is one.
    std::weak_ptr<void> guardObject;
    bool guarded = false;
    alignas(kAlignment) unsigned char storage[kCapacity];
    const Operations* operations = &emptyOperations;
};

} // namespace halvo::utils
