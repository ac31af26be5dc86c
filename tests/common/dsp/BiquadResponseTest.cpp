// Every filter type over a dense sweep of design frequencies (20 Hz to just under half the rate,
// a quarter of the rate exactly included) at three rates, a few gains and Qs, against the
// analogue response it is designed from:
// - the bilinear designs (shelves, cookbook types, pass-through) equal their analogue prototype
//   on the warped axis s = j tan(w / 2) / tan(w0 / 2), exactly up to rounding, right up to the
//   Nyquist frequency, so they are compared there and not on the unwarped axis, where the
//   bilinear transform is known to cramp the response near the top;
// - the equaliser's matched peak equals its analogue band exactly at 0 Hz, at its frequency, at
//   half the Nyquist frequency and at the Nyquist frequency, and follows it within a bound
//   elsewhere.
// Every design is also finite, stable and not the identity fallback.

#include "common/dsp/Biquad.h"
#include "common/dsp/BiquadDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace biquad_response_test {

namespace {

using halvo::common::dsp::Biquad;
using halvo::common::dsp::BiquadCoefficients;
using Complex = std::complex<double>;

constexpr double kPi = std::numbers::pi;
// Where the designs hold the frequency (relative to the rate).
constexpr double kHighestRelativeFrequency = static_cast<double>(0.49f);

constexpr double kGains[] = {0.25, 0.7, 2.0, 4.0};
constexpr double kQs[] = {0.3, 0.5, 0.7071, 2.0, 8.0};

// Magnitudes are compared in dB, both sides floored here: a notch or a low-pass at the Nyquist
// frequency reaches -infinity in theory and some -300 dB after rounding.
constexpr double kFloorDb = -150.0;
// The bilinear designs against their warped prototypes: rounding only.
constexpr double kBilinearToleranceDb = 1e-6;
// The same as a share of the complex response (1e-6 dB is 1.2e-7 of the magnitude).
constexpr double kBilinearRelativeTolerance = 1e-7;
// The matched peak at its four matched frequencies: rounding only.
constexpr double kMatchedPointToleranceDb = 1e-6;
// The matched peak elsewhere, against its analogue band: a second-order section matched at four
// points; over this sweep it strays by at most 0.13 of the band's gain in dB (a narrow cut close
// to the Nyquist frequency), so a fifth of the gain in dB is the bound.
constexpr double kMatchedShare = 0.2;

double toDb(double magnitude) {
    return std::max(kFloorDb, 20.0 * std::log10(magnitude));
}

double biquadDb(const Biquad& biquad, double w) {
    return std::max(kFloorDb, biquad.getMagnitudeDbAt(w));
}

// 20 Hz to just under half the rate, log-spaced, with a quarter of the rate exactly and its two
// neighbours, the designs' upper limit and the half rate itself added.
std::vector<double> designFrequencies(double rate) {
    std::vector<double> all;
    const int count = 220;
    const double low = 20.0, high = 0.4999 * rate;
    for (int i = 0; i < count; ++i)
        all.push_back(low * std::pow(high / low, i / (count - 1.0)));
    const double quarter = rate / 4.0;
    all.insert(all.end(),
               {quarter, std::nextafter(quarter, 0.0), std::nextafter(quarter, rate), quarter * (1.0 - 1e-9),
                quarter * (1.0 + 1e-9), kHighestRelativeFrequency * rate, 0.5 * rate});
    return all;
}

// Where each design is looked at: log-spaced from 10 Hz to just under half the rate, plus a
// quarter of the rate.
std::vector<double> probeFrequencies(double rate) {
    std::vector<double> all;
    const int count = 60;
    const double low = 10.0, high = 0.49999 * rate;
    for (int i = 0; i < count; ++i)
        all.push_back(low * std::pow(high / low, i / (count - 1.0)));
    all.push_back(rate / 4.0);
    return all;
}

// The analogue prototypes of the bilinear types at the normalised s (1 at the design frequency);
// A = sqrt(gain). The shelves are the cookbook shelves at Q sqrt(2) q: slope parameter
// sqrt(A) / (sqrt(2) q).
Complex bilinearPrototype(int type, double gain, double q, Complex s) {
    const double A = std::sqrt(gain);
    const double shelfDamping = std::sqrt(A) / (std::numbers::sqrt2 * q);
    switch (type) {
    case 1: // gain at 0 Hz, 1 at the top
        return A * (s * s + shelfDamping * s + A) / (A * s * s + shelfDamping * s + 1.0);
    case 2: // 1 at 0 Hz, gain at the top
        return A * (A * s * s + shelfDamping * s + 1.0) / (s * s + shelfDamping * s + A);
    case 3:
    case 9:
        return (s * s + (A / q) * s + 1.0) / (s * s + s / (A * q) + 1.0);
    case 4:
        return 1.0 / (s * s + s / q + 1.0);
    case 5:
        return s * s / (s * s + s / q + 1.0);
    case 6:
        return (A / q) * s / (s * s + s / (A * q) + 1.0);
    case 7:
        return (s * s + 1.0) / (s * s + s / q + 1.0);
    case 8:
        return (s * s - s / q + 1.0) / (s * s + s / q + 1.0);
    default: // 11 and above, and below 0: pass-through; 0 keeps a new biquad's identity set
        return 1.0;
    }
}

// The equaliser's analogue band: 1 at 0 Hz, gain g at f0, sqrt(g) at the lower edge
// fl = f0 (sqrt(1 + 1 / (4 q^2)) - 1 / (2 q)), with the bandwidth term d chosen for that edge.
double analogueBandMagnitude(double gain, double f0, double q, double f) {
    const double fl = f0 * (std::sqrt(1.0 + 1.0 / (4.0 * q * q)) - 1.0 / (2.0 * q));
    const double d = (f0 * f0 - fl * fl) / (fl * std::sqrt(gain));
    const double distance = (f0 * f0 - f * f) * (f0 * f0 - f * f);
    return std::sqrt((distance + gain * gain * d * d * f * f) / (distance + d * d * f * f));
}

// The response of a coefficient set at angle w, from its definition:
// c0 (1 + c3 z^-1 + c4 z^-2) / (1 - c1 z^-1 - c2 z^-2).
Complex response(const BiquadCoefficients& c, double w) {
    const Complex zi = std::polar(1.0, -w);
    return c.c0 * (1.0 + c.c3 * zi + c.c4 * zi * zi) / (1.0 - c.c1 * zi - c.c2 * zi * zi);
}

// Both poles strictly inside the unit circle: the roots of z^2 - c1 z - c2.
bool polesInside(const BiquadCoefficients& c) {
    const Complex root = std::sqrt(Complex(c.c1 * c.c1 + 4.0 * c.c2, 0.0));
    return std::abs((c.c1 + root) / 2.0) < 1.0 && std::abs((c.c1 - root) / 2.0) < 1.0;
}

bool allFinite(const BiquadCoefficients& c) {
    return std::isfinite(c.c0) && std::isfinite(c.c1) && std::isfinite(c.c2) && std::isfinite(c.c3) &&
           std::isfinite(c.c4);
}

struct SweepCase {
    int type;
    double rate;
};

std::string caseName(const testing::TestParamInfo<SweepCase>& info) {
    std::ostringstream name;
    name << "type" << (info.param.type < 0 ? "Minus" : "") << std::abs(info.param.type) << "At"
         << static_cast<int>(info.param.rate);
    return name.str();
}

class BiquadSweepTest : public testing::TestWithParam<SweepCase> {
  protected:
    // Runs check(biquad, frequency, gain, q) for every design of the sweep, stopping at the first
    // design that fails.
    template <typename Check> void sweep(Check check) const {
        const SweepCase c = GetParam();
        for (const double frequency : designFrequencies(c.rate))
            for (const double gain : kGains)
                for (const double q : kQs) {
                    Biquad biquad;
                    biquad.setup(c.type, true, 1, gain, frequency, c.rate, q);
                    SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << frequency << " Hz of "
                                                    << c.rate << ", gain " << gain << ", q " << q);
                    check(biquad, frequency, gain, q);
                    if (HasFailure())
                        return;
                }
    }
};

TEST_P(BiquadSweepTest, DesignsAreFiniteStableAndNotTheFallback) {
    const int type = GetParam().type;
    const bool designs = type >= 1 && type <= 10;
    sweep([&](const Biquad& biquad, double, double, double) {
        const BiquadCoefficients c = biquad.getCoefficients();
        ASSERT_TRUE(allFinite(c));
        ASSERT_TRUE(polesInside(c));
        if (designs) {
            ASSERT_NE(c, BiquadCoefficients{});
        }
    });
}

TEST_P(BiquadSweepTest, MagnitudeFollowsTheAnalogueResponse) {
    const SweepCase sweepCase = GetParam();
    const double rate = sweepCase.rate;
    const std::vector<double> probes = probeFrequencies(rate);
    if (sweepCase.type == 10) {
        sweep([&](const Biquad& biquad, double frequency, double gain, double q) {
            const double f0 = std::min(frequency, kHighestRelativeFrequency * rate);
            auto expectedDb = [&](double f) { return toDb(analogueBandMagnitude(gain, f0, q, f)); };
            // Matched exactly: 0 Hz, the frequency, half the Nyquist frequency and the Nyquist frequency.
            for (const double f : {1e-6, f0, rate / 4.0, rate / 2.0})
                ASSERT_NEAR(biquadDb(biquad, 2.0 * kPi * f / rate), expectedDb(f), kMatchedPointToleranceDb)
                    << "matched at " << f << " Hz";
            const double bound =
                kMatchedShare * std::fabs(20.0 * std::log10(gain)) + kMatchedPointToleranceDb;
            for (const double f : probes)
                ASSERT_NEAR(biquadDb(biquad, 2.0 * kPi * f / rate), expectedDb(f), bound)
                    << "probe " << f << " Hz";
        });
        return;
    }
    sweep([&](const Biquad& biquad, double frequency, double gain, double q) {
        const double w0 = 2.0 * kPi * std::min(frequency / rate, kHighestRelativeFrequency);
        std::vector<double> at = probes;
        at.push_back(w0 * rate / (2.0 * kPi));
        for (const double f : at) {
            const double w = 2.0 * kPi * f / rate;
            const Complex s(0.0, std::tan(w / 2.0) / std::tan(w0 / 2.0));
            const Complex expected = bilinearPrototype(sweepCase.type, gain, q, s);
            ASSERT_NEAR(biquadDb(biquad, w), toDb(std::abs(expected)), kBilinearToleranceDb)
                << "probe " << f << " Hz";
            // The phase too (an all-pass is all phase): relative to the magnitude, floored at -180 dB.
            ASSERT_LE(std::abs(response(biquad.getCoefficients(), w) - expected),
                      kBilinearRelativeTolerance * std::abs(expected) + 1e-9)
                << "probe " << f << " Hz";
        }
    });
}

std::vector<SweepCase> sweepCases() {
    std::vector<SweepCase> all;
    for (const int type : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
        for (const double rate : {44100.0, 48000.0, 96000.0})
            all.push_back({type, rate});
    return all;
}

INSTANTIATE_TEST_SUITE_P(AllTypes, BiquadSweepTest, testing::ValuesIn(sweepCases()), caseName);

// The equaliser's peak is continuous across a quarter of the rate: designs a hair either side
// differ from the one exactly there by no more than that hair times a modest slope.
TEST(BiquadPeakTest, ContinuousAcrossAQuarterOfTheRate) {
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const double gain : kGains)
            for (const double q : kQs) {
                Biquad at, below, above;
                const double quarter = rate / 4.0;
                at.setup(10, true, 1, gain, quarter, rate, q);
                below.setup(10, true, 1, gain, quarter * (1.0 - 1e-7), rate, q);
                above.setup(10, true, 1, gain, quarter * (1.0 + 1e-7), rate, q);
                const BiquadCoefficients a = at.getCoefficients();
                for (const BiquadCoefficients& n : {below.getCoefficients(), above.getCoefficients()}) {
                    // 1e-7 of the frequency moves a coefficient by about 1e-5 at q 8; 1e-4 is a jump.
                    const double tolerance = 1e-4;
                    EXPECT_NEAR(n.c0, a.c0, tolerance) << rate << " " << gain << " " << q;
                    EXPECT_NEAR(n.c1, a.c1, tolerance) << rate << " " << gain << " " << q;
                    EXPECT_NEAR(n.c2, a.c2, tolerance) << rate << " " << gain << " " << q;
                    EXPECT_NEAR(n.c3, a.c3, tolerance) << rate << " " << gain << " " << q;
                    EXPECT_NEAR(n.c4, a.c4, tolerance) << rate << " " << gain << " " << q;
                }
            }
}

// The two settings that went wrong exactly at a quarter of the rate.
TEST(BiquadPeakTest, QuarterRateKeepsItsGain) {
    struct Case {
        double rate, gain, q;
    };
    for (const Case c : {Case{48000.0, 2.0, 0.7071}, Case{44100.0, 2.0, 0.7071}, Case{48000.0, 4.0, 2.0},
                         Case{44100.0, 4.0, 2.0}}) {
        Biquad biquad;
        biquad.setup(10, true, 1, c.gain, c.rate / 4.0, c.rate, c.q);
        EXPECT_NEAR(biquad.getMagnitudeDbAt(kPi / 2.0), 20.0 * std::log10(c.gain), 1e-9)
            << c.rate << " " << c.gain;
        EXPECT_NEAR(biquad.getMagnitudeDbAt(1e-9), 0.0, 1e-9) << c.rate << " " << c.gain;
    }
}

// The all-pass whose numerator starts at 0 (alpha = 1: 1 - alpha is its b0) or next to it: still
// the all-pass (at q 0.5 and a quarter of the rate a two-sample delay), not the identity fallback.
TEST(BiquadAllPassTest, LeadingZeroOfTheNumeratorKeepsThePhase) {
    const double rate = 48000.0;
    const double alphaOne = std::asin(0.6) / (2.0 * kPi) * rate; // sin w0 = 2 q at q 0.3
    struct Case {
        double frequency, q;
    };
    const Case cases[] = {{rate / 4.0, 0.5},
                          {std::nextafter(rate / 4.0, 0.0), 0.5},
                          {alphaOne, 0.3},
                          {std::nextafter(alphaOne, rate), 0.3},
                          {rate / 2.0 - alphaOne, 0.3}};
    for (const Case& c : cases) {
        Biquad biquad;
        biquad.setup(8, true, 1, 1.0, c.frequency, rate, c.q);
        const BiquadCoefficients coefficients = biquad.getCoefficients();
        ASSERT_NE(coefficients, BiquadCoefficients{}) << c.frequency << " " << c.q;
        const double w0 = 2.0 * kPi * c.frequency / rate;
        for (const double f : probeFrequencies(rate)) {
            const double w = 2.0 * kPi * f / rate;
            const Complex s(0.0, std::tan(w / 2.0) / std::tan(w0 / 2.0));
            const Complex expected = bilinearPrototype(8, 1.0, c.q, s);
            EXPECT_LE(std::abs(response(coefficients, w) - expected), kBilinearRelativeTolerance)
                << c.frequency << " " << c.q << " probe " << f;
        }
    }
    // At q 0.5 and a quarter of the rate: two samples of delay. A silent sample first lets the
    // one-sample ramp land: its sums leave c0, tiny here, less precise than the designed set.
    Biquad delay;
    delay.setup(8, true, 1, 1.0, rate / 4.0, rate, 0.5);
    double silence = 0.0;
    delay.processDoubleInPlace(&silence, 1);
    std::vector<double> x = {1.0, -0.5, 0.25, 0.0, 0.0, 0.0}, y(x.size());
    delay.processDouble(x.data(), y.data(), static_cast<int>(x.size()));
    const std::vector<double> delayed = {0.0, 0.0, 1.0, -0.5, 0.25, 0.0};
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(y[i], delayed[i], 1e-9) << i;
}

} // namespace

} // namespace biquad_response_test
