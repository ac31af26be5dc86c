#pragma once
// The process-wide main-thread dispatcher: a job runs at once when the caller is on the main
// thread, otherwise it waits in a bounded lock-free ring and a block posted to the main queue
// runs it there. Queueing never allocates for the job itself.

#include "common/utils/MainJob.h"
#include "common/utils/ThreadUtilities.h"
#include "toolkit_multiwindow/BoundedMpmcQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace halvo::utils {

class OstrellTarrowReverbVemo_MessageObject;

class DispatchMain {
  public:
    static constexpr std::size_t kRingCapacity = 4096;

    // The living dispatcher, or a new one when nobody holds one any more. Any thread.
    static std::shared_ptr<DispatchMain> getInstance();

    // The module's last exit (platform/ModuleLifetime.h), on whichever thread makes it. While a
    // module instance is alive, nothing happens: its queued jobs run as they would have. With no
    // instance left, jobs still queued are destroyed without running (they may hold the last
    // references to the dispatcher's holders), then the process-wide record of the dispatcher and
    // the main queue are freed, so that unloading the module strands no memory. getInstance
    // afterwards starts afresh. True when no dispatcher was left alive; a holder that still keeps
    // one keeps it working.
    static bool releaseInstance();

    DispatchMain();
    // Jobs still queued are destroyed without running; blocks still waiting find no dispatcher.
    ~DispatchMain();
    DispatchMain(const DispatchMain&) = delete;
    DispatchMain& operator=(const DispatchMain&) = delete;

    // Any thread. On the main thread and without forceDeferred the job has run when this returns
    // (the guard is not consulted). Otherwise the job is queued and runs later on the main thread
    // unless the guard is engaged and its object is gone by then; when the ring is full the job
    // is dropped without notice. The job's captures must fit a MainJob (32 bytes).
    template <typename F> void dispatchOnMain(F&& job, bool forceDeferred, const MainJob::Guard& guard) {
        if (!guard.has_value()) {
            dispatchOnMain(std::forward<F>(job), forceDeferred);
            return;
        }
        if (!forceDeferred && isMainThread()) {
            std::invoke(job);
            return;
        }
        enqueueAndPost(MainJob(std::forward<F>(job), *guard));
    }

    // Without a guard.
    template <typename F> void dispatchOnMain(F&& job, bool forceDeferred = false) {
        if (!forceDeferred && isMainThread()) {
            std::invoke(job);
            return;
        }
        enqueueAndPost(MainJob(std::forward<F>(job)));
    }

    // As dispatchOnMain, but says whether the job was taken: true when it has run or was queued,
    // false when the ring was full. A refused job is destroyed here and no block is posted; an
    // lvalue job is copied, so the caller keeps its own and may offer it again.
    template <typename F>
    bool tryDispatchOnMain(F&& job, bool forceDeferred = false, const MainJob::Guard& guard = std::nullopt) {
        if (!forceDeferred && isMainThread()) {
            std::invoke(job);
            return true;
        }
        if (guard.has_value())
            return tryEnqueueAndPost(MainJob(std::forward<F>(job), *guard));
        return tryEnqueueAndPost(MainJob(std::forward<F>(job)));
    }

  private:
    friend class OstrellTarrowReverbVemo_MessageObject;

    // Posts one block per call, also when the ring was full and the job is dropped.
    void enqueueAndPost(MainJob&& job);
    // Posts a block only for a job that made it into the ring.
    bool tryEnqueueAndPost(MainJob&& job);
    // Destroys the queued jobs without running them.
    void discardQueuedJobs() noexcept;

    // For the message object, on the main thread: the job of one block. A block can find the
    // ring's next cell still being written by a producer that another producer overtook; the
    // overtaker's job, already queued, would then wait for a block that never comes. Such a miss
    // is owed, and a later block takes the owed jobs after its own.
    bool takeNextJob(MainJob& job);
    bool takeOwedJob(MainJob& job);

    BoundedMpmcQueue<MainJob> mainJobRing;
    std::shared_ptr<OstrellTarrowReverbVemo_MessageObject> messageObject;
    // Jobs that made it into the ring; any thread.
    std::atomic<std::uint64_t> queuedJobs{0};
    // Main thread only.
    std::uint64_t takenJobs = 0;
    std::uint64_t owedJobs = 0;
};

} // namespace halvo::utils
