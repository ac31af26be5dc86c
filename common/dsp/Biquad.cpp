/*
 * Runs a second-order filter whose coefficients glide linearly from the running set to a designed
 * or given target over a set number of samples, and which cross-fades over one block when it is
 * switched on or off. setup and setCoefficients only store the target and restart the ramp.
 * processBlock does the filtering: it steps the ramp sample by sample through tick, then switches
 * to a register loop once the ramp ends. enabled is the requested state and active is the one
 * being heard; a block where they differ fades between wet and dry, then brings active into line.
 * The magnitude queries read the target set, not the one being ramped.
 */
#include "common/dsp/Biquad.h"

#include "common/dsp/BiquadDesign.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>

namespace halvo::common::dsp {

namespace {

std::array<double, 5> toArray(const BiquadCoefficients& c) {
    return {c.c0, c.c1, c.c2, c.c3, c.c4};
}

BiquadCoefficients fromArray(const std::array<double, 5>& a) {
    return {a[0], a[1], a[2], a[3], a[4]};
}

} // namespace

Biquad::Biquad() {
    reset();
}

void Biquad::reset() {
    w1 = 0.0;
    w2 = 0.0;
    // A filter at rest has nothing to fade from: on or off takes effect at once.
    active = enabled;
    startRamp(1);
}

// Each of the five coefficients gets an equal step (target - current) / n, and the start is then
// rewritten as target minus n steps, so both start and steps are derived from the target. A ramp
// of zero or negative samples is taken as one.
void Biquad::startRamp(int rampSamples) {
    const int n = std::max(1, rampSamples);
    const std::array<double, 5> targets = toArray(target);
    std::array<double, 5> now = toArray(current);
    for (int i = 0; i < 5; ++i) {
        increments[i] = (targets[i] - now[i]) / n;
        now[i] = targets[i] - increments[i] * n;
    }
    current = fromArray(now);
    stepsLeft = n;
}

void Biquad::setup(int filterType, bool enable, int rampSamples, double gain, double frequency,
                   double sampleRate, double q) {
    if (std::fabs(gain - 1.0) < 0.001)
        gain = static_cast<double>(0.999f);
    if (const auto designed = designBiquad(filterType, gain, frequency, sampleRate, q))
        target = *designed;
    type = filterType;
    enabled = enable;
    startRamp(rampSamples);
}

void Biquad::setCoefficients(const BiquadCoefficients& set, bool enable, int rampSamples) {
    target = isUsableBiquad(set) ? set : BiquadCoefficients{};
    enabled = enable;
    startRamp(rampSamples);
}

// While steps remain, advances the ramp by one step and filters with the stepped set. Once the
// steps are spent, the set is no longer changed here.
double Biquad::tick(double x) {
    if (stepsLeft > 0) {
        current.c0 += increments[0];
        current.c1 += increments[1];
        current.c2 += increments[2];
        current.c3 += increments[3];
        current.c4 += increments[4];
        --stepsLeft;
        coefficients = current;
    }
    const double w = coefficients.c0 * x + coefficients.c1 * w1 + coefficients.c2 * w2;
    const double y = w + coefficients.c3 * w1 + coefficients.c4 * w2;
    w2 = w1;
    w1 = w;
    return y;
}

template <typename In, typename Out> void Biquad::processBlock(const In* in, Out* out, int n) {
    if (n <= 0)
        return;
    // A finished ramp snaps to the exact target, so rounding in the summed increments does not
    // linger.
    if (stepsLeft == 0)
        coefficients = target;
    const double step = 1.0 / n;
    if (active && enabled) {
        int i = 0;
        for (; i < n && stepsLeft > 0; ++i)
            out[i] = static_cast<Out>(tick(static_cast<double>(in[i])));
        // Once the ramp is over: the same recursion with coefficients and state held in registers.
        const BiquadCoefficients c = coefficients;
        double s1 = w1;
        double s2 = w2;
        for (; i < n; ++i) {
            const double w = c.c0 * static_cast<double>(in[i]) + c.c1 * s1 + c.c2 * s2;
            out[i] = static_cast<Out>(w + c.c3 * s1 + c.c4 * s2);
            s2 = s1;
            s1 = w;
        }
        w1 = s1;
        w2 = s2;
    } else if (active) {
        // Switched off: fade from the filtered to the dry signal over this block.
        for (int i = 0; i < n; ++i) {
            const double x = static_cast<double>(in[i]);
            // With n = 4 the fade runs 0, 0.25, 0.5, 0.75, so the last sample still carries a
            // quarter of the filtered signal and the next block is fully dry. tick keeps the state
            // and the ramp moving during the fade.
            const double fade = i * step;
            out[i] = static_cast<Out>(tick(x) * (1.0 - fade) + x * fade);
        }
        active = false;
    } else if (enabled) {
        for (int i = 0; i < n; ++i) {
            const double x = static_cast<double>(in[i]);
            const double fade = i * step;
            out[i] = static_cast<Out>(tick(x) * fade + x * (1.0 - fade));
        }
        active = true;
    } else if (static_cast<const void*>(in) != static_cast<const void*>(out)) {
        std::copy_n(in, n, out);
    }
}

void Biquad::processDouble(const double* in, double* out, int n) {
    processBlock(in, out, n);
}

void Biquad::processFloat(const float* in, float* out, int n) {
    processBlock(in, out, n);
}

void Biquad::processDoubleInPlace(double* x, int n) {
    processBlock(x, x, n);
}

void Biquad::processFloatInPlace(float* x, int n) {
    processBlock(x, x, n);
}

double Biquad::getMagnitudeDb(double x, double y) const {
    return getMagnitudeDbAt(x / y);
}

double Biquad::getMagnitudeDbAt(double theta) const {
    const std::complex<double> z(std::cos(theta), std::sin(theta));
    // H(z) with numerator and denominator multiplied through by z^2. The identity set gives h = 1,
    // which is 0 dB; a zero on the circle gives log10(0), minus infinity.
    const std::complex<double> h =
        target.c0 * (z * z + target.c3 * z + target.c4) / (z * z - target.c1 * z - target.c2);
    double power = std::norm(h);
    // A pole on the circle can make h infinite, so the power is forced to infinity and the result
    // is plus infinity whatever std::norm gave.
    if (std::isinf(h.real()) || std::isinf(h.imag()))
        power = std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(power);
}

} // namespace halvo::common::dsp
