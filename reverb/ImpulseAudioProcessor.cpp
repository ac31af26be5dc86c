#include "reverb/ImpulseAudioProcessor.h"

#include "common/dsp/ApplySmoothedPan.h"
#include "common/utils/RealtimeThreadPool.h"
#include "dsp/AudioThreadScheduling.h"
#include "dsp/FadedProcessor.h"
#include "dsp/QConverror.h"
#include "reverb/ChainHearing.h"
#include "reverb/ImpulseCache.h"
#include "reverb/InputHistory.h"
#include "reverb/PositionChainBuilder.h"
#include "reverb/PositionChainProcessing.h"
#include "reverb/PositionProcessorChain.h"
#include "reverb/QPackData.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>
#include <utility>

namespace halvo::tarrow::audioprocessor {

namespace {

using common::dsp::SmoothedGain;

constexpr double kFadeSeconds = 0.05;
// The longest response a new chain hears the input for before it is handed over: the hall's
// longest impulse at the longest reverb time, with room to spare.
constexpr double kLongestPrimedSeconds = 5.5;
// The channels other than Left and Right only feed the dry delay; a little more than a block.
constexpr std::uint64_t kShortHistory = 2 * std::uint64_t{ImpulseAudioProcessor::kMaxChainBlock};
// The largest float below 1: the pan gains never quite reach unity.
constexpr float kBelowUnity = 0.99999994f;
// The single-precision square root of 2, widened.
constexpr double kSqrt2 = 1.4142135381698608;

// Channel index of a speaker within a mask: the number of set bits below it; -1 when absent.
int channelIndex(std::uint64_t mask, std::uint64_t speaker) {
    if ((mask & speaker) == 0)
        return -1;
    return std::popcount(mask & (speaker - 1));
}

// Resizes to count smoothers; new ones start silent at rest, every one gets the coefficient.
void prepareSmoothers(std::vector<SmoothedGain>& smoothers, int count, float coefficient) {
    smoothers.resize(static_cast<std::size_t>(count), SmoothedGain::silentAtRest(coefficient));
    for (auto& smoother : smoothers)
        smoother.coefficient = coefficient;
}

} // namespace

ImpulseAudioProcessor::ImpulseAudioProcessor(std::shared_ptr<const data::QPackData> pack)
    : pack(std::move(pack)), audioThread(std::make_shared<dsp::AudioThreadScheduling>()),
      impulseCache(std::make_shared<ImpulseCache>()) {}

ImpulseAudioProcessor::~ImpulseAudioProcessor() {
    // A played chain takes long to free (its workers joined, its buffers unmapped): a host that
    // releases the instance does not wait for it.
    retire(std::move(fadedProcessor));
}

void ImpulseAudioProcessor::retire(std::unique_ptr<Faded> retired) noexcept {
    if (!retired)
        return;
    // Its builds stop at their next check and its chains stop their workers on the deleter, which
    // the pools' end runs to completion.
    if (deleter != nullptr)
        deleter->handOver(RealtimeThreadPool::Task([faded = retired.release()] { delete faded; }),
                          RealtimeThreadPool::WhenFull::RunHere);
}

bool ImpulseAudioProcessor::setup(ConfigData config, LoaderPool& loader, RealtimeThreadPool& deleterPool) {
    deleter = &deleterPool;
    if (lastConfig && *lastConfig == config)
        return false;

    const int nIn = std::popcount(config.inputMask);
    const int nOut = std::popcount(config.outputMask);
    const bool acceptable = config.sampleRate > 0.0 && std::isfinite(config.sampleRate) &&
                            nIn <= kMaxInputs && nOut <= kMaxOutputs;
    std::unique_ptr<Faded> retired;
    if (!acceptable) {
        lastConfig = config;
        // The running processor was made for other channels: it must not see the new buffers.
        {
            std::lock_guard guard(lock);
            retired = std::move(fadedProcessor);
        }
        retire(std::move(retired));
        return false;
    }

    inputMask = config.inputMask;
    const std::uint32_t blockSize =
        config.maxBlockSize == 0 ? kMaxChainBlock : std::min(config.maxBlockSize, kMaxChainBlock);
    const float coefficient = SmoothedGain::tenMillisecondCoefficient(config.sampleRate);

    const int left = channelIndex(config.inputMask, Toolkit::Speaker::L);
    const int right = channelIndex(config.inputMask, Toolkit::Speaker::R);
    auto newHistory = std::make_shared<InputHistory>(
        nIn, left, right, static_cast<std::uint64_t>(std::ceil(kLongestPrimedSeconds * config.sampleRate)),
        kShortHistory, static_cast<int>(blockSize));

    PositionChainContext context;
    context.config = config;
    context.history = newHistory;
    context.impulses = impulseCache;
    context.blockSize = blockSize;
    context.pack = pack;
    context.live = live.get();
    context.liveValues = live;
    context.audioThread = audioThread;
    // A host may play a new set-up on another thread, or at another priority.
    audioThread->recheck();
    auto build = [context,
                  observed = observedBuilds](const PositionProcessorDTO& dto,
                                             const std::atomic<bool>& cancelled) -> PositionProcessorChain* {
        PositionChainContext observedContext = context;
        observedContext.observer = observed->load(std::memory_order_acquire);
        if (observedContext.observer != nullptr)
            observedContext.observer->beginning();
        try {
            return buildPositionChain(observedContext, dto, cancelled);
        } catch (const dsp::QConverror& error) {
            // The engine's blocks found no memory: out of memory like any other allocation, which
            // the feeder tries again.
            spdlog::error("Building the position chain failed: {}", error.what());
            if (error.getCode() == dsp::QConverror::kOutOfMemory)
                throw std::bad_alloc();
        } catch (const std::bad_alloc& error) {
            spdlog::error("Building the position chain failed: {}", error.what());
            throw;
        } catch (const std::exception& error) {
            spdlog::error("Building the position chain failed: {}", error.what());
        } catch (...) {
            spdlog::error("Building the position chain failed");
        }
        return nullptr;
    };
    // The audio thread's hearing: the three below are called on it alone.
    auto hearing = std::make_shared<ChainHearing>(newHistory, nOut, static_cast<int>(blockSize));
    // Only the faded processor in place calls it, on the audio thread, while the engine lives.
    auto process = [this, hearing](PositionProcessorChain& chain, float** inputs, float** outputs, float** dry,
                                   int numSamples) {
        hearing->hearLive(chain, numSamples);
        // The chain that plays a block after silence, also one taken over in it, starts at its
        // gains' targets.
        if (afterSilence)
            chain.settleGains = true;
        return processPositionChain(chain, inputs, outputs, numSamples, dry);
    };
    auto warmUp = [hearing](PositionProcessorChain& chain, int budget) noexcept {
        return hearing->catchUp(chain, budget);
    };
    auto coldStart = [this, hearing](PositionProcessorChain& chain) noexcept {
        if (covering) {
            // The caller plays the delayed input meanwhile and crossfades to the chain: it comes in
            // warm, at its gains' targets.
            chain.settleGains = true;
            return false;
        }
        hearing->startFromSilence(chain);
        return true;
    };
    auto alike = [](const PositionProcessorChain& running, const PositionProcessorChain& successor) noexcept {
        return running.isAlike(successor);
    };
    auto replacement = std::make_unique<Faded>(static_cast<int>(kFadeSeconds * config.sampleRate), nOut, nIn,
                                               static_cast<int>(blockSize), std::move(build), std::move(process),
                                               loader, deleterPool, std::move(warmUp), std::move(coldStart),
                                               std::move(alike));

    {
        // Waits for a block in progress; the audio thread only tries this lock.
        std::lock_guard guard(lock);
        workBuffers.resize(static_cast<std::size_t>(nIn));
        for (std::size_t i = 0; i < workBuffers.size(); ++i) {
            workBuffers[i].resize(blockSize, 0.0f);
            workPointers[i] = workBuffers[i].data();
        }
        prepareSmoothers(balanceGains, nIn, coefficient);
        for (auto& row : panGains)
            prepareSmoothers(row, nIn, coefficient);
        chainBlockSize = blockSize;
        numOutputs = nOut;
        covering = false;
        retired = std::move(fadedProcessor);
        fadedProcessor = std::move(replacement);
        // Only a set-up that is in place counts as done: one that ran out of memory is made again
        // by the next start with the same configuration.
        lastConfig = config;
        history = std::move(newHistory);
        sampleRate = static_cast<float>(config.sampleRate);
    }
    // The old processor waits for its builds elsewhere, while the new one already runs.
    retire(std::move(retired));
    return true;
}

void ImpulseAudioProcessor::setNewData(const PositionProcessorDTO& dto) {
    if (!fadedProcessor)
        return;
    // The running chain learns of its successor from the faded processor on the audio thread.
    fadedProcessor->getFeeder().setNewData(dto);
}

bool ImpulseAudioProcessor::hasFailedBuild() const noexcept {
    return fadedProcessor && fadedProcessor->getFeeder().getFailedGeneration() != 0;
}

void ImpulseAudioProcessor::process(float** inputs, float** outputs, int n) noexcept {
    playBlock(inputs, outputs, n);
    // Only the block that follows the request comes after silence; a later one may be mid-signal.
    afterSilence = false;
}

void ImpulseAudioProcessor::playBlock(float** inputs, float** outputs, int n) noexcept {
    audioThread->observeCallingThread();
    chainPlayed = false;
    std::unique_lock guard(lock, std::try_to_lock);
    if (!guard.owns_lock() || !fadedProcessor || n <= 0)
        return;
    if (n > static_cast<int>(chainBlockSize)) {
        // Longer than anything set up for: the caller cuts blocks, and silence beats an overrun.
        for (int o = 0; o < numOutputs; ++o)
            std::memset(outputs[o], 0, static_cast<std::size_t>(n) * sizeof(float));
        return;
    }
    playedSinceAsked = true;
    const int left = channelIndex(inputMask, Toolkit::Speaker::L);
    const int right = channelIndex(inputMask, Toolkit::Speaker::R);
    if (left < 0 || right < 0) {
        // Such a mask is never configured by the plug-in; it gets silence rather than an error.
        for (int o = 0; o < numOutputs; ++o)
            std::memset(outputs[o], 0, static_cast<std::size_t>(n) * sizeof(float));
        return;
    }

    // Source width and centre: each input is panned between the two work channels.
    const float halfWidth = sourceWidth.load(std::memory_order_relaxed) * 0.5f;
    float centre = sourceCenter.load(std::memory_order_relaxed);
    if (halfWidth > centre)
        centre = halfWidth;
    else if (centre > 1.0f - halfWidth)
        centre = 1.0f - halfWidth;
    const double a = (centre - halfWidth) * (std::numbers::pi / 2.0);
    const double b = (centre + halfWidth) * (std::numbers::pi / 2.0);
    const float gLL = static_cast<float>(std::cos(a)) * kBelowUnity;
    const float gLR = static_cast<float>(std::sin(a)) * kBelowUnity;
    const float gRL = static_cast<float>(std::cos(b)) * kBelowUnity;
    const float gRR = static_cast<float>(std::sin(b)) * kBelowUnity;

    float* workLeft = workPointers[static_cast<std::size_t>(left)];
    float* workRight = workPointers[static_cast<std::size_t>(right)];
    const auto bytes = static_cast<std::size_t>(n) * sizeof(float);
    std::memset(workLeft, 0, bytes);
    std::memset(workRight, 0, bytes);
    const auto l = static_cast<std::size_t>(left);
    const auto r = static_cast<std::size_t>(right);
    if (afterSilence) {
        panGains[0][l].settleAt(gLL);
        panGains[0][r].settleAt(gLR);
        panGains[1][l].settleAt(gRL);
        panGains[1][r].settleAt(gRR);
    }
    common::dsp::applySmoothedPan(panGains[0][l], workLeft, inputs[left], n, gLL);
    common::dsp::applySmoothedPan(panGains[0][r], workRight, inputs[left], n, gLR);
    common::dsp::applySmoothedPan(panGains[1][l], workLeft, inputs[right], n, gRL);
    common::dsp::applySmoothedPan(panGains[1][r], workRight, inputs[right], n, gRR);
    const int nIn = static_cast<int>(workBuffers.size());
    for (int i = 0; i < nIn; ++i)
        if (i != left && i != right)
            std::memcpy(workPointers[static_cast<std::size_t>(i)], inputs[i], bytes);

    // Dry balance between the left and right side speakers (equal power), the centre in between.
    const float balance = dryBalance.load(std::memory_order_relaxed);
    const double x = balance * (std::numbers::pi / 2.0);
    const float centreGain =
        std::sqrt(static_cast<float>(1.0 - std::fabs((0.5 - balance) + (0.5 - balance))));
    const auto leftGain = static_cast<float>(std::cos(x) * kSqrt2);
    const auto rightGain = static_cast<float>(std::sin(x) * kSqrt2);
    int i = 0;
    for (std::uint64_t bits = inputMask; bits != 0 && i < nIn; bits &= bits - 1, ++i) {
        const std::uint64_t speaker = bits & (~bits + 1);
        float target;
        if (speaker == Toolkit::Speaker::C)
            target = centreGain;
        else if (Toolkit::isLeftSpeaker(speaker))
            target = leftGain;
        else if (Toolkit::isRightSpeaker(speaker))
            target = rightGain;
        else
            continue;
        if (afterSilence)
            balanceGains[static_cast<std::size_t>(i)].settleAt(target);
        balanceGains[static_cast<std::size_t>(i)].applyInPlace(workPointers[static_cast<std::size_t>(i)], n,
                                                               target);
    }

    // Offline, time is not the audio thread's to keep: a change is heard from the block it lands
    // in, and the same input and automation give the same samples on every run. After silence a
    // chain that is ready takes over at once: nothing is playing that a crossfade would hide.
    fadedProcessor->process(outputs, workPointers.data(), n, offline, afterSilence);
    chainPlayed = fadedProcessor->getCurrent() != nullptr;
    if (chainPlayed)
        covering = false;
    // Written after the chains played it: a chain primed meanwhile has not heard this block.
    history->write(workPointers.data(), n);
}

bool ImpulseAudioProcessor::newestChainPending() noexcept {
    const bool played = std::exchange(playedSinceAsked, false);
    std::unique_lock guard(lock, std::try_to_lock);
    if (!guard.owns_lock())
        return true;
    if (!fadedProcessor)
        return false;
    // A chain built but not yet taken would be dropped by a newer description before it was heard.
    const auto& feeder = fadedProcessor->getFeeder();
    const std::uint64_t arrived = played ? fadedProcessor->getPlayingGeneration() : feeder.getEndedGeneration();
    return arrived < feeder.getRequestedGeneration();
}

// Only tries the lock: the plug-in already keeps set-up and the audio thread apart, and a set-up
// in progress replaces the chains anyway.
void ImpulseAudioProcessor::restart() noexcept {
    std::unique_lock guard(lock, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    afterSilence = false;
    // The caller's stand-in starts again too.
    covering = false;
    for (auto& gain : balanceGains)
        gain = SmoothedGain::silentAtRest(gain.coefficient);
    for (auto& row : panGains)
        for (auto& gain : row)
            gain = SmoothedGain::silentAtRest(gain.coefficient);
    if (!fadedProcessor)
        return;
    // A new pass: every chain made before it starts it from silence at its next turn, also one still
    // being primed, waiting to be taken, catching up or running.
    history->clear();
}

void ImpulseAudioProcessor::setOffline(bool isOffline) noexcept {
    if (isOffline == offline)
        return;
    offline = isOffline;
    // Back in real time a pending build is taken when it is done, like any other: the audio thread
    // never waits for one. An offline pass may, and starts with the newest chain.
    if (!offline)
        return;
    std::unique_lock guard(lock, std::try_to_lock);
    if (guard.owns_lock() && fadedProcessor)
        fadedProcessor->switchToNewestNow();
}

void ImpulseAudioProcessor::setDryWet(float value) noexcept {
    live->dryWet.exchange(value);
}

void ImpulseAudioProcessor::setHighShelf(float value) noexcept {
    live->highShelf.store(value, std::memory_order_relaxed);
}

void ImpulseAudioProcessor::setLowShelf(float value) noexcept {
    live->lowShelf.store(value, std::memory_order_relaxed);
}

void ImpulseAudioProcessor::setDryBalance(float value) noexcept {
    dryBalance.store(value, std::memory_order_relaxed);
}

void ImpulseAudioProcessor::setSourceCenter(float value) noexcept {
    sourceCenter.store(value, std::memory_order_relaxed);
}

void ImpulseAudioProcessor::setSourceWidth(float value) noexcept {
    sourceWidth.store(value, std::memory_order_relaxed);
}

void ImpulseAudioProcessor::setGain(float value) noexcept {
    live->gain.exchange(value);
}

} // namespace halvo::tarrow::audioprocessor
