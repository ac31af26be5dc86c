#include "reverb/ChainParameterFollower.h"

#include "platform/ThreadName.h"
#include "toolkit_multiwindow/HostTimeInfo.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

namespace halvo::tarrow {

namespace {

// Both values in one word, so that the worker never reads a width of one block with the reverb
// time of another.
std::uint64_t packValues(float widthPlain, float reverbTimeSeconds) noexcept {
    return std::uint64_t{std::bit_cast<std::uint32_t>(widthPlain)} |
           std::uint64_t{std::bit_cast<std::uint32_t>(reverbTimeSeconds)} << 32;
}

// Sample counts stop at the largest number instead of wrapping.
std::int64_t addSaturated(std::int64_t count, std::int64_t n) noexcept {
    return count > std::numeric_limits<std::int64_t>::max() - n ? std::numeric_limits<std::int64_t>::max()
                                                                : count + n;
}

float widthFromPacked(std::uint64_t packed) noexcept {
    return std::bit_cast<float>(static_cast<std::uint32_t>(packed));
}

float reverbTimeFromPacked(std::uint64_t packed) noexcept {
    return std::bit_cast<float>(static_cast<std::uint32_t>(packed >> 32));
}

} // namespace

ChainParameterFollower::ChainParameterFollower(TakeUp takeUp) : takeUp(std::move(takeUp)) {}

ChainParameterFollower::~ChainParameterFollower() {
    if (!worker.joinable())
        return;
    stopping.store(true, std::memory_order_release);
    wake.signal();
    worker.join();
}

void ChainParameterFollower::start(float widthPlain, float reverbTimeSeconds, double sampleRate,
                                   std::uint64_t bands) {
    blockValues = packValues(widthPlain, reverbTimeSeconds);
    blockBands = bands;
    // The first change after a start is heard from its own block, and begins a change of its own.
    samplesSinceAnnouncing = std::numeric_limits<std::int64_t>::max();
    samplesSinceChange = std::numeric_limits<std::int64_t>::max();
    longestHold = 0;
    const auto samplesOf = [sampleRate](double seconds) {
        const double samples = seconds * sampleRate;
        return std::isfinite(samples) ? std::max<std::int64_t>(1, std::llround(samples)) : std::int64_t{1};
    };
    spacingSamples = samplesOf(kSpacingSeconds);
    constexpr std::int64_t grid = Toolkit::kAutomationGrid;
    offlineSpacingSamples = (spacingSamples + grid - 1) / grid * grid;
    rampSpacingSamples = samplesOf(kRampSpacingSeconds);
    samplesSinceWake = std::numeric_limits<std::int64_t>::max();
    if (worker.joinable())
        return;
    try {
        worker = std::thread([this] { run(); });
        running = true;
    } catch (const std::system_error& error) {
        spdlog::error("ChainParameterFollower: no worker thread: {}", error.what());
    }
}

void ChainParameterFollower::followBlock(float widthPlain, float reverbTimeSeconds, int numSamples,
                                         bool offline, bool chainPending, std::uint64_t bands) noexcept {
    if (!running)
        return;
    const std::uint64_t values = packValues(widthPlain, reverbTimeSeconds);
    if (values != blockValues || bands != blockBands) {
        // The value that held until now: after a long hold a new change begins.
        longestHold =
            samplesSinceChange >= rampSpacingSamples ? 0 : std::max(longestHold, samplesSinceChange);
        samplesSinceChange = 0;
        if (!offline || samplesSinceAnnouncing >= offlineSpacingSamples) {
            blockValues = values;
            blockBands = bands;
            samplesSinceAnnouncing = 0;
            wanted.store(values, std::memory_order_relaxed);
            // Sequentially consistent with the exchange of wakeQueued below and the worker's clear
            // and load: with release and acquire alone, each side may miss the other's store.
            announced.store(++serial, std::memory_order_seq_cst);
        }
    }
    const std::int64_t n = std::max(numSamples, 0);
    samplesSinceAnnouncing = addSaturated(samplesSinceAnnouncing, n);
    const bool settled = samplesSinceChange >= spacingSamples + longestHold;
    samplesSinceChange = addSaturated(samplesSinceChange, n);
    const bool rampMayGoOn = samplesSinceWake >= rampSpacingSamples;
    samplesSinceWake = addSaturated(samplesSinceWake, n);
    const std::uint64_t handedOverUpTo = handled.load(std::memory_order_acquire);
    if (handedOverUpTo >= serial)
        return;
    // Offline, what is still to be handed over (a real-time change included) is handed over
    // before this block plays, whatever the loader's pace.
    if (offline) {
        wakeWorker();
        awaitHandOver(serial);
        return;
    }
    // One build in flight: the last hand-over's chain plays (or is built) before the next.
    const bool inFlight = chainPending || handedOverUpTo < wokenFor.load(std::memory_order_relaxed);
    if (!inFlight && (settled || rampMayGoOn)) {
        samplesSinceWake = n;
        wokenFor.store(serial, std::memory_order_relaxed);
        wakeWorker();
    }
}

void ChainParameterFollower::wakeWorker() noexcept {
    if (!wakeQueued.exchange(true, std::memory_order_seq_cst))
        wake.signal();
}

void ChainParameterFollower::awaitHandOver(std::uint64_t wantedSerial) noexcept {
    // A unit left by a hand-over that was seen without waiting must not cut this wait short.
    while (handedOver.tryWait()) {
    }
    while (handled.load() < wantedSerial) {
        blockWaiting.store(true);
        if (handled.load() >= wantedSerial)
            break;
        handedOver.wait();
    }
}

void ChainParameterFollower::run() noexcept {
    platform::setCurrentThreadName("chainParameters");
    for (;;) {
        wake.wait();
        if (stopping.load(std::memory_order_acquire))
            return;
        // Cleared before the values are read: an announcement after this point wakes us again.
        wakeQueued.store(false, std::memory_order_seq_cst);
        const std::uint64_t newest = announced.load(std::memory_order_seq_cst);
        if (newest != handled.load(std::memory_order_relaxed)) {
            const std::uint64_t values = wanted.load(std::memory_order_relaxed);
            try {
                takeUp(widthFromPacked(values), reverbTimeFromPacked(values));
            } catch (...) {
                // The view model keeps its own failures; the engine plays on.
            }
            handOvers.fetch_add(1, std::memory_order_release);
            handled.store(newest);
        }
        if (blockWaiting.exchange(false))
            handedOver.signal();
    }
}

} // namespace halvo::tarrow
