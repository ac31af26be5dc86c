#include "reverb/SilenceGate.h"

#include "dsp/QLib.h"

namespace halvo::tarrow {

SilenceGate::SilenceGate() : lib(QLib::getInstance()) {}

void SilenceGate::arm(double sampleRate) noexcept {
    holdSamples = static_cast<std::int64_t>(kHoldSeconds * sampleRate);
    active = true;
}

bool SilenceGate::shouldRun(const float* const* inputs, int numInputs, int numSamples) noexcept {
    if (active && silentSamples > holdSamples && numSamples > 0 && numInputs > 0 &&
        !lib->isSilent(inputs, numInputs, numSamples))
        silentSamples = 0;
    return silentSamples <= holdSamples;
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
