#pragma once
// The mixing form of the gain smoother: adds a smoothed multiple of source to destination, with
// the same ramp and steady rules as the in-place form. Audio-thread safe.

#include "common/dsp/SmoothedGain.h"

namespace halvo::common::dsp {

void applySmoothedPan(SmoothedGain& gain, float* destination, const float* source, int numSamples,
                      float newTarget) noexcept;

} // namespace halvo::common::dsp
