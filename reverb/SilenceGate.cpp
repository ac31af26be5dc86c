#include "reverb/SilenceGate.h"

#include "dsp/QLib.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halvo::tarrow {

namespace {

// A signal already under way in a first block: the first sample is loud, and so is at least half of
// the onset window. A click or an impulse is loud for a sample or two. A block shorter than the
// window cannot tell them apart (hosts split blocks down to a sample at automation points), and a
// sound that wakes the engine in one is played as a sound after silence.
bool startsInsideASignal(const float* const* inputs, int numInputs, int numSamples,
                         std::int64_t onset) noexcept {
    if (numSamples < onset)
        return false;
    const auto window = static_cast<int>(onset);
    for (int c = 0; c < numInputs; ++c) {
        const float* in = inputs[c];
        if (in == nullptr || !(std::fabs(in[0]) >= SilenceGate::kSignalLevel))
            continue;
        int loud = 0;
        for (int i = 0; i < window; ++i)
            loud += std::fabs(in[i]) >= SilenceGate::kSignalLevel ? 1 : 0;
        if (2 * loud >= window)
            return true;
    }
    return false;
}

} // namespace

SilenceGate::SilenceGate() : lib(QLib::getInstance()) {}

void SilenceGate::arm(double sampleRate) noexcept {
    holdSamples = static_cast<std::int64_t>(kHoldSeconds * sampleRate);
    onsetSamples = std::max<std::int64_t>(1, static_cast<std::int64_t>(kOnsetSeconds * sampleRate));
    active = true;
    firstBlock = true;
}

bool SilenceGate::shouldRun(const float* const* inputs, int numInputs, int numSamples) noexcept {
    afterSilence = false;
    // Only the first block can start inside a signal: any later one follows what the host played
    // before it, and a sleeping gate means that was silence, however the blocks fall.
    const bool first = std::exchange(firstBlock, firstBlock && numSamples <= 0);
    if (active && silentSamples > holdSamples && numSamples > 0 && numInputs > 0 &&
        !lib->isSilent(inputs, numInputs, numSamples)) {
        silentSamples = 0;
        afterSilence = !(first && startsInsideASignal(inputs, numInputs, numSamples, onsetSamples));
    }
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
