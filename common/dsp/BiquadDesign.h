#pragma once
// Coefficient designs of the biquad's filter types, by type code:
//   0 none (no design), 1 low shelf, 2 high shelf, 3 peaking (cookbook), 4 low-pass, 5 high-pass,
//   6 band-pass, 7 notch, 8 all-pass, 9 peaking (cookbook, the spare peak code), 10 peak with unity
//   gain at 0 Hz (the equaliser's peak band), 11 and above (and below 0) pass-through.
// The frequency is held inside (0, 0.49] of the sample rate for every type, and a design that
// comes out non-finite or unstable (a non-positive gain, Q or sample rate, NaN arguments) is
// replaced by the identity set, so no filter can produce NaN from finite input.

#include "common/dsp/BiquadCoefficients.h"

#include <optional>

namespace halvo::common::dsp {

inline constexpr int biquadTypeNone = 0;
inline constexpr int biquadTypeLowShelf = 1;
inline constexpr int biquadTypeHighShelf = 2;
inline constexpr int biquadTypePeaking = 3;
inline constexpr int biquadTypeLowPass = 4;
inline constexpr int biquadTypeHighPass = 5;
inline constexpr int biquadTypeBandPass = 6;
inline constexpr int biquadTypeNotch = 7;
inline constexpr int biquadTypeAllPass = 8;
inline constexpr int biquadTypeSparePeak = 9;
inline constexpr int biquadTypePeak = 10;
inline constexpr int biquadTypePassThrough = 11;

// None for type 0 (the caller keeps its coefficients).
std::optional<BiquadCoefficients> designBiquad(int type, double gain, double frequency, double sampleRate,
                                               double q);

// Finite and with both poles inside the unit circle.
bool isUsableBiquad(const BiquadCoefficients& coefficients);

} // namespace halvo::common::dsp
