#include "common/dsp/BiquadDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halvo::common::dsp {

namespace {

constexpr double pi = std::numbers::pi;
// The highest design frequency relative to the rate (the shelves' historical f32 limit).
constexpr double maxRelativeFrequency = static_cast<double>(0.49f);
// The lowest: a little under half a hertz at 44.1 kHz; below it the designs lose their precision.
constexpr double minRelativeFrequency = 1e-5;

struct Raw {
    double b0, b1, b2, a0, a1, a2;
};

BiquadCoefficients normalise(const Raw& r) {
    return {r.b0 / r.a0, -r.a1 / r.a0, -r.a2 / r.a0, r.b1 / r.b0, r.b2 / r.b0};
}

Raw shelf(bool low, double g, double fn, double q) {
    const double A = std::sqrt(g);
    const double s = std::sqrt(A);
    const double w0 = 2.0 * pi * fn;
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
// Nyquist frequency and at half of it (so it does not cramp near the top).
Raw matchedPeak(double g, double fn, double q) {
    const double G0 = 1.0, G = g, B = std::sqrt(g);
    const double fb = fn * (std::sqrt(1.0 + 1.0 / (4.0 * q * q)) - 1.0 / (2.0 * q));
    const double P = std::pow(std::min(0.99, 2.0 * fn), 2.0);
    const double D = std::pow(std::min(0.98, 2.0 * fb), 2.0);
    const double G0s = G0 * G0, Gs = G * G, Bs = B * B;

    const double U = (Gs - Bs) * D;
    const double Z = G0s - Gs;
    const double T1 = 2.0 * P * Z * D;
    const double Na = (P * P + 1.0) * U;
    const double Nb = (4.0 * P * P + 0.25) * U;
    const double T2 = (Bs - G0s) * (D * D + P * P);
    const double S = Bs * T1 + Gs * T2;
    const double T3 = T1 + T2;

    const double G1s = (G0s * Na + S) / (Na + T3);
    const double Ghs = (G0s * Nb + S) / (T3 + Nb);

    const double W = std::pow(std::tan(pi * std::sqrt(P) / 2.0), 2.0);
    const double E = G1s - Gs;
    const double M = 2.0 * W * E;
    const double Pm = -Z * M;
    const double R = 1.0 / ((Ghs - Gs) * E);
    const double K = std::sqrt(Z / E);
    const double Q2 = (G0s - Ghs) * E * W * W + (G1s - Ghs) * Z;
    const double M2 = M * (Ghs - Gs) * K;
    const double Gk = std::sqrt(G1s) * K;

    const double Aq = std::sqrt((std::sqrt(G1s) * G0 * M2 + Ghs * Pm + Gs * Q2) * R);
    const double Bq = std::sqrt((Pm + Q2 + M2) * R);

    return {Gk + W * G0 + Aq, 2.0 * (W * G0 - Gk), Gk + W * G0 - Aq, K + W + Bq, 2.0 * (W - K), K + W - Bq};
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
    fn = std::clamp(fn, minRelativeFrequency, maxRelativeFrequency);

    Raw raw{};
    const double w0 = 2.0 * pi * fn;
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
