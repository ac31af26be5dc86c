#pragma once
// One-shot conversion of a mono impulse from 44,100 Hz to a target rate, at unity gain and in the
// recording's own timing: output m stands for the input at m / (target rate / 44,100), exactly
// converting down and within half an output converting up, so that a response arrives as early
// at every rate as at 44.1 kHz. The converter's delay is dropped from the front, with the kernel's
// ringing ahead of the first sound. The output is longer than the input by 32 input samples
// converting up and by 32 outputs converting down; the input is not padded, so conversion stops
// where it runs out and the last outputs stay zero.

#include "dsp/SampleAllocator.h"
#include "reverb/ResamplerTableCache.h"

#include <atomic>
#include <span>

namespace halvo::tarrow::audioprocessor {

// A target rate in [44100, 44101) copies the impulse. Throws std::invalid_argument ("Sample rate
// out of range for the impulse resampler") for a rate that is not finite, below 1 Hz or at 2^31 Hz
// and above, or outside the converter's range (see cSRC: below 2,902 Hz the phases no longer fit
// its history); std::length_error when the output would not fit an int.
halvo::dsp::SampleVector resampleImpulse(std::span<const float> impulse, double targetRate);

// The same with the phase table taken from (or designed into) the build's cache. Gives up once
// `cancelled` is set (looked at during the design and every 65,536 outputs), answering an empty
// vector.
halvo::dsp::SampleVector resampleImpulse(std::span<const float> impulse, double targetRate,
                                         ResamplerTableCache& cache,
                                         const std::atomic<bool>* cancelled = nullptr);

} // namespace halvo::tarrow::audioprocessor
