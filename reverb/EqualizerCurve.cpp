#include "reverb/EqualizerCurve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halvo::tarrow {

namespace equalizer_curve {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kPiSquared = std::numbers::pi * std::numbers::pi;
constexpr double kPiFourth = kPiSquared * kPiSquared;
// Octaves per natural-log unit, doubled: bandwidth in octaves from the band's q.
constexpr double kTwoOverLn2 = 2.0 / std::numbers::ln2;
// Shelves and the peak keep their design angle below the Nyquist frequency.
constexpr double kMaxRelativeFrequency = 0.49;
constexpr double kMaxRelativeBandEdge = 0.48;
// A peak this close to unity is drawn flat rather than designed from near-zero differences.
constexpr double kUnityTolerance = 0.0001;

EqualizerCurve::Coefficients flat(double alpha, double c) {
    return {1.0 + alpha, -2.0 * c, 1.0 - alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
}

EqualizerCurve::Coefficients shelf(bool low, double gain, double relative, double q) {
    const double w0 = kTwoPi * std::min(kMaxRelativeFrequency, relative);
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double fourthRoot = std::sqrt(std::sqrt(gain));
    const double A = fourthRoot * fourthRoot;
    const double beta = std::numbers::sqrt2 * fourthRoot * alpha;
    if (low)
        return {(A + 1) + (A - 1) * c + beta,    -2 * ((A - 1) + (A + 1) * c),
                (A + 1) + (A - 1) * c - beta,    A * ((A + 1) - (A - 1) * c + beta),
                2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - beta)};
    return {(A + 1) - (A - 1) * c + beta,     2 * ((A - 1) - (A + 1) * c),
            (A + 1) - (A - 1) * c - beta,     A * ((A + 1) + (A - 1) * c + beta),
            -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - beta)};
}

// H(z) = g (z^2 + p1 z + p2) / (z^2 + q1 z + q2): both polynomials made monic once per design.
// |H|^2 is taken as g^2 |N|^2 / |D|^2 in real arithmetic, the same value the complex quotient has
// (a zero denominator gives infinity, 0 / 0 not a number) at a fraction of its cost.
class Monic {
  public:
    explicit Monic(const EqualizerCurve::Coefficients& f)
        : gainSquared((f.b0 / f.a0) * (f.b0 / f.a0)), p1(f.b1 / f.b0), p2(f.b2 / f.b0), q1(f.a1 / f.a0),
          q2(f.a2 / f.a0) {}

    double decibels(double omega) const {
        const double re = std::cos(omega);
        const double im = std::sin(omega);
        const double power =
            gainSquared * squaredMagnitude(re, im, p1, p2) / squaredMagnitude(re, im, q1, q2);
        return 10.0 * std::log10(power);
    }

  private:
    // |z (z + c1) + c2|^2 for z = re + j im.
    static double squaredMagnitude(double re, double im, double c1, double c2) {
        const double shifted = re + c1;
        const double real = re * shifted - im * im + c2;
        const double imaginary = im * shifted + re * im;
        return real * real + imaginary * imaginary;
    }

    double gainSquared, p1, p2, q1, q2;
};

} // namespace
} // namespace equalizer_curve

EqualizerCurve::Coefficients EqualizerCurve::designEqBiquad(int type, double frequency, double sampleRate,
                                                            double gain, double q) {
    const double relative = frequency / sampleRate;
    if (type == kTypePeak) {
        const double halfInverseQ = 1.0 / (2.0 * q);
        const double octaves =
            equalizer_curve::kTwoOverLn2 *
            std::fabs(std::log(std::sqrt(1.0 + halfInverseQ * halfInverseQ) - halfInverseQ));
        const double bandEdge = std::exp2(-0.5 * octaves) * relative;
        return designMatchedPeak(1.0, bandEdge, std::sqrt(gain), relative, gain);
    }
    if (type == kTypeLowShelf || type == kTypeHighShelf)
        return equalizer_curve::shelf(type == kTypeLowShelf, gain, relative, q);

    // The cuts, band-pass and notch take the angle as it is (past the Nyquist frequency as well).
    const double w0 = equalizer_curve::kTwoPi * relative;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    Coefficients filter = equalizer_curve::flat(alpha, c);
    switch (type) {
    case kTypeHighCut:
        filter.b0 = (1 - c) / 2;
        filter.b1 = 1 - c;
        filter.b2 = (1 - c) / 2;
        break;
    case kTypeLowCut:
        filter.b0 = (1 + c) / 2;
        filter.b1 = -(1 + c);
        filter.b2 = (1 + c) / 2;
        break;
    case kTypeBandPass: {
        // The audio's band-pass: gain g at the centre, so the curve shows what is heard.
        const double A = std::sqrt(gain);
        filter = {1 + alpha / A, -2 * c, 1 - alpha / A, A * alpha, 0.0, -A * alpha};
        break;
    }
    case kTypeNotch:
        filter.b0 = 1.0;
        filter.b1 = -2 * c;
        filter.b2 = 1.0;
        break;
    default:
        break;
    }
    return filter;
}

EqualizerCurve::Coefficients EqualizerCurve::designMatchedPeak(double g0, double fb, double gb, double f,
                                                               double g) {
    if (std::fabs(g - 1.0) < equalizer_curve::kUnityTolerance)
        return {};
    const double wb = equalizer_curve::kTwoPi * std::min(equalizer_curve::kMaxRelativeBandEdge, fb);
    const double w0 = equalizer_curve::kTwoPi * std::min(equalizer_curve::kMaxRelativeFrequency, f);
    const double P = g0 * g0;
    const double Q2 = gb * gb;
    const double R = g * g;
    const double wb2 = wb * wb;
    const double w02 = w0 * w0;
    const double fourths = w02 * w02 + wb2 * wb2;
    // The prototype's squared gain at the Nyquist frequency.
    const double num = R * equalizer_curve::kPiSquared * fourths * (P - Q2) +
                       P * wb2 * (equalizer_curve::kPiFourth + w02 * w02) * (Q2 - R) +
                       Q2 * 2.0 * equalizer_curve::kPiSquared * wb2 * w02 * (R - P);
    const double den = equalizer_curve::kPiSquared * fourths * (P - Q2) +
                       wb2 * (equalizer_curve::kPiFourth + w02 * w02) * (Q2 - R) +
                       2.0 * equalizer_curve::kPiSquared * wb2 * w02 * (R - P);
    const double g1Squared = num / den;
    const double g1 = std::sqrt(g1Squared);

    const double t0 = std::tan(w0 / 2.0);
    const double t0Squared = t0 * t0;
    const double t = std::tan(w02 * std::numbers::inv_pi * 0.5);
    const double K = 1.0 / ((R - P) * t * t);
    const double r = std::fabs(t * t * K) * std::sqrt((R - g1Squared) * (R - P));
    const double W2 = t0Squared * r;
    const double A2 = t0Squared * (2.0 * (r - 1.0) - K * t0Squared * (P - g1Squared));
    const double Aq = std::sqrt(A2);
    const double B2 = W2 * (2.0 * g1 * (g0 - g1) - K * (P - g1Squared) * W2 * (R - P)) + g1Squared * A2;
    const double Bq = std::sqrt(B2);
    return {1.0 + W2 + Aq,     2.0 * (W2 - 1.0),     1.0 + W2 - Aq,
            g1 + g0 * W2 + Bq, 2.0 * (g0 * W2 - g1), g1 + g0 * W2 - Bq};
}

double EqualizerCurve::magnitudeDb(const Coefficients& filter, double frequency, double sampleRate) {
    return equalizer_curve::Monic(filter).decibels(frequency * (equalizer_curve::kTwoPi / sampleRate));
}

void EqualizerCurve::evaluate(const Coefficients& filter, double sampleRate, double low, double high,
                              int count, std::vector<float>& curve) {
    curve.resize(static_cast<std::size_t>(std::max(count, 0)));
    if (count <= 0)
        return;
    const equalizer_curve::Monic monic(filter);
    const double step = 1.0 / count;
    const double ratio = high / low;
    const double radiansPerHertz = equalizer_curve::kTwoPi / sampleRate;
    // x accumulates, so the last point lies just below `high`.
    double x = 0.0;
    for (float& point : curve) {
        point = static_cast<float>(monic.decibels(low * std::pow(ratio, x) * radiansPerHertz));
        x += step;
    }
}

} // namespace halvo::tarrow
