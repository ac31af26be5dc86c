#include "reverb/SilenceGate.h"

#include "dsp/QLib.h"

namespace halvo::tarrow {

SilenceGate::SilenceGate() : lib(QLib::getInstance()) {}

void SilenceGate::arm(double rate) noexcept {
    sampleRate = rate;
    active = true;
}

std::int64_t SilenceGate::holdSamples() const noexcept {
    return static_cast<std::int64_t>(holdSeconds * sampleRate);
}

bool SilenceGate::shouldRun(const float* const* inputs, int numInputs, int numSamples) noexcept {
    const std::int64_t hold = holdSamples();
    if (active && silentSamples > hold && numSamples > 0 && numInputs > 0 &&
        !lib->isSilent(inputs, numInputs, numSamples))
        silentSamples = 0;
    return silentSamples <= hold;
}

void SilenceGate::afterEngine(const float* const* outputs, int numOutputs, int numSamples) noexcept {
    if (!active)
        return;
    const bool silent = numSamples <= 0 || numOutputs <= 0 || lib->isSilent(outputs, numOutputs, numSamples);
    if (!silent) {
        silentSamples = 0;
        return;
    }
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    silentSamples = silentSamples > kLargest - numSamples ? kLargest : silentSamples + numSamples;
}

} // namespace halvo::tarrow
