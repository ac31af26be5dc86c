#pragma once
// Replaces a running processor while audio runs. The feeder turns every new description into one
// build on the loader pool and abandons the ones still pending; the audio thread takes finished
// builds without waiting and crossfades from the running processor to the new one, both playing the
// same input, and hands every retired processor (and every spent build result) to the real-time
// deleter pool, so that nothing is allocated or freed on the audio thread.
//
// A new processor starts warm: the warm-up function (given by the owner, who keeps the input) plays
// it whatever input it has not heard yet, a bounded amount per block, before its crossfade begins;
// so it sounds from its first sample as if it had always been playing. The first processor takes
// over at once: warm after silence, else from silence (the cold-start function), or warm once it has
// caught up where its owner covers its arrival. One successor plays at a
// time: a build that finishes during a crossfade waits, and only the newest such build is kept.
//
// Builds carry a generation number: a build older than the newest description is never played,
// even when the audio thread held it while the description that supersedes it arrived. A
// Processor with an atomic bool `outgoing` member is told, before its next block, that a successor
// has been ordered, and told again that it has none when that successor's build failed: a failed
// build (one that made nothing without being cancelled, or could not be queued) leaves the running
// processor playing as before. A build that ran out of memory (it threw std::bad_alloc) is tried
// again a few times, after pauses on its loader thread, before it counts as failed for good.
//
// An abandoned build is never waited for by the sender: it stops at its next check and deletes
// what it made itself, or, when it had already finished, its result goes to the deleter pool.
//
// What every processor plays alike (the engine's dry signal) is not crossfaded: during a crossfade
// each processor writes it apart, and the running one's moves into the successor's with
// amplitudes adding up to one, so that where the two are the same it plays once, at unit gain,
// whatever law the rest follows.

#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/ThreadPool.h"

#include <concurrentqueue/concurrentqueue.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace halvo::dsp {

template <typename Data, typename Processor> class FadedProcessor {
  public:
    using Loader = ThreadPool<Processor*>;
    using Future = typename Loader::Future;
    using BuildFunction = std::function<Processor*(const Data&, const std::atomic<bool>&)>;
    // (processor, inputs, outputs, shared, numSamples): overwrites the outputs. Given shared
    // buffers (zeroed, one per output), it adds there what it plays alike any other processor
    // instead of into the outputs; given none, everything goes into the outputs.
    using ProcessFunction = std::function<int(Processor&, float**, float**, float**, int)>;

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
                Future future = loader.enqueue(
                    [this, generation, data = std::move(data)](const std::atomic<bool>& cancelled) -> Processor* {
                        Processor* made = buildRetryingOutOfMemory(data, generation, cancelled);
                        // Abandoned while it ran: the result would only wait to be thrown away.
                        if (cancelled.load(std::memory_order_acquire)) {
                            delete made;
                            return nullptr;
                        }
                        if (made == nullptr)
                            noteFailed(generation);
                        return made;
                    },
                    // Once the result can be taken; the feeder may be gone by then.
                    [mark = ended, generation]() noexcept { raiseTo(*mark, generation); });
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
        // Any thread: the newest generation whose build has ended (made, failed, stopped early,
        // abandoned, or not queued for want of memory), raised once its result can be taken: when
        // it reaches the requested generation, the next block takes the newest build without
        // waiting. A loader that is stopping ends none.
        std::uint64_t getEndedGeneration() const noexcept { return ended->load(std::memory_order_acquire); }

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

        // Loader thread. A failed build is no new processor: the running one plays on, told that it
        // has no successor. Memory a moment short (a heap or a mapping another instance gives back)
        // must not leave the instance without the chain it was asked for until its next
        // description, possibly for good, so a build that ran out of memory is tried again after a
        // pause, a few times with longer pauses: a heap that stays exhausted is not built into
        // forever, and a newer description (or the end) cuts a pause short.
        Processor* buildRetryingOutOfMemory(const Data& data, std::uint64_t generation,
                                            const std::atomic<bool>& cancelled) {
            using namespace std::chrono_literals;
            static constexpr std::array kPauses{20ms, 100ms, 500ms, 2000ms};
            static constexpr auto kSlice = 5ms;
            for (std::size_t attempt = 0;; ++attempt) {
                try {
                    return build(data, cancelled);
                } catch (const std::bad_alloc&) {
                    noteFailed(generation);
                } catch (...) {
                    return nullptr;
                }
                if (attempt == kPauses.size())
                    return nullptr;
                for (auto waited = 0ms; waited < kPauses[attempt]; waited += kSlice) {
                    if (cancelled.load(std::memory_order_acquire))
                        return nullptr;
                    std::this_thread::sleep_for(kSlice);
                }
            }
        }

        // Raises a generation mark to `generation` unless it is already past it.
        static void raiseTo(std::atomic<std::uint64_t>& mark, std::uint64_t generation) noexcept {
            std::uint64_t newest = mark.load(std::memory_order_relaxed);
            while (newest < generation &&
                   !mark.compare_exchange_weak(newest, generation, std::memory_order_acq_rel)) {
            }
        }
        void markEnded(std::uint64_t generation) noexcept { raiseTo(*ended, generation); }
        void noteFailed(std::uint64_t generation) noexcept { raiseTo(failed, generation); }

        BuildFunction build;
        Loader& loader;
        RealtimeThreadPool& deleter;
        moodycamel::ConcurrentQueue<Pending> pending{1024};
        std::atomic<std::uint64_t> requested{0};
        std::atomic<std::uint64_t> failed{0};
        // Shared with the builds, which raise it after the feeder may have gone.
        std::shared_ptr<std::atomic<std::uint64_t>> ended = std::make_shared<std::atomic<std::uint64_t>>(0);
        // Serialises the senders; guards `abandoned`.
        std::mutex sendMutex;
        // Abandoned builds that may still run; the destructor waits for them.
        std::vector<Future> abandoned;
        // Audio thread only: the build taken from the queue and not yet finished.
        std::optional<Pending> held;
        std::uint64_t takenGeneration = 0;
    };

    // Audio thread: plays the processor the input it has not heard, at most `budget` samples;
    // true once it has heard everything up to the block about to be played.
    using WarmUpFunction = std::function<bool(Processor&, int)>;
    // Audio thread, for a first processor that comes in while a signal already plays: true when it
    // was readied to start from silence, at once (no crossfade can bring it in); false when the owner
    // covers its arrival, so that it catches up as a successor does and then takes over.
    using ColdStartFunction = std::function<bool(Processor&)>;
    // Audio thread: whether the successor's output is alike the running one's (the same sound with
    // another setting), so that their amplitudes, not their powers, must add up.
    using AlikeFunction = std::function<bool(const Processor& running, const Processor& successor)>;
    static constexpr int kUnbounded = std::numeric_limits<int>::max();

    // Outputs come before inputs. Throws std::invalid_argument beyond 16 channels either way.
    // Without a warm-up function every processor counts as warm when it arrives.
    FadedProcessor(int fadeLength, int numOutputs, int numInputs, int blockSize, BuildFunction build,
                   ProcessFunction process, Loader& loader, RealtimeThreadPool& deleter,
                   WarmUpFunction warmUpFunction = {}, ColdStartFunction coldStartFunction = {},
                   AlikeFunction alikeFunction = {})
        : fadeLength(std::max(fadeLength, 1)), numOutputs(numOutputs),
          processFunction(std::move(process)), warmUp(std::move(warmUpFunction)),
          coldStart(std::move(coldStartFunction)), alike(std::move(alikeFunction)),
          feeder(std::move(build), loader, deleter) {
        if (numInputs < 0 || numInputs > kMaxChannels || numOutputs < 0 || numOutputs > kMaxChannels)
            throw std::invalid_argument("Too many channels for the faded processor");
        const auto block = static_cast<std::size_t>(std::max(blockSize, 0));
        incomingOutputs.allocate(numOutputs, block);
        runningShared.allocate(numOutputs, block);
        incomingShared.allocate(numOutputs, block);
        // Gains whose powers add up to 0.72 and whose amplitudes to 1.2 halfway: a dip of 1.4 dB
        // where the two outputs are unrelated (a new position), a swell of 1.6 dB where they are
        // alike (a new reverb time), and no step at either end.
        constexpr double kShape = 1.4739311883324122; // log(0.6) / log(sqrt(0.5))
        // Between alike outputs, where a ramp's crossfades follow one another, that swell would
        // flutter: there sin^2 and cos^2, whose amplitudes add up to 1 throughout.
        fadeGains.resize(static_cast<std::size_t>(this->fadeLength));
        alikeGains.resize(static_cast<std::size_t>(this->fadeLength));
        for (int k = 0; k < this->fadeLength; ++k) {
            const double x = (static_cast<double>(k) + 0.5) / this->fadeLength * (std::numbers::pi / 2.0);
            fadeGains[static_cast<std::size_t>(k)] = static_cast<float>(std::pow(std::sin(x), kShape));
            alikeGains[static_cast<std::size_t>(k)] = static_cast<float>(std::sin(x) * std::sin(x));
        }
    }

    // Deletes the running and the waiting processors here, then the feeder awaits its builds.
    ~FadedProcessor() {
        current.reset();
        next.reset();
        queued.reset();
    }

    FadedProcessor(const FadedProcessor&) = delete;
    FadedProcessor& operator=(const FadedProcessor&) = delete;

    // Audio thread; numSamples at most the block size. The processor overwrites the outputs.
    // waitForBuild (offline rendering only) waits for the builds still pending and lets a new
    // processor catch up at once, so that its crossfade starts in this block whatever the loader's
    // pace. afterSilence: nothing has been heard since the processors last stood still, so a new
    // processor that is ready takes over at once, without a crossfade.
    void process(float** outputs, float** inputs, int numSamples, bool waitForBuild = false,
                 bool afterSilence = false) noexcept {
        const int n = std::max(numSamples, 0);
        takeNewProcessor(waitForBuild);
        if (!next && queued) {
            next = std::move(queued);
            nextGeneration = queuedGeneration;
        }
        if (next && fadePosition < 0) {
            if (!current && !afterSilence && (!coldStart || coldStart(*next))) {
                // The first one comes in where a signal already plays: it starts as a cleared one.
                promoteNext();
            } else {
                // Catching up at twice the pace of the input, in real time, so that it ends.
                const int budget = waitForBuild || afterSilence ? kUnbounded : n + std::max(n, 256);
                if (!warmUp || warmUp(*next, budget)) {
                    // After silence, or with no processor running, nothing plays that a crossfade
                    // would hide.
                    if (afterSilence || !current)
                        promoteNext();
                    else
                        beginCrossfade();
                }
            }
        }

        const bool fading = next && fadePosition >= 0;
        float** shared = fading ? runningShared.clear(n) : nullptr;
        if (!current) {
            for (int o = 0; o < numOutputs && n > 0; ++o)
                std::memset(outputs[o], 0, static_cast<std::size_t>(n) * sizeof(float));
        } else {
            run(*current, currentGeneration, inputs, outputs, shared, n);
        }
        if (fading)
            crossfade(inputs, outputs, n);
    }

    // Audio thread: waits for the newest build and plays it at once, without a crossfade, after
    // it has caught up; the processors it replaces go to the deleter. False when no build was
    // pending.
    bool switchToNewestNow() noexcept {
        Processor* newest = nullptr;
        std::uint64_t generation = 0;
        while (Processor* p = feeder.getNewProcessor(true)) {
            feeder.retire(newest);
            newest = p;
            generation = feeder.getTakenGeneration();
        }
        if (newest == nullptr)
            return false;
        feeder.retire(queued.release());
        feeder.retire(next.release());
        next.reset(newest);
        nextGeneration = generation;
        if (warmUp)
            warmUp(*next, kUnbounded);
        promoteNext();
        return true;
    }

    // Audio thread (or under the owner's lock): every processor held, running or waiting.
    template <class Visit> void forEachProcessor(Visit&& visit) noexcept {
        for (Processor* p : {current.get(), next.get(), queued.get()})
            if (p != nullptr)
                visit(*p);
    }

    ProcessorFeeder& getFeeder() { return feeder; }
    const ProcessorFeeder& getFeeder() const { return feeder; }
    Processor* getCurrent() const { return current.get(); }
    Processor* getNext() const { return next.get(); }
    Processor* getQueued() const { return queued.get(); }
    int getFadeLength() const { return fadeLength; }
    // No successor catching up, crossfading or waiting.
    bool isSettled() const { return !next && !queued; }
    // Samples of the crossfade already played; -1 while none runs.
    int getFadePosition() const { return next ? fadePosition : -1; }
    // Audio thread: the newest generation heard: the running processor's, or its successor's once
    // its crossfade has begun.
    std::uint64_t getPlayingGeneration() const noexcept {
        return next && fadePosition >= 0 ? nextGeneration : currentGeneration;
    }

  private:
    void takeNewProcessor(bool wait) noexcept {
        Processor* incoming = feeder.getNewProcessor(wait);
        if (incoming == nullptr)
            return;
        const std::uint64_t generation = feeder.getTakenGeneration();
        if (!next || fadePosition < 0) {
            // Not heard yet: the newer one takes its place.
            feeder.retire(next.release());
            next.reset(incoming);
            nextGeneration = generation;
            fadePosition = -1;
        } else {
            feeder.retire(queued.release());
            queued.reset(incoming);
            queuedGeneration = generation;
        }
    }

    void beginCrossfade() noexcept {
        fadePosition = 0;
        fadingAlike = alike && current && alike(*current, *next);
    }

    void promoteNext() noexcept {
        feeder.retire(current.release());
        current = std::move(next);
        currentGeneration = nextGeneration;
        fadePosition = -1;
    }

    void run(Processor& processor, std::uint64_t generation, float** inputs, float** outputs, float** shared,
             int n) noexcept {
        if constexpr (requires(Processor & p) { p.outgoing.store(true); }) {
            // A successor whose build failed is no successor.
            const std::uint64_t standsFor = std::max(generation, feeder.getFailedGeneration());
            processor.outgoing.store(standsFor < feeder.getRequestedGeneration(), std::memory_order_release);
        }
        processFunction(processor, inputs, outputs, shared, n);
    }

    // The successor plays the same block; the outputs move from the running processor to it. What
    // both play alike moves by the alike law on its own: the same in both, it is left as it is.
    void crossfade(float** inputs, float** outputs, int n) noexcept {
        run(*next, nextGeneration, inputs, incomingOutputs.pointers.data(), incomingShared.clear(n), n);
        const int start = fadePosition;
        const int fading = std::clamp(fadeLength - start, 0, n);
        const std::vector<float>& gains = fadingAlike ? alikeGains : fadeGains;
        for (int o = 0; o < numOutputs; ++o) {
            const auto channel = static_cast<std::size_t>(o);
            float* out = outputs[o];
            const float* in = incomingOutputs.pointers[channel];
            const float* was = runningShared.pointers[channel];
            const float* now = incomingShared.pointers[channel];
            for (int j = 0; j < fading; ++j) {
                const float rising = gains[static_cast<std::size_t>(start + j)];
                const float falling = gains[static_cast<std::size_t>(fadeLength - 1 - start - j)];
                const float shared =
                    was[j] + alikeGains[static_cast<std::size_t>(start + j)] * (now[j] - was[j]);
                out[j] = falling * out[j] + rising * in[j] + shared;
            }
            for (int j = fading; j < n; ++j)
                out[j] = in[j] + now[j];
        }
        fadePosition = start + n;
        if (fadePosition >= fadeLength)
            promoteNext();
    }

    const int fadeLength;
    const int numOutputs;
    // Samples of the successor's crossfade played; -1 while it catches up (or there is none).
    int fadePosition = -1;
    std::unique_ptr<Processor> current;
    std::unique_ptr<Processor> next;
    std::unique_ptr<Processor> queued;
    std::uint64_t currentGeneration = 0;
    std::uint64_t nextGeneration = 0;
    std::uint64_t queuedGeneration = 0;
    ProcessFunction processFunction;
    WarmUpFunction warmUp;
    ColdStartFunction coldStart;
    AlikeFunction alike;
    bool fadingAlike = false;
    std::vector<float> fadeGains;
    std::vector<float> alikeGains;
    // Per-output buffers of one block, allocated with the processor.
    struct Buffers {
        void allocate(int channels, std::size_t block) {
            storage.assign(static_cast<std::size_t>(channels), std::vector<float>(block, 0.0f));
            for (std::size_t c = 0; c < storage.size(); ++c)
                pointers[c] = storage[c].data();
        }
        // Zeroes the first n samples of each buffer; returns the pointers.
        float** clear(int n) noexcept {
            const auto count = static_cast<std::size_t>(std::max(n, 0));
            for (auto& buffer : storage)
                std::fill_n(buffer.data(), std::min(count, buffer.size()), 0.0f);
            return pointers.data();
        }
        std::vector<std::vector<float>> storage;
        std::array<float*, kMaxChannels> pointers{};
    };
    // The successor's outputs during a crossfade, and what each of the two plays alike.
    Buffers incomingOutputs;
    Buffers runningShared;
    Buffers incomingShared;
    ProcessorFeeder feeder;
};

} // namespace halvo::dsp
