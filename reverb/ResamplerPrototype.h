#pragma once
// The impulse resampler's prototype low-pass: a windowed sinc tabulated at 1024 points per input
// sample, 32 zero crossings on each side of the centre (h[32768] = 1), every one of the 1024
// phases summing to 1. Points outside the table count as zero.

#include <span>

namespace halvo::tarrow::audioprocessor {

inline constexpr int resamplerPrototypeLength = 65536;
inline constexpr int resamplerPrototypeCentre = 32768;
inline constexpr int resamplerPointsPerSample = 1024;

// The modified Bessel function of the first kind, order 0, of the Kaiser window (also the
// down-conversion kernels' window).
double besselI0(double x);

// Made once, on first use, from a fixed rule; the same values on every call.
std::span<const float> resamplerPrototype();

} // namespace halvo::tarrow::audioprocessor
