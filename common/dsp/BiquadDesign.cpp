#include "common/dsp/BiquadDesign.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace halvo::common::dsp {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// The highest design frequency relative to the rate (the shelves' historical f32 limit).
constexpr double kMaxRelativeFrequency = static_cast<double>(0.49f);
// The lowest: a little under half a hertz at 44.1 kHz; below it the designs lose their precision.
constexpr double kMinRelativeFrequency = 1e-5;

struct Raw {
    double b0, b1, b2, a0, a1, a2;
};

// The set divides the numerator by b0, so a numerator that starts at 0 (the all-pass where alpha
// is 1: q 0.5 at a quarter of the rate is a pure two-sample delay) has no exact set. A b0 this
// small beside b1 and b2 stands in for it; the response moves by about as much.
constexpr double kSmallestLeadingShare = 1e-12;

BiquadCoefficients normalise(const Raw& r) {
    const double smallest = kSmallestLeadingShare * std::max(std::fabs(r.b1), std::fabs(r.b2));
    const double b0 = std::fabs(r.b0) < smallest ? std::copysign(smallest, r.b0) : r.b0;
    return {b0 / r.a0, -r.a1 / r.a0, -r.a2 / r.a0, r.b1 / b0, r.b2 / b0};
}

Raw shelf(bool low, double g, double fn, double q) {
    const double A = std::sqrt(g);
    const double s = std::sqrt(A);
    const double w0 = 2.0 * kPi * fn;
    const double cs = std::cos(w0), sn = std::sin(w0);
    const double alpha = s * std::numbers::sqrt2 * sn / (2.0 * q);
    if (low)
        return {A * ((A + 1) - (A - 1) * cs + alpha), 2 * A * ((A - 1) - (A + 1) * cs),
                A * ((A + 1) - (A - 1) * cs - alpha), (A + 1) + (A - 1) * cs + alpha,
                -2 * ((A - 1) + (A + 1) * cs),        (A + 1) + (A - 1) * cs - alpha};
    return {A * ((A + 1) + (A - 1) * cs + alpha), -2 * A * ((A - 1) + (A + 1) * cs),
            A * ((A + 1) + (A - 1) * cs - alpha), (A + 1) - (A - 1) * cs + alpha,
            2 * ((A - 1) - (A + 1) * cs),         (A + 1) - (A - 1) * cs - alpha};
}

// Gain g at the frequency and 1 at 0 Hz, its response matched to the analogue band's at the
// Nyquist frequency and at half of it (so it does not cramp near the top). The analogue band is
// |H(x)|^2 = ((x - P)^2 + g^2 c x) / ((x - P)^2 + c x) over x = (f / Nyquist)^2, with gain sqrt(g)
// at its lower edge fb. The textbook solution divides by the target's distance from g^2 at half
// the Nyquist frequency, which vanishes (with the numerator) when the band sits there; solved
// here with both zeros cancelled, so the design is continuous across a quarter of the rate.
Raw matchedPeak(double g, double fn, double q) {
    if (!(g > 0.0))
        return {kNan, kNan, kNan, kNan, kNan, kNan};
    const double fb = fn * (std::sqrt(1.0 + 1.0 / (4.0 * q * q)) - 1.0 / (2.0 * q));
    const double r = std::min(0.99, 2.0 * fn);
    const double P = r * r;
    const double D = std::pow(std::min(0.98, 2.0 * fb), 2.0);
    const double c = (D - P) * (D - P) / (D * g);

    // The analogue prototype is (G1 K s^2 + A s + W) / (K s^2 + B s + W) at s = j tan(w / 2): gain 1
    // at 0 Hz and the target G1 at the Nyquist frequency. K - 1 and G1 K - 1 are formed without
    // subtracting near-equal numbers, as a low band needs them to full precision.
    const double nyquistDistance = (1.0 - P) * (1.0 - P);
    const double kSquaredMinusOne = c / nyquistDistance;
    const double K = std::sqrt(1.0 + kSquaredMinusOne);
    const double kMinusOne = kSquaredMinusOne / (K + 1.0);
    const double gkSquaredMinusOne = g * g * c / nyquistDistance;
    const double Gk = std::sqrt(1.0 + gkSquaredMinusOne);
    const double gkMinusOne = gkSquaredMinusOne / (Gk + 1.0);

    const double halfAngle = kPi * r / 2.0;
    const double W = std::pow(std::tan(halfAngle), 2.0);
    // (W - 1) / (P - 1/4): both vanish at a quarter of the rate; their ratio stays smooth.
    const double x = kPi * (0.5 - r);
    const double sinc = x == 0.0 ? 1.0 : std::sin(x) / x;
    const double slope = kPi * sinc / (std::pow(std::cos(halfAngle), 2.0) * (r + 0.5));

    // B from the target at half the Nyquist frequency (s = j), A from gain g at the frequency.
    const double bSquared = c * slope * slope / 4.0 + kMinusOne * (2.0 * W - 1.0 - K);
    const double aSquared = g * g * bSquared + W * (g * g * kMinusOne * kMinusOne - gkMinusOne * gkMinusOne);
    const double Aq = std::sqrt(aSquared);
    const double Bq = std::sqrt(bSquared);

    return {Gk + W + Aq, 2.0 * (W - Gk), Gk + W - Aq, K + W + Bq, 2.0 * (W - K), K + W - Bq};
}

} // namespace

bool isUsableBiquad(const BiquadCoefficients& c) {
    if (!std::isfinite(c.c0) || !std::isfinite(c.c1) || !std::isfinite(c.c2) || !std::isfinite(c.c3) ||
        !std::isfinite(c.c4))
        return false;
    // Denominator 1 + a1 z^-1 + a2 z^-2 with a1 = -c1, a2 = -c2: the stability triangle.
    const double a1 = -c.c1, a2 = -c.c2;
    return std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 + a2;
}

std::optional<BiquadCoefficients> designBiquad(int type, double gain, double frequency, double sampleRate,
                                               double q) {
    if (type == 0)
        return std::nullopt;
    if (std::fabs(gain - 1.0) < 0.001)
        gain = 0.999;
    double fn = frequency / sampleRate;
    if (!(sampleRate > 0.0) || std::isnan(fn) || std::isnan(gain) || std::isnan(q))
        return BiquadCoefficients{};
    fn = std::clamp(fn, kMinRelativeFrequency, kMaxRelativeFrequency);

    Raw raw{};
    const double w0 = 2.0 * kPi * fn;
    const double cs = std::cos(w0), sn = std::sin(w0);
    const double alpha = sn / (2.0 * q);
    const double A = std::sqrt(gain);
    switch (type) {
    case 1:
    case 2:
        raw = shelf(type == 1, gain, fn, q);
        break;
    case 3:
    case 9:
        raw = {1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A};
        break;
    case 4:
        raw = {(1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha};
        break;
    case 5:
        raw = {(1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha};
        break;
    case 6:
        raw = {A * alpha, 0.0, -A * alpha, 1 + alpha / A, -2 * cs, 1 - alpha / A};
        break;
    case 7:
        raw = {1.0, -2 * cs, 1.0, 1 + alpha, -2 * cs, 1 - alpha};
        break;
    case 8:
        raw = {1 - alpha, -2 * cs, 1 + alpha, 1 + alpha, -2 * cs, 1 - alpha};
        break;
    case 10:
        raw = matchedPeak(gain, fn, q);
        break;
    default:
        raw = {1 + alpha, -2 * cs, 1 - alpha, 1 + alpha, -2 * cs, 1 - alpha};
        break;
    }
    const BiquadCoefficients designed = normalise(raw);
    return isUsableBiquad(designed) ? designed : BiquadCoefficients{};
}

} // namespace halvo::common::dsp
