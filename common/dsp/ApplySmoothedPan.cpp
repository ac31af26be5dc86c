#include "common/dsp/ApplySmoothedPan.h"

#include <cmath>
#include <cstddef>

namespace halvo::common::dsp {

void applySmoothedPan(SmoothedGain& gain, float* destination, const float* source, int numSamples,
                      float newTarget) noexcept {
    // A NaN differs from everything but its difference exceeds nothing, so it starts no ramp.
    if (newTarget != gain.target && std::fabs(gain.target - newTarget) > gain.threshold)
        gain.state = SmoothedGain::Ramping;
    gain.target = newTarget;
    if (numSamples <= 0 || destination == nullptr || source == nullptr)
        return;

    const auto count = static_cast<std::size_t>(numSamples);
    const float target = gain.target;
    // A target that is not a number would spread into current and the mix: a running ramp holds
    // where it is and a steady gain adds nothing until a usable target comes.
    const bool usable = std::isfinite(target);
    switch (gain.state) {
    case SmoothedGain::Ramping: {
        const float before = gain.current;
        float current = before;
        if (usable) {
            const float coefficient = gain.coefficient;
            for (std::size_t i = 0; i < count; ++i) {
                current += (target - current) * coefficient;
                destination[i] += source[i] * current;
            }
        } else {
            for (std::size_t i = 0; i < count; ++i)
                destination[i] += source[i] * current;
        }
        gain.current = current;
        // A ramp whose step has rounded to nothing short of the threshold has arrived too.
        if (std::fabs(current - target) < gain.threshold || (usable && current == before))
            gain.state = SmoothedGain::Arrived;
        return;
    }
    case SmoothedGain::Arrived:
        gain.state = SmoothedGain::Steady;
        [[fallthrough]];
    case SmoothedGain::Steady:
        if (!usable || !(std::fabs(target) > gain.threshold))
            return;
        if (std::fabs(target - 1.0f) < gain.threshold) {
            for (std::size_t i = 0; i < count; ++i)
                destination[i] += source[i];
        } else {
            for (std::size_t i = 0; i < count; ++i)
                destination[i] += source[i] * target;
        }
        return;
    default:
        return;
    }
}

} // namespace halvo::common::dsp
