#pragma once
// The normalised coefficient set of a biquad, for H(z) = (b0 + b1 z^-1 + b2 z^-2) /
// (a0 + a1 z^-1 + a2 z^-2): c0 = b0 / a0, c1 = -a1 / a0, c2 = -a2 / a0, c3 = b1 / b0, c4 = b2 / b0.

namespace halvo::common::dsp {

struct BiquadCoefficients {
    double c0 = 1.0;
    double c1 = 0.0;
    double c2 = 0.0;
    double c3 = 0.0;
    double c4 = 0.0;

    bool operator==(const BiquadCoefficients&) const = default;
};

} // namespace halvo::common::dsp
