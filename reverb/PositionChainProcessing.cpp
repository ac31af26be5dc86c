#include "reverb/PositionChainProcessing.h"

#include "common/dsp/ApplySmoothedPan.h"
#include "dsp/QConvolutionReverb.h"
#include "reverb/PositionProcessorChain.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace halvo::tarrow::audioprocessor {

namespace {

using common::dsp::Biquad;
using common::dsp::SmoothedGain;

constexpr int kLowShelfType = 1;
constexpr int kHighShelfType = 2;
constexpr double kHighShelfFrequency = 1500.0;
constexpr double kLowShelfFrequency = 150.0;
// The convolver carries at most this many channels; the pointers of a piece live on the stack.
constexpr std::size_t kMaxChannels = 64;

// Index of a speaker's buffer among the mask's set bits, or -1 when the speaker is not in it.
int channelIndex(std::uint64_t mask, Toolkit::SpeakerLayoutMask speaker) noexcept {
    if ((mask & speaker) == 0)
        return -1;
    return std::popcount(mask & (speaker - 1));
}

// The engine's values read as the engine starts them when a chain was built without them.
float liveValue(const std::atomic<float>* value, float fallback) noexcept {
    return value != nullptr ? value->load(std::memory_order_relaxed) : fallback;
}

void zeroOutputs(float** outputs, std::size_t numOutputs, int numSamples) noexcept {
    for (std::size_t o = 0; o < numOutputs; ++o)
        std::fill_n(outputs[o], numSamples, 0.0f);
}

// Redesigns a bank of shelves only when the engine's value moved; a value that is not a number
// keeps the last design.
void followShelf(std::vector<Biquad>& shelves, float& last, float value, int type, double frequency,
                 float sampleRate) noexcept {
    if (value == last || !std::isfinite(value))
        return;
    last = value;
    const float q = shelfQ(value);
    for (Biquad& shelf : shelves)
        shelf.setup(type, true, 1, value, frequency, sampleRate, q);
}

// Reads the line's history into out (or leaves out alone when it is null) and writes in at
// `delay` samples ahead. The delay is held where a whole piece still fits behind it.
void runDelayLine(DelayLine& line, const float* in, float* out, int numSamples, std::int64_t delay) noexcept {
    const std::uint32_t mask = line.mask();
    const auto room = static_cast<std::int64_t>(line.buffer.size()) - numSamples;
    const auto ahead =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(delay, 0, std::max<std::int64_t>(room, 0)));
    const auto start = static_cast<std::uint32_t>(line.writePosition);
    float* ring = line.buffer.data();
    for (int j = 0; j < numSamples; ++j) {
        const std::uint32_t position = start + static_cast<std::uint32_t>(j);
        const float value = in[j];
        if (out != nullptr)
            out[j] = ring[position & mask];
        ring[(position + ahead) & mask] = value;
    }
    line.writePosition = static_cast<std::int32_t>((start + static_cast<std::uint32_t>(numSamples)) & mask);
}

struct BlockValues {
    float wetTarget = 0.0f;
    float dryTarget = 0.0f;
    std::int64_t outputDelay = 0;
    std::int64_t dryDelay = PositionProcessorChain::kDryDelay;
};

// One piece of at most the chain's block size, with the values read for the whole host block. The
// dry signal goes to dryOutputs, or to the outputs when there are none.
void processPiece(PositionProcessorChain& chain, float** inputs, float** outputs, float** dryOutputs,
                  std::size_t numInputs, std::size_t numOutputs, int left, int right, int n,
                  const BlockValues& values) noexcept {
    // The dry signal is taken first, so that nothing written to the outputs can reach it.
    for (std::size_t i = 0; i < numInputs; ++i)
        runDelayLine(chain.dryDelayLines[i], inputs[i], chain.dryScratch[i].data(), n, values.dryDelay);

    // Convolution. The convolver refuses to run in place; such a block, like a chain without a
    // convolver or with more outputs than the caller gave, has a silent wet path.
    QConvolutionReverb* convolver = chain.convolver.get();
    std::size_t wetOutputs =
        convolver != nullptr ? static_cast<std::size_t>(std::max(convolver->getNumOutputs(), 0)) : 0;
    if (wetOutputs > numOutputs)
        wetOutputs = 0;
    for (std::size_t o = 0; o < numOutputs && wetOutputs > 0; ++o)
        if (outputs[o] == inputs[left] || outputs[o] == inputs[right])
            wetOutputs = 0;
    if (wetOutputs > 0) {
        const float* pair[2] = {inputs[left], inputs[right]};
        convolver->process(outputs, pair, n);
    }
    zeroOutputs(outputs + wetOutputs, numOutputs - wetOutputs, n);

    for (std::size_t o = 0; o < numOutputs; ++o) {
        if (o < chain.highShelves.size())
            chain.highShelves[o].processFloatInPlace(outputs[o], n);
        if (o < chain.lowShelves.size())
            chain.lowShelves[o].processFloatInPlace(outputs[o], n);
    }

    const float normalisation = chain.normalisationGain;
    for (std::size_t o = 0; o < wetOutputs; ++o) {
        float* out = outputs[o];
        for (int j = 0; j < n; ++j)
            out[j] *= normalisation;
    }

    for (std::size_t o = 0; o < numOutputs; ++o) {
        chain.wetGains[o].applyInPlace(outputs[o], n, values.wetTarget);
        // Without a delay the line only records, and the output stays as it is.
        if (o < chain.outputDelayLines.size())
            runDelayLine(chain.outputDelayLines[o], outputs[o],
                         values.outputDelay == 0 ? nullptr : outputs[o], n, values.outputDelay);
    }

    for (auto& band : chain.eqBands)
        for (std::size_t o = 0; o < numOutputs && o < band.size(); ++o)
            band[o].processFloatInPlace(outputs[o], n);

    // Input i is heard dry on output i; surplus inputs share the last output.
    for (std::size_t i = 0; i < numInputs; ++i) {
        const std::size_t o = std::min(i, numOutputs - 1);
        if (o < chain.dryGains[i].size())
            common::dsp::applySmoothedPan(chain.dryGains[i][o],
                                          dryOutputs != nullptr ? dryOutputs[o] : outputs[o],
                                          chain.dryScratch[i].data(), n, values.dryTarget);
    }
}

} // namespace

float shelfQ(float gain) noexcept {
    const float x = std::fabs(20.0f * std::log10(std::max(1e-7f, std::fabs(gain)))) / 9.0f;
    if (x > 1.0f)
        return 1.5f;
    return 0.64f + 0.86f * std::max(x, 0.0f);
}

int processPositionChain(PositionProcessorChain& chain, float** inputs, float** outputs, int numSamples,
                         float** dryOutputs) noexcept {
    if (numSamples <= 0)
        return 0;
    const std::size_t numOutputs = chain.wetGains.size();
    if (numOutputs == 0)
        return numSamples;
    const std::size_t numInputs =
        std::min({static_cast<std::size_t>(std::popcount(chain.inputMask)), chain.dryDelayLines.size(),
                  chain.dryGains.size(), chain.dryScratch.size()});
    const int left = channelIndex(chain.inputMask, Toolkit::Speaker::L);
    const int right = channelIndex(chain.inputMask, Toolkit::Speaker::R);

    // The largest piece every scratch buffer holds; longer host blocks run in pieces.
    std::size_t pieceSize = static_cast<std::size_t>(numSamples);
    for (std::size_t i = 0; i < numInputs; ++i)
        pieceSize = std::min(pieceSize, chain.dryScratch[i].size());

    // The engine never configures a mask without Left and Right: silence rather than a throw.
    if (left < 0 || right < 0 || static_cast<std::size_t>(left) >= numInputs ||
        static_cast<std::size_t>(right) >= numInputs || numOutputs > kMaxChannels || pieceSize == 0) {
        zeroOutputs(outputs, numOutputs, numSamples);
        return numSamples;
    }

    // Once a successor is ordered, shelves and position gain stay where they were; dry/wet follows.
    const bool outgoing = chain.outgoing.load(std::memory_order_acquire);
    if (!outgoing) {
        followShelf(chain.highShelves, chain.lastHighShelf, liveValue(chain.highShelf, 1.0f), kHighShelfType,
                    kHighShelfFrequency, chain.sampleRate);
        followShelf(chain.lowShelves, chain.lastLowShelf, liveValue(chain.lowShelf, 1.0f), kLowShelfType,
                    kLowShelfFrequency, chain.sampleRate);
        const float gain = liveValue(chain.gain, 1.0f);
        if (std::isfinite(gain))
            chain.lastGain = gain;
    }
    float dryWet = chain.dryOnly ? 0.0f : liveValue(chain.dryWet, 0.0f);
    if (!std::isfinite(dryWet))
        dryWet = 0.0f;

    BlockValues values;
    values.wetTarget = chain.lastGain * dryWet;
    values.dryTarget = 1.0f - dryWet;
    if (chain.settleGains) {
        chain.settleGains = false;
        for (SmoothedGain& wet : chain.wetGains)
            wet.settleAt(values.wetTarget);
        for (auto& row : chain.dryGains)
            for (SmoothedGain& dry : row)
                dry.settleAt(values.dryTarget);
    }
    const std::int32_t delayMs =
        chain.outputDelayMs != nullptr ? chain.outputDelayMs->load(std::memory_order_relaxed) : 0;
    const float delaySamples = static_cast<float>(delayMs) * chain.sampleRate;
    values.outputDelay = std::isfinite(delaySamples) && delaySamples > 0.0f
                             ? static_cast<std::int64_t>(static_cast<double>(delaySamples) / 1000.0)
                             : 0;
    values.dryDelay =
        static_cast<std::int64_t>(std::max(chain.extraDryDelay, 0)) + PositionProcessorChain::kDryDelay;

    float* pieceInputs[kMaxChannels];
    float* pieceOutputs[kMaxChannels];
    float* pieceDry[kMaxChannels];
    const std::size_t inputsOnStack = std::min(numInputs, kMaxChannels);
    for (int offset = 0; offset < numSamples;) {
        const int n = static_cast<int>(std::min(pieceSize, static_cast<std::size_t>(numSamples - offset)));
        if (offset == 0 && n == numSamples) {
            processPiece(chain, inputs, outputs, dryOutputs, numInputs, numOutputs, left, right, n, values);
        } else {
            for (std::size_t o = 0; o < numOutputs; ++o) {
                pieceOutputs[o] = outputs[o] + offset;
                if (dryOutputs != nullptr)
                    pieceDry[o] = dryOutputs[o] + offset;
            }
            for (std::size_t i = 0; i < inputsOnStack; ++i)
                pieceInputs[i] = inputs[i] + offset;
            processPiece(chain, pieceInputs, pieceOutputs, dryOutputs != nullptr ? pieceDry : nullptr,
                         inputsOnStack, numOutputs, left, right, n, values);
        }
        offset += n;
    }
    return numSamples;
}

} // namespace halvo::tarrow::audioprocessor
