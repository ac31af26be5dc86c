#include "reverb/ChainHearing.h"

#include "dsp/IConvolver.h"
#include "reverb/InputHistory.h"
#include "reverb/PositionChainBuilder.h"
#include "reverb/PositionChainProcessing.h"
#include "reverb/PositionProcessorChain.h"

#include <algorithm>
#include <cmath>

namespace halvo::tarrow::audioprocessor {

namespace {

// A primed chain starts a whole number of the convolver's largest partitions after the engine was
// last cleared, so that its transforms cut the input where every other chain's do: the same input
// gives the same samples, wherever the build began and whatever played before the clear.
constexpr std::uint64_t kPrimingGrid = halvo::dsp::kMaxConvolverPartition;
// Heard beyond the response: the filters' memory and the dry delay.
constexpr double kPrimingMarginSeconds = 0.1;
// Rounds of catching up with the audio thread before the rest is left to it.
constexpr int kPrimingRounds = 8;
// Tries of a priming that the writer laps before the chain starts from silence.
constexpr int kPrimingAttempts = 3;

} // namespace

ChainHearing::ChainHearing(std::shared_ptr<const InputHistory> inputHistory, int numOutputs, int blockSize)
    : history(std::move(inputHistory)), block(std::max(blockSize, 1)) {
    const auto size = static_cast<std::size_t>(block);
    inputs.assign(static_cast<std::size_t>(history->getNumChannels()), halvo::dsp::SampleVector(size));
    outputs.assign(static_cast<std::size_t>(std::max(numOutputs, 0)), halvo::dsp::SampleVector(size));
    for (auto& buffer : inputs)
        inputPointers.push_back(buffer.data());
    for (auto& buffer : outputs)
        outputPointers.push_back(buffer.data());
}

void ChainHearing::startFromSilence(PositionProcessorChain& chain) const noexcept {
    chain.reset();
    // The pass first: a clear after it makes the chain one of an earlier pass.
    chain.heardPass = history->pass();
    chain.heardUpTo = history->written();
}

void ChainHearing::startThisPass(PositionProcessorChain& chain) const noexcept {
    chain.reset();
    chain.heardPass = history->pass();
    chain.heardUpTo = history->clearedAt();
}

void ChainHearing::hearLive(PositionProcessorChain& chain, int numSamples) const noexcept {
    if (chain.heardPass != history->pass())
        startThisPass(chain);
    chain.heardUpTo += static_cast<std::uint64_t>(std::max(numSamples, 0));
}

bool ChainHearing::play(PositionProcessorChain& chain, std::uint64_t from, int numSamples) noexcept {
    const bool whole = history->read(from, numSamples, inputPointers.data());
    if (whole)
        processPositionChain(chain, inputPointers.data(), outputPointers.data(), numSamples);
    return whole;
}

bool ChainHearing::catchUp(PositionProcessorChain& chain, int budget) noexcept {
    if (chain.heardPass != history->pass())
        startThisPass(chain);
    const std::uint64_t end = history->written();
    if (chain.heardUpTo >= end)
        return true;
    if (end - chain.heardUpTo > history->reach()) {
        startFromSilence(chain);
        return true;
    }
    while (chain.heardUpTo < end && budget > 0) {
        const auto n = static_cast<int>(std::min<std::uint64_t>(
            {static_cast<std::uint64_t>(block), end - chain.heardUpTo, static_cast<std::uint64_t>(budget)}));
        // The audio thread is the writer: what it reads here cannot change under it.
        play(chain, chain.heardUpTo, n);
        chain.heardUpTo += static_cast<std::uint64_t>(n);
        budget -= n;
    }
    return chain.heardUpTo >= end;
}

void ChainHearing::prime(PositionProcessorChain& chain, double sampleRate, const std::atomic<bool>& cancelled,
                         BuildObserver* observer) {
    const auto blockSamples = static_cast<std::uint64_t>(block);
    const auto wanted =
        chain.responseLength + static_cast<std::uint64_t>(std::ceil(kPrimingMarginSeconds * sampleRate));
    const std::uint64_t reach = std::min(wanted, history->reach());
    for (int attempt = 0; attempt < kPrimingAttempts; ++attempt) {
        // The pass before anything else: a clear from here on leaves the chain in an earlier one.
        const std::uint64_t pass = history->pass();
        std::uint64_t end = history->written();
        // On the grid counted from where the history began, as a chain cleared there counts it.
        const std::uint64_t begin = history->clearedAt();
        std::uint64_t position = std::max(end > reach ? end - reach : 0, begin);
        position -= (position - begin) % kPrimingGrid;
        chain.reset();
        chain.settleGains = true;
        bool lapped = false;
        for (int round = 0; round < kPrimingRounds && !lapped; ++round) {
            for (int piece = 0; position < end; ++piece) {
                if (piece % 64 == 63 && cancelled.load(std::memory_order_acquire))
                    return;
                const auto n = static_cast<int>(std::min(blockSamples, end - position));
                if (!play(chain, position, n)) {
                    lapped = true;
                    break;
                }
                position += static_cast<std::uint64_t>(n);
            }
            if (observer != nullptr && !lapped)
                observer->primed(round);
            const std::uint64_t now = history->written();
            if (now - position <= blockSamples)
                break;
            end = now;
        }
        if (!lapped) {
            // With nothing heard yet it starts as a cleared chain does, its gains ramping up.
            chain.settleGains = false;
            chain.heardPass = pass;
            chain.heardUpTo = position;
            return;
        }
    }
    startFromSilence(chain);
}

} // namespace halvo::tarrow::audioprocessor
