#pragma once
// Replaces a running processor while audio runs. The feeder turns every new description into one
// build on the loader pool and abandons the ones still pending; the audio thread takes finished
// builds without waiting, fades the running processor out, then fades the new one in, and hands
// every retired processor (and every spent build result) to the real-time deleter pool, so that
// nothing is allocated or freed on the audio thread.
//
// Builds carry a generation number: a build older than the newest description is never played,
// even when the audio thread held it while the description that supersedes it arrived. A
// Processor with an atomic bool `outgoing` member is told, before its next block, that a successor
// has been ordered, and told again that it has none when that successor's build failed: a failed
// build (one that made nothing without being cancelled, or could not be queued) leaves the running
// processor playing as before.
//
// An abandoned build is never waited for by the sender: it stops at its next check and deletes
// what it made itself, or, when it had already finished, its result goes to the deleter pool.

#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/ThreadPool.h"

#include <concurrentqueue/concurrentqueue.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace halvo::dsp {

template <typename Data, typename Processor> class FadedProcessor {
  public:
    using Loader = ThreadPool<Processor*>;
    using Future = typename Loader::Future;
    using BuildFunction = std::function<Processor*(const Data&, const std::atomic<bool>&)>;
    using ProcessFunction = std::function<int(Processor&, float**, float**, int)>;

    static constexpr int kMaxChannels = 16;

    class ProcessorFeeder {
      public:
        ProcessorFeeder(BuildFunction buildFunction, Loader& loaderPool, RealtimeThreadPool& deleterPool)
            : build(std::move(buildFunction)), loader(loaderPool), deleter(deleterPool) {}

        // Cancels and waits for every build still pending or held, and for the abandoned ones
        // still running (they call `build`); deletes what they made.
        ~ProcessorFeeder() {
            Pending entry;
            while (pending.try_dequeue(entry))
                awaitAndDelete(entry.future);
            if (held)
                awaitAndDelete(held->future);
            held.reset();
            for (const Future& future : abandoned) {
                future.wait();
                deleteResult(future);
            }
        }

        ProcessorFeeder(const ProcessorFeeder&) = delete;
        ProcessorFeeder& operator=(const ProcessorFeeder&) = delete;

        // Abandons what is pending and queues one build of data. Any thread; calls are serialised
        // and never wait for a build.
        // Throws what queueing the build throws (std::bad_alloc); the build then counts as failed.
        void setNewData(Data data) {
            const std::lock_guard guard(sendMutex);
            // Raised first, so that the audio thread sees a build it holds as superseded.
            const std::uint64_t generation = requested.fetch_add(1, std::memory_order_acq_rel) + 1;
            try {
                Pending entry;
                while (pending.try_dequeue(entry)) {
                    entry.future.cancel();
                    if (entry.future.valid())
                        abandoned.push_back(std::move(entry.future));
                }
                std::erase_if(abandoned, [this](const Future& future) {
                    if (!future.isReady())
                        return false;
                    dispose(future);
                    return true;
                });
                Future future = loader.enqueue([this, generation, data = std::move(data)](
                                                   const std::atomic<bool>& cancelled) -> Processor* {
                    Processor* made = nullptr;
                    try {
                        made = build(data, cancelled);
                    } catch (...) {
                        // A failed build is no new processor: the running one plays on.
                    }
                    markEnded(generation);
                    // Abandoned while it ran: the result would only wait to be thrown away.
                    if (cancelled.load(std::memory_order_acquire)) {
                        delete made;
                        return nullptr;
                    }
                    if (made == nullptr)
                        noteFailed(generation);
                    return made;
                });
                if (!pending.enqueue(Pending{future, generation})) {
                    future.cancel();
                    if (future.valid())
                        abandoned.push_back(std::move(future));
                    noteFailed(generation);
                    markEnded(generation);
                }
            } catch (...) {
                noteFailed(generation);
                markEnded(generation);
                throw;
            }
        }

        // Audio thread. The newest finished build that no later description has superseded, or
        // null. wait = false never waits; wait = true waits for the builds still pending.
        Processor* getNewProcessor(bool wait) noexcept {
            for (;;) {
                if (!held) {
                    Pending entry;
                    if (!pending.try_dequeue(entry))
                        return nullptr;
                    held.emplace(std::move(entry));
                }
                const bool superseded = held->generation < requested.load(std::memory_order_acquire);
                if (superseded)
                    held->future.cancel();
                if (!held->future.valid()) {
                    // A stopping loader gives nothing to wait for.
                    releaseHeld();
                    continue;
                }
                if (!held->future.isReady()) {
                    if (!wait)
                        return nullptr;
                    held->future.wait();
                }
                if (superseded) {
                    disposeHeld();
                    continue;
                }
                Processor* processor = nullptr;
                try {
                    processor = held->future.get();
                } catch (...) {
                    // Only a build cancelled under our feet stores an error; it made nothing.
                }
                takenGeneration = held->generation;
                releaseHeld();
                return processor;
            }
        }

        // Audio thread: the generation of the build getNewProcessor returned last.
        std::uint64_t getTakenGeneration() const noexcept { return takenGeneration; }
        // Any thread: the generation of the newest description.
        std::uint64_t getRequestedGeneration() const noexcept {
            return requested.load(std::memory_order_acquire);
        }
        // Any thread: the newest generation whose build failed; 0 while none has.
        std::uint64_t getFailedGeneration() const noexcept { return failed.load(std::memory_order_acquire); }
        // Any thread: the newest generation whose build has ended (made, failed, stopped early or
        // never queued). A build abandoned before it began never ends, but a newer one follows it.
        std::uint64_t getEndedGeneration() const noexcept { return ended.load(std::memory_order_acquire); }

        // Audio thread: hands a processor to the deleter thread.
        void retire(Processor* processor) noexcept {
            if (processor == nullptr)
                return;
            deleter.handOver(RealtimeThreadPool::Task([processor] { delete processor; }),
                             WhenFull::DropUnrun);
        }

      private:
        using WhenFull = RealtimeThreadPool::WhenFull;

        struct Pending {
            Future future;
            std::uint64_t generation = 0;
        };

        // Sender: a finished abandoned build. What it made (only when it finished just as it was
        // abandoned) is deleted on the deleter thread.
        void dispose(const Future& future) {
            deleter.handOver(RealtimeThreadPool::Task([future] { deleteResult(future); }), WhenFull::RunHere);
        }

        static void deleteResult(const Future& future) noexcept {
            try {
                delete future.get();
            } catch (...) {
                // Cancelled or failed: nothing was made.
            }
        }

        static void awaitAndDelete(Future& future) noexcept {
            future.cancel();
            if (future.valid())
                deleteResult(future);
        }

        // Audio thread: the held result goes to the deleter thread, which also frees its shared
        // state.
        void releaseHeld() noexcept {
            RealtimeThreadPool::Task task([future = std::move(held->future)] { static_cast<void>(future); });
            held.reset();
            deleter.handOver(std::move(task), WhenFull::DropUnrun);
        }

        // Audio thread: a superseded build that finished; whatever it made is deleted on the
        // deleter thread.
        void disposeHeld() noexcept {
            RealtimeThreadPool::Task task([future = std::move(held->future)] { deleteResult(future); });
            held.reset();
            deleter.handOver(std::move(task), WhenFull::DropUnrun);
        }

        // Raises a generation mark to `generation` unless it is already past it.
        static void raiseTo(std::atomic<std::uint64_t>& mark, std::uint64_t generation) noexcept {
            std::uint64_t newest = mark.load(std::memory_order_relaxed);
            while (newest < generation &&
                   !mark.compare_exchange_weak(newest, generation, std::memory_order_acq_rel)) {
            }
        }
        void markEnded(std::uint64_t generation) noexcept { raiseTo(ended, generation); }
        void noteFailed(std::uint64_t generation) noexcept { raiseTo(failed, generation); }

        BuildFunction build;
        Loader& loader;
        RealtimeThreadPool& deleter;
        moodycamel::ConcurrentQueue<Pending> pending{1024};
        std::atomic<std::uint64_t> requested{0};
        std::atomic<std::uint64_t> failed{0};
        std::atomic<std::uint64_t> ended{0};
        // Serialises the senders; guards `abandoned`.
        std::mutex sendMutex;
        // Abandoned builds that may still run; the destructor waits for them.
        std::vector<Future> abandoned;
        // Audio thread only: the build taken from the queue and not yet finished.
        std::optional<Pending> held;
        std::uint64_t takenGeneration = 0;
    };

    // Outputs come before inputs. Throws std::invalid_argument beyond 16 channels either way.
    FadedProcessor(int fadeLength, int numOutputs, int numInputs, int blockSize, BuildFunction build,
                   ProcessFunction process, Loader& loader, RealtimeThreadPool& deleter)
        : fadeLength(std::max(fadeLength, 1)), numInputs(numInputs), numOutputs(numOutputs),
          processFunction(std::move(process)), feeder(std::move(build), loader, deleter) {
        if (numInputs < 0 || numInputs > kMaxChannels || numOutputs < 0 || numOutputs > kMaxChannels)
            throw std::invalid_argument("Too many channels for the faded processor");
        inputCopies.assign(static_cast<std::size_t>(numInputs),
                           std::vector<float>(static_cast<std::size_t>(std::max(blockSize, 0)), 0.0f));
        for (int i = 0; i < numInputs; ++i)
            inputCopyPointers[static_cast<std::size_t>(i)] = inputCopies[static_cast<std::size_t>(i)].data();
    }

    // Deletes the running and the waiting processor here, then the feeder awaits its builds.
    ~FadedProcessor() {
        current.reset();
        next.reset();
    }

    FadedProcessor(const FadedProcessor&) = delete;
    FadedProcessor& operator=(const FadedProcessor&) = delete;

    // Audio thread; numSamples at most the block size. The processor overwrites the outputs.
    // waitForBuild (offline rendering only) waits for the builds still pending, so that the fade to
    // the newest one starts in this block whatever the loader's pace.
    void process(float** outputs, float** inputs, int numSamples, bool waitForBuild = false) noexcept {
        const int n = std::max(numSamples, 0);
        if (Processor* incoming = feeder.getNewProcessor(waitForBuild)) {
            if (current) {
                feeder.retire(next.release());
                next.reset(incoming);
                nextGeneration = feeder.getTakenGeneration();
                fadeOutRemaining = fadeLength;
            } else {
                current.reset(incoming);
                currentGeneration = feeder.getTakenGeneration();
            }
        }

        float** currentInputs = inputs;
        if (fadeInRemaining > 0) {
            copyInputs(inputs, n);
            applyFadeIn(n);
            currentInputs = inputCopyPointers.data();
        }

        if (!current) {
            for (int o = 0; o < numOutputs && n > 0; ++o)
                std::memset(outputs[o], 0, static_cast<std::size_t>(n) * sizeof(float));
        } else {
            runCurrent(currentInputs, outputs, n);
        }

        if (next) {
            const int remaining = fadeOutRemaining;
            const int m = std::min(remaining, n);
            const float length = static_cast<float>(fadeLength);
            for (int o = 0; o < numOutputs; ++o) {
                float* out = outputs[o];
                for (int j = 0; j < m; ++j)
                    out[j] *= static_cast<float>(remaining - j) / length;
            }
            fadeOutRemaining = remaining - m;
            if (remaining <= n)
                finishFadeOut(outputs, inputs, n, remaining);
        }
    }

    // The old processor has played up to offset; the new one takes over there, faded in.
    void finishFadeOut(float** outputs, float** inputs, int numSamples, int offset) noexcept {
        feeder.retire(current.release());
        current = std::move(next);
        currentGeneration = nextGeneration;
        fadeInRemaining = fadeLength;
        for (int o = 0; o < numOutputs; ++o)
            shiftedOutputs[static_cast<std::size_t>(o)] = outputs[o] + offset;
        for (int i = 0; i < numInputs; ++i)
            shiftedInputs[static_cast<std::size_t>(i)] = inputs[i] + offset;
        const int rest = numSamples - offset;
        copyInputs(shiftedInputs.data(), rest);
        applyFadeIn(rest);
        runCurrent(inputCopyPointers.data(), shiftedOutputs.data(), rest);
    }

    // Audio thread: waits for the newest build and plays it at once, without a fade; the processors
    // it replaces go to the deleter. False when no build was pending.
    bool switchToNewestNow() noexcept {
        Processor* newest = nullptr;
        while (Processor* p = feeder.getNewProcessor(true)) {
            feeder.retire(newest);
            newest = p;
        }
        if (newest == nullptr)
            return false;
        feeder.retire(current.release());
        feeder.retire(next.release());
        current.reset(newest);
        currentGeneration = feeder.getTakenGeneration();
        fadeOutRemaining = 0;
        fadeInRemaining = 0;
        return true;
    }

    ProcessorFeeder& getFeeder() { return feeder; }
    const ProcessorFeeder& getFeeder() const { return feeder; }
    Processor* getCurrent() const { return current.get(); }
    Processor* getNext() const { return next.get(); }
    int getFadeLength() const { return fadeLength; }
    int getFadeOutRemaining() const { return fadeOutRemaining; }
    int getFadeInRemaining() const { return fadeInRemaining; }

  private:
    void runCurrent(float** inputs, float** outputs, int n) noexcept {
        if constexpr (requires(Processor & p) { p.outgoing.store(true); }) {
            // A successor whose build failed is no successor.
            const std::uint64_t standsFor = std::max(currentGeneration, feeder.getFailedGeneration());
            current->outgoing.store(standsFor < feeder.getRequestedGeneration(), std::memory_order_release);
        }
        processFunction(*current, inputs, outputs, n);
    }

    void copyInputs(float** inputs, int n) noexcept {
        for (int i = 0; i < numInputs && n > 0; ++i)
            std::memcpy(inputCopies[static_cast<std::size_t>(i)].data(), inputs[i],
                        static_cast<std::size_t>(n) * sizeof(float));
    }

    // Linear fade-in over fadeLength samples, continued from where the last block stopped.
    void applyFadeIn(int n) noexcept {
        const int remaining = fadeInRemaining;
        const int m = std::min(remaining, n);
        const float length = static_cast<float>(fadeLength);
        for (int i = 0; i < numInputs; ++i) {
            float* copy = inputCopies[static_cast<std::size_t>(i)].data();
            for (int j = 0; j < m; ++j)
                copy[j] *= 1.0f - static_cast<float>(remaining - j) / length;
        }
        fadeInRemaining = remaining - m;
    }

    const int fadeLength;
    const int numInputs;
    const int numOutputs;
    int fadeOutRemaining = 0;
    int fadeInRemaining = 0;
    std::unique_ptr<Processor> current;
    std::unique_ptr<Processor> next;
    std::uint64_t currentGeneration = 0;
    std::uint64_t nextGeneration = 0;
    ProcessFunction processFunction;
    std::array<float*, kMaxChannels> shiftedInputs{};
    std::array<float*, kMaxChannels> shiftedOutputs{};
    std::vector<std::vector<float>> inputCopies;
    std::array<float*, kMaxChannels> inputCopyPointers{};
    ProcessorFeeder feeder;
};

} // namespace halvo::dsp
