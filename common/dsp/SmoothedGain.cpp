#include "common/dsp/SmoothedGain.h"

#include <cmath>
#include <cstring>

namespace halvo::common::dsp {

float SmoothedGain::coefficientFor(float timeConstantSamples) {
    if (!(timeConstantSamples > 0.0f))
        return 1.0f;
    return 1.0f - std::exp(-1.0f / timeConstantSamples);
}

void SmoothedGain::retarget(float newTarget) {
    // A NaN on either side compares unequal but its difference exceeds nothing: no ramp starts, so
    // a NaN never reaches current, and the next finite target is taken as it comes.
    if (newTarget != target && std::fabs(target - newTarget) > threshold)
        state = Ramping;
    target = newTarget;
}

void SmoothedGain::applyInPlace(float* buffer, int numSamples, float newTarget) {
    retarget(newTarget);
    if (numSamples <= 0 || buffer == nullptr)
        return;
    const auto count = static_cast<std::size_t>(numSamples);
    switch (state) {
    case Ramping: {
        const float before = current;
        float gain = current;
        for (std::size_t i = 0; i < count; ++i) {
            gain += (target - gain) * coefficient;
            buffer[i] *= gain;
        }
        current = gain;
        // With a small coefficient (high sample rates) the step can round to nothing just short of
        // the threshold; a ramp that no longer moves has arrived as well.
        if (std::fabs(current - target) < threshold || current == before)
            state = Arrived;
        return;
    }
    case Arrived:
        state = Steady;
        [[fallthrough]];
    case Steady:
        if (target == 1.0f)
            return;
        if (std::fabs(target) < threshold) {
            std::memset(buffer, 0, count * sizeof(float));
            return;
        }
        if (std::fabs(target - 1.0f) <= threshold)
            return;
        for (std::size_t i = 0; i < count; ++i)
            buffer[i] *= target;
        return;
    default:
        return;
    }
}

} // namespace halvo::common::dsp
