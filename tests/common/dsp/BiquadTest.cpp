// The biquad against analytic responses: every cookbook type's magnitude equals its analogue
// prototype through the bilinear transform (prewarped at the design frequency); the equaliser's
// peak has unity gain at 0 Hz and exactly its gain at the frequency; the processed signal follows
// the reported magnitude. Then the block behaviour: coefficient ramps, the switch cross-fades, and
// the guards that keep NaN out of the output.

#include "common/dsp/Biquad.h"
#include "common/dsp/BiquadDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace biquad_test {

namespace {

using halvo::common::dsp::Biquad;
using halvo::common::dsp::BiquadCoefficients;
using halvo::common::dsp::designBiquad;
using Complex = std::complex<double>;

constexpr double pi = std::numbers::pi;
constexpr double fs = 48000.0;

// The analogue prototype of a type at s = j tan(w / 2) / tan(w0 / 2), w0 the (clamped) design
// angle; A = sqrt(gain). The shelves take Q times sqrt(2).
Complex analogue(int type, double gain, double q, Complex s) {
    const double A = std::sqrt(gain);
    switch (type) {
    case 1: {
        const double k = std::sqrt(A) / (std::numbers::sqrt2 * q);
        return A * (s * s + k * s + A) / (A * s * s + k * s + 1.0);
    }
    case 2: {
        const double k = std::sqrt(A) / (std::numbers::sqrt2 * q);
        return A * (A * s * s + k * s + 1.0) / (s * s + k * s + A);
    }
    case 3:
    case 9:
        return (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0);
    case 4:
        return 1.0 / (s * s + s / q + 1.0);
    case 5:
        return s * s / (s * s + s / q + 1.0);
    case 6:
        return (s * (A / q)) / (s * s + s / (A * q) + 1.0);
    case 7:
        return (s * s + 1.0) / (s * s + s / q + 1.0);
    case 8:
        return (s * s - s / q + 1.0) / (s * s + s / q + 1.0);
    default:
        return 1.0;
    }
}

double designAngle(double frequency) {
    return 2.0 * pi * std::min(frequency / fs, static_cast<double>(0.49f));
}

struct Design {
    int type;
    double frequency;
    double gain;
    double q;
};

std::vector<Design> designs() {
    std::vector<Design> all;
    for (const int type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11})
        for (const double frequency : {60.0, 1000.0, 12000.0, 30000.0})
            for (const double gain : {0.2, 3.5})
                for (const double q : {0.5, 0.7071, 4.0})
                    all.push_back({type, frequency, gain, q});
    return all;
}

TEST(BiquadResponseTest, CookbookTypesMatchTheirAnaloguePrototypes) {
    const double probes[] = {20.0, 100.0, 500.0, 1000.0, 3000.0, 8000.0, 12000.0, 15000.0, 23000.0};
    for (const Design& d : designs()) {
        Biquad biquad;
        biquad.setup(d.type, true, 1, d.gain, d.frequency, fs, d.q);
        const double w0 = designAngle(d.frequency);
        for (const double f : probes) {
            const double w = 2.0 * pi * f / fs;
            const Complex s(0.0, std::tan(w / 2.0) / std::tan(w0 / 2.0));
            const double expected = std::abs(analogue(d.type, d.gain, d.q, s));
            const double actual = std::pow(10.0, biquad.getMagnitudeDbAt(w) / 20.0);
            ASSERT_NEAR(actual, expected, 1e-9 + 1e-7 * expected)
                << "type " << d.type << " at " << d.frequency << " Hz, gain " << d.gain << ", q " << d.q
                << ", probe " << f << " Hz";
        }
    }
}

TEST(BiquadResponseTest, PeakHasUnityAtZeroAndItsGainAtTheFrequency) {
    for (const double frequency : {100.0, 1000.0, 8000.0, 16000.0, 22000.0})
        for (const double gain : {0.25, 0.5, 2.0, 4.0})
            for (const double q : {0.5, 0.7071, 3.0}) {
                Biquad biquad;
                biquad.setup(10, true, 1, gain, frequency, fs, q);
                EXPECT_NEAR(biquad.getMagnitudeDbAt(1e-9), 0.0, 1e-9) << frequency << " " << gain << " " << q;
                EXPECT_NEAR(biquad.getMagnitudeDbAt(2.0 * pi * frequency / fs), 20.0 * std::log10(gain), 1e-8)
                    << frequency << " " << gain << " " << q;
            }
}

TEST(BiquadResponseTest, MagnitudeTakesAnAngleAsARatio) {
    Biquad biquad;
    biquad.setup(4, true, 1, 1.0, 2000.0, fs, 0.7071);
    EXPECT_DOUBLE_EQ(biquad.getMagnitudeDb(pi, 4.0), biquad.getMagnitudeDbAt(pi / 4.0));
}

// Amplitude of the steady response to a sine, by least squares on sine and cosine.
double processedGain(Biquad& biquad, double frequency) {
    const int n = 48000;
    std::vector<double> x(n), y(n);
    const double w = 2.0 * pi * frequency / fs;
    for (int i = 0; i < n; ++i)
        x[i] = std::sin(w * i);
    biquad.processDouble(x.data(), y.data(), n);
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int i = n / 2; i < n; ++i) {
        const double s = std::sin(w * i), c = std::cos(w * i);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }
    const double det = ss * cc - sc * sc;
    return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

TEST(BiquadResponseTest, ProcessedSinesFollowTheReportedMagnitude) {
    for (const int type : {1, 2, 3, 4, 5, 6, 7, 8, 10})
        for (const double probe : {300.0, 2500.0, 9000.0}) {
            Biquad biquad;
            biquad.setup(type, true, 1, 2.5, 2000.0, fs, 0.9);
            const double expected = std::pow(10.0, biquad.getMagnitudeDbAt(2.0 * pi * probe / fs) / 20.0);
            EXPECT_NEAR(processedGain(biquad, probe), expected, 1e-7 + 1e-6 * expected)
                << type << " at " << probe;
        }
}

TEST(BiquadResponseTest, FloatFormsComputeInDouble) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    std::vector<float> in(1000), out(1000);
    std::vector<double> inD(1000), outD(1000);
    for (int i = 0; i < 1000; ++i)
        inD[i] = in[i] = distribution(random);
    Biquad a, b, c;
    for (Biquad* biquad : {&a, &b, &c})
        biquad->setup(3, true, 100, 3.0, 800.0, fs, 1.5);
    a.processFloat(in.data(), out.data(), 1000);
    b.processDouble(inD.data(), outD.data(), 1000);
    c.processFloatInPlace(in.data(), 1000);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(out[i], static_cast<float>(outD[i])) << i;
        ASSERT_EQ(in[i], out[i]) << i;
    }
}

// Direct form II in double with the designed coefficients, one sample at a time, against blocks of
// every shape (a ramp that ends inside a block, single samples, long blocks): the state carries
// across blocks. Tolerance 1e-12 of full scale (the ramp lands within rounding of the target).
TEST(BiquadResponseTest, BlocksFollowTheDirectFormRecursion) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> distribution(-1.0, 1.0);
    std::vector<double> in(2000);
    for (double& x : in)
        x = distribution(random);
    Biquad biquad;
    biquad.setup(1, true, 1, 3.0, 150.0, fs, 0.8);
    const BiquadCoefficients c = biquad.getCoefficients();
    std::vector<double> out(in.size());
    std::size_t done = 0;
    for (const int block : {3, 7, 1, 1, 64, 300, 512, 1112}) {
        biquad.processDouble(in.data() + done, out.data() + done, block);
        done += static_cast<std::size_t>(block);
    }
    ASSERT_EQ(done, in.size());
    double w1 = 0.0, w2 = 0.0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double w = c.c0 * in[i] + c.c1 * w1 + c.c2 * w2;
        const double expected = w + c.c3 * w1 + c.c4 * w2;
        w2 = w1;
        w1 = w;
        ASSERT_NEAR(out[i], expected, 1e-12) << i;
    }
}

// ---------------------------------------------------------------------------------------------

std::vector<double> ones(int n) {
    return std::vector<double>(static_cast<std::size_t>(n), 1.0);
}

TEST(BiquadBlockTest, NewBiquadPassesItsInput) {
    Biquad biquad;
    EXPECT_EQ(biquad.getCoefficients(), BiquadCoefficients{});
    EXPECT_TRUE(biquad.isActive());
    EXPECT_EQ(biquad.getType(), 3);
    std::vector<double> x = {0.5, -1.0, 0.25, 3.0};
    const auto original = x;
    biquad.processDoubleInPlace(x.data(), 4);
    EXPECT_EQ(x, original);
}

TEST(BiquadBlockTest, RampReachesTheTargetAfterItsSamples) {
    // A pure gain of 2 from the identity: the input gain steps up by 1 / n per sample.
    for (const int ramp : {0, 1, 64}) {
        Biquad biquad;
        biquad.setCoefficients({2.0, 0.0, 0.0, 0.0, 0.0}, true, ramp);
        const int n = std::max(1, ramp);
        auto x = ones(100);
        biquad.processDoubleInPlace(x.data(), 100);
        for (int i = 0; i < 100; ++i) {
            const double expected = i < n ? 1.0 + (i + 1.0) / n : 2.0;
            ASSERT_NEAR(x[i], expected, 1e-12) << "ramp " << ramp << ", sample " << i;
        }
    }
}

TEST(BiquadBlockTest, SwitchingOffAndOnCrossFadesOverOneBlock) {
    const int n = 32;
    Biquad biquad, reference;
    for (Biquad* b : {&biquad, &reference})
        b->setup(4, true, 1, 1.0, 3000.0, fs, 0.7071);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> distribution(-1.0, 1.0);
    auto block = [&] {
        std::vector<double> x(n);
        for (double& v : x)
            v = distribution(random);
        return x;
    };
    auto x = block(), y = x, wet = x;
    biquad.processDoubleInPlace(y.data(), n);
    reference.processDoubleInPlace(wet.data(), n);
    EXPECT_EQ(y, wet);

    // Off: filtered fading to dry over the block, then dry.
    biquad.setup(4, false, 1, 1.0, 3000.0, fs, 0.7071);
    EXPECT_TRUE(biquad.isActive());
    x = block();
    y = x;
    wet = x;
    biquad.processDoubleInPlace(y.data(), n);
    reference.processDoubleInPlace(wet.data(), n);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(y[i], wet[i] * (1.0 - i * (1.0 / n)) + x[i] * (i * (1.0 / n)), 1e-15) << i;
    EXPECT_FALSE(biquad.isActive());
    x = block();
    y = x;
    biquad.processDoubleInPlace(y.data(), n);
    EXPECT_EQ(y, x);

    // On again: dry fading to filtered over one block. The filter goes on from the state the off
    // block left, as the reference does, which skipped the dry block too.
    biquad.setup(4, true, 1, 1.0, 3000.0, fs, 0.7071);
    x = block();
    y = x;
    wet = x;
    biquad.processDoubleInPlace(y.data(), n);
    reference.processDoubleInPlace(wet.data(), n);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(y[i], wet[i] * (i * (1.0 / n)) + x[i] * (1.0 - i * (1.0 / n)), 1e-15) << i;
    EXPECT_TRUE(biquad.isActive());
    x = block();
    y = x;
    wet = x;
    biquad.processDoubleInPlace(y.data(), n);
    reference.processDoubleInPlace(wet.data(), n);
    EXPECT_EQ(y, wet);
}

// A band set up switched off and then reset (a new chain) passes its first block dry, whatever the
// block's length, instead of fading out a filter that never ran.
TEST(BiquadBlockTest, ResetLandsTheSwitchAtOnce) {
    for (const bool enabled : {false, true}) {
        for (const int n : {1, 7, 512}) {
            Biquad biquad, reference;
            biquad.setup(4, enabled, 1, 1.0, 3000.0, fs, 0.7071);
            biquad.reset();
            reference.setup(4, true, 1, 1.0, 3000.0, fs, 0.7071);
            std::vector<double> x(n, 0.0);
            x[0] = 1.0;
            auto y = x, wet = x;
            biquad.processDoubleInPlace(y.data(), n);
            reference.processDoubleInPlace(wet.data(), n);
            EXPECT_EQ(y, enabled ? wet : x) << "enabled " << enabled << ", block " << n;
            EXPECT_EQ(biquad.isActive(), enabled);
        }
    }
}

TEST(BiquadBlockTest, TypeZeroKeepsTheTargetAndHighCodesPassThrough) {
    Biquad biquad;
    biquad.setup(4, true, 1, 1.0, 3000.0, fs, 0.7071);
    const BiquadCoefficients lowPass = biquad.getCoefficients();
    biquad.setup(0, true, 1, 5.0, 100.0, fs, 3.0);
    EXPECT_EQ(biquad.getCoefficients(), lowPass);

    for (const int type : {11, 12, 100}) {
        biquad.setup(type, true, 1, 2.0, 1000.0, fs, 0.7);
        for (const double f : {10.0, 1000.0, 20000.0})
            EXPECT_NEAR(biquad.getMagnitudeDbAt(2.0 * pi * f / fs), 0.0, 1e-9) << type;
        std::vector<double> x = {1.0, 0.0, 0.0, 0.0, -0.5, 0.25};
        std::vector<double> y(x.size());
        Biquad fresh;
        fresh.setup(type, true, 1, 2.0, 1000.0, fs, 0.7);
        fresh.processDouble(x.data(), y.data(), static_cast<int>(x.size()));
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(y[i], x[i], 1e-12) << type;
    }
}

TEST(BiquadDesignTest, UnityGainIsDesignedAsNearUnity) {
    for (const int type : {1, 2, 3, 10}) {
        Biquad atOne, atNearOne;
        atOne.setup(type, true, 1, 1.0, 1000.0, fs, 0.7);
        atNearOne.setup(type, true, 1, 0.999, 1000.0, fs, 0.7);
        EXPECT_EQ(atOne.getCoefficients(), atNearOne.getCoefficients()) << type;
        EXPECT_NE(atOne.getCoefficients(), BiquadCoefficients{}) << type;
        EXPECT_EQ(designBiquad(type, 1.0005, 1000.0, fs, 0.7), designBiquad(type, 0.999, 1000.0, fs, 0.7));
    }
}

TEST(BiquadDesignTest, FrequenciesAreHeldInsideTheBand) {
    for (const int type : {1, 2, 3, 4, 5, 6, 7, 8, 10}) {
        // Above 0.49 of the rate: the design at 0.49.
        EXPECT_EQ(designBiquad(type, 2.0, 0.6 * fs, fs, 0.7), designBiquad(type, 2.0, 0.49f * fs, fs, 0.7))
            << type;
        EXPECT_EQ(designBiquad(type, 2.0, 5.0 * fs, fs, 0.7), designBiquad(type, 2.0, 0.49f * fs, fs, 0.7))
            << type;
        // At or below 0 Hz: a usable filter, and no NaN from a finite input.
        for (const double frequency : {0.0, -100.0}) {
            Biquad biquad;
            biquad.setup(type, true, 1, 2.0, frequency, fs, 0.7);
            std::vector<float> x(2000, 0.3f);
            biquad.processFloatInPlace(x.data(), 2000);
            for (const float v : x)
                ASSERT_TRUE(std::isfinite(v)) << type << " at " << frequency;
        }
    }
}

TEST(BiquadDesignTest, UnusableDesignsFallBackToUnity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        int type;
        double gain, frequency, sampleRate, q;
    };
    const Case cases[] = {
        {"low shelf at gain 0", 1, 0.0, 1000.0, fs, 0.7},
        {"peaking at gain 0", 3, 0.0, 1000.0, fs, 0.7},
        {"band-pass at gain 0", 6, 0.0, 1000.0, fs, 0.7},
        {"negative gain", 2, -2.0, 1000.0, fs, 0.7},
        {"NaN gain", 3, nan, 1000.0, fs, 0.7},
        {"Q of 0", 4, 2.0, 1000.0, fs, 0.0},
        {"negative Q", 8, 2.0, 1000.0, fs, -0.7},
        {"NaN frequency", 5, 2.0, nan, fs, 0.7},
        {"infinite frequency over infinite rate", 5, 2.0, inf, inf, 0.7},
        {"rate of 0", 4, 2.0, 1000.0, 0.0, 0.7},
        {"negative rate", 4, 2.0, 1000.0, -fs, 0.7},
        {"peak at gain 0", 10, 0.0, 1000.0, fs, 0.7},
        {"peak with NaN Q", 10, 2.0, 1000.0, fs, nan},
    };
    std::mt19937 random(9);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    for (const Case& c : cases) {
        Biquad biquad;
        biquad.setup(c.type, true, 1, c.gain, c.frequency, c.sampleRate, c.q);
        EXPECT_EQ(biquad.getCoefficients(), BiquadCoefficients{}) << c.name;
        std::vector<float> x(256);
        for (float& v : x)
            v = distribution(random);
        auto y = x;
        biquad.processFloatInPlace(y.data(), 256);
        EXPECT_EQ(y, x) << c.name;
    }
    Biquad biquad;
    biquad.setCoefficients({1.0, 2.5, 0.0, 0.0, 0.0}, true, 1); // a pole outside the unit circle
    EXPECT_EQ(biquad.getCoefficients(), BiquadCoefficients{});
}

} // namespace

} // namespace biquad_test
