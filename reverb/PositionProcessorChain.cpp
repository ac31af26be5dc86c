#include "reverb/PositionProcessorChain.h"

#include "dsp/QConvolutionReverb.h"

#include <cstddef>

namespace halvo::tarrow::audioprocessor {

using common::dsp::SmoothedGain;

PositionProcessorChain::PositionProcessorChain() = default;

PositionProcessorChain::~PositionProcessorChain() = default;

void PositionProcessorChain::allocate(int numInputs, int numOutputs, std::uint32_t blockSize, double rate) {
    const auto inputs = static_cast<std::size_t>(numInputs > 0 ? numInputs : 0);
    const auto outputs = static_cast<std::size_t>(numOutputs > 0 ? numOutputs : 0);
    const SmoothedGain atRest = SmoothedGain::silentAtRest(SmoothedGain::tenMillisecondCoefficient(rate));
    // Room for a whole block behind the longest fixed delay, whatever the sample rate.
    const int minimumLineSize = static_cast<int>(blockSize) + kDryDelay + 1;

    wetGains.assign(outputs, atRest);
    dryGains.assign(inputs, std::vector<SmoothedGain>(outputs, atRest));

    dryDelayLines.clear();
    dryDelayLines.reserve(inputs);
    for (std::size_t i = 0; i < inputs; ++i)
        dryDelayLines.emplace_back(rate, minimumLineSize);
    outputDelayLines.clear();
    outputDelayLines.reserve(outputs);
    for (std::size_t o = 0; o < outputs; ++o)
        outputDelayLines.emplace_back(rate, minimumLineSize);

    dryScratch.assign(inputs, std::vector<float>(blockSize, 0.0f));

    for (auto& band : eqBands)
        band.assign(outputs, common::dsp::Biquad());
    highShelves.assign(outputs, common::dsp::Biquad());
    lowShelves.assign(outputs, common::dsp::Biquad());

    sampleRate = static_cast<float>(rate);
}

void PositionProcessorChain::reset() noexcept {
    if (convolver)
        convolver->reset();
    for (DelayLine& line : dryDelayLines)
        line.clear();
    for (auto& filter : highShelves)
        filter.reset();
    for (auto& filter : lowShelves)
        filter.reset();
    for (DelayLine& line : outputDelayLines)
        line.clear();
    // Silent and at rest: the next block ramps both paths up from nothing instead of clicking in.
    auto silence = [](SmoothedGain& gain) {
        gain.target = 0.0f;
        gain.state = SmoothedGain::Steady;
        gain.current = 0.0f;
    };
    for (SmoothedGain& gain : wetGains)
        silence(gain);
    for (auto& gains : dryGains)
        for (SmoothedGain& gain : gains)
            silence(gain);
    for (auto& band : eqBands)
        for (auto& filter : band)
            filter.reset();
}

} // namespace halvo::tarrow::audioprocessor
