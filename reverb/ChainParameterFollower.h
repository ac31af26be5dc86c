#pragma once
// Takes up what a host sets for the parameters a chain is built with, "width", "reverbTime" and
// the equaliser's bands, when no edit gesture of ours comes with it: automation, a host's generic
// controls, a control surface. The audio thread reports the values of every block (the bands as a
// fingerprint); a worker thread of the instance hands the newest to the plug-in, which starts a
// build when the description changes.
// No build ever starts on the audio thread.
//
// Real time, one build in flight: the worker is woken only when the chain of its last hand-over
// plays (or, while the engine stands still, has been built), so a build under way is never thrown
// away for a newer value; it lands and the newest value follows. That value goes at once when it
// has settled, else once kRampSpacingSeconds of audio have passed since the worker was last woken.
// A value has settled when it has held kSpacingSeconds longer than any value before it in the same
// change (a change ends when a value holds for kRampSpacingSeconds): a ramp that changes every
// block settles 50 ms after it ends, one that moves in steps only when a step holds longer than
// the steps did. So a ramp of any shape starts about one build per kRampSpacingSeconds, and the
// value a change ends on plays one build after it settles.
// Offline: a block that brings a new value waits until the worker has handed it over (the engine
// then waits for the build), so the change is heard from that block. A ramp is followed at most
// once per kSpacingSeconds of audio, counted in samples, never in wall time, and rounded up to a
// whole number of steps of the adapters' automation grid (Toolkit::kAutomationGrid): values then
// change, and chains follow them, only on points of the project, so the same input and automation
// give the same samples on every run, however the host cuts its blocks.
//
// Threads: start and the destructor on the main thread, the audio thread out of process (the
// plug-in's start under its configuration lock, its destruction); followBlock on the audio thread,
// where it never allocates or locks and waits only offline; the take-up on the worker.

#include "toolkit_multiwindow/LightweightSemaphore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace halvo::tarrow {

class ChainParameterFollower {
  public:
    static constexpr double kSpacingSeconds = 0.05;
    static constexpr double kRampSpacingSeconds = 1.5;

    // Runs on the worker with plain parameter values; must not throw.
    using TakeUp = std::function<void(float widthPlain, float reverbTimeSeconds)>;

    explicit ChainParameterFollower(TakeUp takeUp);
    // Stops and joins the worker; a take-up under way finishes first.
    ~ChainParameterFollower();
    ChainParameterFollower(const ChainParameterFollower&) = delete;
    ChainParameterFollower& operator=(const ChainParameterFollower&) = delete;

    // The values the engine's chain was last built with, and the rate blocks are counted at.
    // Starts the worker the first time; without one (no thread to be had) a host's value waits
    // for the next gesture end, state load or start, as before.
    void start(float widthPlain, float reverbTimeSeconds, double sampleRate, std::uint64_t bands = 0);

    // Audio thread, every block before the engine runs: the block's values, and whether the engine
    // still awaits the chain of the newest description (ImpulseAudioProcessor::newestChainPending).
    // bands is any word that changes when a band parameter does; the take-up reads the bands.
    void followBlock(float widthPlain, float reverbTimeSeconds, int numSamples, bool offline,
                     bool chainPending, std::uint64_t bands = 0) noexcept;

    // For tests and benchmarks: how many values the worker has handed over.
    std::uint64_t getHandOvers() const noexcept { return handOvers.load(std::memory_order_acquire); }
    // For tests: whether an offline block is waiting for its hand-over.
    bool isBlockWaiting() const noexcept { return blockWaiting.load(); }
    // For tests: whether the worker has been woken in real time for a value it has not handed over.
    bool isHandOverDue() const noexcept {
        return handled.load(std::memory_order_acquire) < wokenFor.load(std::memory_order_relaxed);
    }

  private:
    void run() noexcept;
    void wakeWorker() noexcept;
    void awaitHandOver(std::uint64_t serial) noexcept;

    TakeUp takeUp;
    std::thread worker;
    bool running = false;

    // The audio thread's own.
    std::uint64_t blockValues = 0; // the values last announced, packed
    std::uint64_t blockBands = 0;  // and the bands' fingerprint with them
    std::uint64_t serial = 0;      // of the last announcement
    std::int64_t samplesSinceAnnouncing = 0;
    std::int64_t samplesSinceChange = 0; // the block's values last differed from the one before
    std::int64_t longestHold = 0;        // the longest a value held in the change under way
    std::int64_t spacingSamples = 1;
    std::int64_t offlineSpacingSamples = 1;
    std::int64_t samplesSinceWake = 0; // real time: since the worker was last woken for a ramp
    std::int64_t rampSpacingSamples = 1;

    // Written by the audio thread: the packed values of announcement `announced`.
    std::atomic<std::uint64_t> wanted{0};
    std::atomic<std::uint64_t> announced{0};
    // Written by the worker: the announcement it handed over last.
    std::atomic<std::uint64_t> handled{0};
    std::atomic<std::uint64_t> handOvers{0};
    // Written by the audio thread: the announcement the worker was last woken for in real time.
    std::atomic<std::uint64_t> wokenFor{0};
    std::atomic<bool> wakeQueued{false};
    std::atomic<bool> blockWaiting{false};
    std::atomic<bool> stopping{false};
    LightweightSemaphore wake;
    LightweightSemaphore handedOver;
};

} // namespace halvo::tarrow
