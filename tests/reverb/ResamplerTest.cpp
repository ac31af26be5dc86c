// The impulse resampler against references: the prototype's rule and telling rows, the output
// lengths and table shapes of the rate pairs, unity gain at DC, sines converted against the
// analytic sine in the recording's own timing (the converter's delay compensated, the same at every
// frequency), clicks at their own time, and the rates it refuses.

#include "reverb/ResampleImpulse.h"
#include "reverb/ResamplerPrototype.h"
#include "reverb/ResamplerTableCache.h"
#include "reverb/cSRC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

namespace resampler_test {

namespace {

using halvo::tarrow::audioprocessor::cSRC;
using halvo::tarrow::audioprocessor::resampleImpulse;
using halvo::tarrow::audioprocessor::resamplerPrototype;
using halvo::tarrow::audioprocessor::ResamplerTableCache;

constexpr double pi = std::numbers::pi;

TEST(ResamplerPrototypeTest, FollowsItsRule) {
    const std::span<const float> h = resamplerPrototype();
    ASSERT_EQ(h.size(), 65536u);
    EXPECT_EQ(h[32768], 1.0f);
    EXPECT_EQ(h[0], 0.0f);
    for (int k = 1; k < 32768; ++k)
        ASSERT_EQ(h[32768 + k], h[32768 - k]) << k;
    for (int m = 1; m <= 31; ++m) {
        ASSERT_EQ(h[32768 + 1024 * m], 0.0f) << m;
        ASSERT_EQ(h[32768 - 1024 * m], 0.0f) << m;
    }
    double total = 0.0;
    for (int p = 0; p < 1024; ++p) {
        double sum = 0.0;
        for (int j = 0; j < 64; ++j)
            sum += h[p + 1024 * j];
        ASSERT_NEAR(sum, 1.0, 3e-8) << "phase " << p;
        total += sum;
    }
    EXPECT_NEAR(total, 1024.0, 1e-6);
    // The last points fall linearly into h[0] = 0.
    EXPECT_LT(h[1], 0.0f);
    EXPECT_NEAR(h[2] / h[1], 2.0f, 0.01f);
    EXPECT_NEAR(h[1], -1.6384e-11f, 0.15 * 1.6384e-11);
}

TEST(ResamplerPrototypeTest, TellingRowsWithinTheWindowsTolerance) {
    // The window is ours within 1% or so of the Kaiser the rows were taken from; the rows far out
    // in the tail carry that difference.
    struct Row {
        int k;
        double value;
    };
    const Row rows[] = {{256, 0.89983195},     {512, 0.63525075},     {1536, -0.20813286},
                        {2560, 0.12064384},    {4608, 0.059369743},   {8704, 0.019894162},
                        {16896, 0.0015701334}, {25088, 2.7222010e-5}, {31232, 9.6745474e-8},
                        {32000, -2.0251647e-8}};
    const std::span<const float> h = resamplerPrototype();
    for (const Row& row : rows) {
        const double tolerance = row.k <= 2560 ? 3e-4 : 0.015;
        EXPECT_NEAR(h[32768 + row.k] / row.value, 1.0, tolerance) << row.k;
        EXPECT_EQ(h[32768 - row.k], h[32768 + row.k]) << row.k;
    }
}

TEST(ResamplerKernelTest, InterpolationMeetsThePointsAndVanishesOutside) {
    const std::span<const float> h = resamplerPrototype();
    for (const int i : {0, 1, 1000, 32768, 40000, 65535})
        EXPECT_DOUBLE_EQ(cSRC::interpolateKernel(i), static_cast<double>(h[i])) << i;
    EXPECT_EQ(cSRC::interpolateKernel(65537.5), 0.0);
    // A cubic through four points reproduces a smooth stretch closely.
    const double x = 32768.0 + 300.25;
    EXPECT_NEAR(cSRC::interpolateKernel(x), (h[33068] + h[33069]) / 2.0, 1e-3);
}

TEST(ResamplerTableTest, TablesHaveTheirShapes) {
    struct Case {
        int rate;
        std::uint32_t taps;
        int length;
    };
    const Case cases[] = {{48000, 64, 10240}, {96000, 64, 20480},      {88200, 64, 128},
                          {22050, 640, 640},  {32000, 448, 320 * 448}, {8000, 1016, 80 * 1016}};
    for (const Case& c : cases) {
        const auto table = c.rate > 44100 ? cSRC::designUpFilter(c.rate) : cSRC::designDownFilter(c.rate);
        EXPECT_EQ(table->tapsPerPhase, c.taps) << c.rate;
        EXPECT_EQ(table->length, c.length) << c.rate;
        EXPECT_EQ(table->taps.size(), static_cast<std::size_t>(c.length) + 2) << c.rate;
    }
}

// Every up-conversion tap is the prototype at its own point, each phase's points a whole 1024 apart
// from a fraction of the accumulator's: the same float as interpolateKernel gives there, whatever
// shortcut the design takes. Odd rates, whose phases take every fraction.
TEST(ResamplerTableTest, UpTapsAreThePrototypeAtTheirPoints) {
    for (const int rate : {48000, 50001, 60499}) {
        const auto table = cSRC::designUpFilter(rate);
        const float scale = 1024.0f / static_cast<float>(rate);
        std::size_t k = 0;
        std::int64_t a = 0;
        do {
            a += rate;
            while (a >= cSRC::inputRate) {
                a -= cSRC::inputRate;
                const double pos = static_cast<double>(scale) * static_cast<double>(a);
                const auto i0 = static_cast<long>(pos);
                for (int j = 0; j < cSRC::upTapsPerPhase; ++j, ++k) {
                    const double x = static_cast<double>(i0 + 1024L * j) + (pos - static_cast<double>(i0));
                    ASSERT_EQ(table->taps[k], static_cast<float>(cSRC::interpolateKernel(x)))
                        << rate << " " << k;
                }
            }
        } while (a != 0);
        EXPECT_EQ(k, static_cast<std::size_t>(table->length)) << rate;
    }
}

TEST(ResampleImpulseTest, OutputLengths) {
    struct Case {
        double rate;
        int inputLength;
        int outputLength;
    };
    const Case cases[] = {{48000.0, 44100, 48033}, {96000.0, 44100, 96068}, {88200.0, 44100, 88263},
                          {22050.0, 44100, 22082}, {22050.0, 1001, 532},    {32000.0, 44100, 32032},
                          {44100.5, 44100, 44100}, {44100.5, 88200, 88201}, {48000.0, 0, 33}};
    std::mt19937 random(1);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    for (const Case& c : cases) {
        std::vector<float> impulse(static_cast<std::size_t>(c.inputLength));
        for (float& sample : impulse)
            sample = distribution(random);
        const auto output = resampleImpulse(impulse, c.rate);
        ASSERT_EQ(output.size(), static_cast<std::size_t>(c.outputLength)) << c.rate << " " << c.inputLength;
        if (c.rate != 44100.5 && c.inputLength > 0) {
            EXPECT_EQ(output.back(), 0.0f) << "the input is not padded, so the last outputs stay zero";
        }
    }
}

TEST(ResampleImpulseTest, NearlyEqualRateCopies) {
    std::vector<float> impulse(1000);
    for (std::size_t i = 0; i < impulse.size(); ++i)
        impulse[i] = std::sin(0.01f * static_cast<float>(i));
    EXPECT_TRUE(std::ranges::equal(resampleImpulse(impulse, 44100.5), impulse));
}

// The impulse keeps the recording's timing: output m stands for the input at m / r input samples
// (r the rate ratio). Converting down exactly: the kernel's middle, its delay, falls on an output,
// and the outputs before it are dropped. Converting up the converter's delay is 32 input samples
// less one output, 32 r - 1 outputs; the whole outputs nearest it are dropped, so that output m
// stands for (m + d + 1) / r - 32 with d = round(32 r - 1), within half an output of m / r.
double inputTimeOfOutput(int m, int outRate) {
    const double r = outRate / 44100.0;
    if (outRate < 44100)
        return m / r;
    const double dropped = std::round(32.0 * r - 1.0);
    return (m + dropped + 1.0) / r - 32.0;
}

struct RateCase {
    int rate;
    double maxFrequency; // the highest sine tested, inside the pass band
};

// The outputs whose taps see only input samples: away from the start, where the history fills,
// and from the end, where the input runs out.
struct Window {
    int from;
    int to;
};

Window steadyOutputs(int rate, int inputLength) {
    const int span =
        rate > 44100 ? cSRC::upTapsPerPhase : static_cast<int>(cSRC::designDownFilter(rate)->tapsPerPhase);
    const double r = rate / 44100.0;
    return {static_cast<int>((span + 40) * r) + 2, static_cast<int>((inputLength - span - 40) * r)};
}

std::vector<double> testFrequencies(const RateCase& c) {
    std::vector<double> frequencies;
    for (const double f : {50.0, 440.0, 2500.0, c.maxFrequency})
        if (f <= c.maxFrequency)
            frequencies.push_back(f);
    return frequencies;
}

// Float arithmetic over up to a thousand taps: a few 1e-7 of error, 5e-6 bounds it.
constexpr double tolerance = 5e-6;

class ResamplerAccuracyTest : public testing::TestWithParam<RateCase> {};

TEST_P(ResamplerAccuracyTest, DcGainIsOne) {
    const RateCase c = GetParam();
    const std::vector<float> ones(12000, 1.0f);
    const auto output = resampleImpulse(ones, c.rate);
    const Window window = steadyOutputs(c.rate, 12000);
    for (int m = window.from; m < window.to; ++m)
        ASSERT_NEAR(output[m], 1.0f, tolerance) << m;
}

TEST_P(ResamplerAccuracyTest, SinesMatchTheAnalyticSineAtOneFixedDelay) {
    const RateCase c = GetParam();
    const int n = 12000;
    const Window window = steadyOutputs(c.rate, n);
    for (const double frequency : testFrequencies(c)) {
        std::vector<float> sine(n);
        for (int i = 0; i < n; ++i)
            sine[i] = static_cast<float>(std::sin(2.0 * pi * frequency * i / 44100.0 + 0.3));
        const auto output = resampleImpulse(sine, c.rate);
        double worst = 0.0;
        for (int m = window.from; m < window.to; ++m) {
            const double expected =
                std::sin(2.0 * pi * frequency * inputTimeOfOutput(m, c.rate) / 44100.0 + 0.3);
            worst = std::max(worst, std::fabs(output[m] - expected));
        }
        EXPECT_LT(worst, tolerance) << c.rate << " Hz, sine of " << frequency << " Hz";
    }
}

TEST_P(ResamplerAccuracyTest, GroupDelayIsTheSameAtEveryFrequency) {
    // The delay fitted from each sine's phase (least squares on sine and cosine).
    const RateCase c = GetParam();
    const int n = 12000;
    const Window window = steadyOutputs(c.rate, n);
    const double r = c.rate / 44100.0;
    const double expected = inputTimeOfOutput(0, c.rate); // the input time of output 0
    for (const double frequency : testFrequencies(c)) {
        std::vector<float> sine(n);
        const double w = 2.0 * pi * frequency / 44100.0;
        for (int i = 0; i < n; ++i)
            sine[i] = static_cast<float>(std::sin(w * i));
        const auto output = resampleImpulse(sine, c.rate);
        double sc = 0, cc = 0, ss = 0, ys = 0, yc = 0;
        for (int m = window.from; m < window.to; ++m) {
            // Output m stands for input time m / r + t0: y = sin(w (m / r + t0)).
            const double phase = w * m / r;
            const double s = std::sin(phase), co = std::cos(phase);
            ss += s * s;
            cc += co * co;
            sc += s * co;
            ys += output[m] * s;
            yc += output[m] * co;
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det; // cos(w t0)
        const double b = (yc * ss - ys * sc) / det; // sin(w t0)
        // The fitted phase against the expected one, wrapped, as a time in input samples.
        const double fitted = std::remainder(std::atan2(b, a), 2.0 * pi) / w;
        const double error = std::remainder(std::atan2(b, a) - w * expected, 2.0 * pi) / w;
        EXPECT_NEAR(std::hypot(a, b), 1.0, tolerance) << frequency;
        EXPECT_NEAR(error, 0.0, 1e-4) << c.rate << " Hz at " << frequency;
        // Output 0 stands for the impulse's start, within half an output.
        EXPECT_LE(std::fabs(fitted), 0.5 / r + 1e-4) << c.rate << " Hz at " << frequency;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerAccuracyTest,
                         testing::Values(RateCase{48000, 18000}, RateCase{96000, 18000},
                                         RateCase{88200, 18000}, RateCase{192000, 18000},
                                         RateCase{32000, 14000}, RateCase{22050, 10000}, RateCase{8000, 3400},
                                         RateCase{2902, 1000}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                             return std::to_string(info.param.rate);
                         });

// Converting down, the pass band reaches 0.96 of the output's Nyquist frequency and the stop band
// begins at it: sines there pass within 0.01 dB, and sines from Nyquist to 22 kHz come out at
// least 95 dB down, so nothing folds back into what the rate carries.
TEST(ResampleImpulseTest, DownConversionPassesNearlyToNyquistAndFoldsNothingBack) {
    for (const int rate : {22050, 32000}) {
        const double nyquist = rate / 2.0;
        const auto levelDb = [&](double frequency) {
            std::vector<float> sine(20000);
            for (std::size_t i = 0; i < sine.size(); ++i)
                sine[i] =
                    static_cast<float>(std::sin(2.0 * pi * frequency * static_cast<double>(i) / 44100.0));
            const auto output = resampleImpulse(sine, rate);
            const Window window = steadyOutputs(rate, static_cast<int>(sine.size()));
            double power = 0.0;
            for (int m = window.from; m < window.to; ++m)
                power += static_cast<double>(output[m]) * output[m];
            return 10.0 * std::log10(power / (window.to - window.from) / 0.5);
        };
        EXPECT_NEAR(levelDb(0.96 * nyquist), 0.0, 0.01) << rate;
        for (const double frequency : {nyquist, nyquist + 100.0, 1.1 * nyquist, 22000.0})
            EXPECT_LT(levelDb(frequency), -95.0) << rate << " Hz, sine of " << frequency << " Hz";
    }
}

// A click comes out at its own time at every rate, on the output nearest it (within half an output
// more converting up, where the delay dropped is rounded to whole outputs): the first sound of a
// response arrives as early as at 44.1 kHz, where nothing is converted.
TEST(ResampleImpulseTest, AClickKeepsItsTimeAtEveryRate) {
    for (const int rate : {8000, 22050, 32000, 48000, 88200, 96000, 192000}) {
        for (const int at : {0, 1, 100}) {
            std::vector<float> click(2000, 0.0f);
            click[static_cast<std::size_t>(at)] = 1.0f;
            const auto output = resampleImpulse(click, rate);
            const auto peak = std::max_element(output.begin(), output.end(),
                                               [](float x, float y) { return std::fabs(x) < std::fabs(y); });
            const double r = rate / 44100.0;
            const int m = static_cast<int>(peak - output.begin());
            EXPECT_LE(std::fabs(inputTimeOfOutput(m, rate) - at) * r, 0.5) << rate << " Hz, click at " << at;
            EXPECT_LE(std::fabs(m - at * r), rate < 44100 ? 0.5 : 1.0) << rate << " Hz, click at " << at;
        }
    }
}

TEST(ResampleImpulseTest, RefusesRatesOutsideItsRange) {
    const std::vector<float> impulse(100, 0.5f);
    for (const double rate :
         {2901.0, 1000.0, 1.0, 0.5, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity(), 3e9})
        EXPECT_THROW((void)resampleImpulse(impulse, rate), std::invalid_argument) << rate;
    // The lowest rate whose phases fit the history.
    const auto table = cSRC::designDownFilter(2902);
    EXPECT_LE(table->tapsPerPhase, 1024u);
    EXPECT_NO_THROW((void)resampleImpulse(impulse, 2902.0));
}

TEST(ResamplerTableCacheTest, OneTablePerRateAndTheSameOutput) {
    ResamplerTableCache cache;
    const auto first = cache.get(48000);
    EXPECT_EQ(cache.get(48000), first);
    EXPECT_NE(cache.get(32000), first);
    std::vector<float> impulse(3000);
    for (std::size_t i = 0; i < impulse.size(); ++i)
        impulse[i] = std::cos(0.05f * static_cast<float>(i)) * std::exp(-0.001f * static_cast<float>(i));
    EXPECT_EQ(resampleImpulse(impulse, 48000.0, cache), resampleImpulse(impulse, 48000.0));
    EXPECT_EQ(resampleImpulse(impulse, 32000.0, cache), resampleImpulse(impulse, 32000.0));
}

// A 3 kHz sine of `length` samples converted to `rate` through the cache, against the analytic sine
// at the table's rate over outputs [from, to): the largest difference.
double worstSineError(ResamplerTableCache& cache, double rate, int tableRate, int length, int from, int to) {
    std::vector<float> sine(static_cast<std::size_t>(length));
    const double frequency = 3000.0;
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(std::sin(2.0 * pi * frequency * static_cast<double>(i) / 44100.0));
    const auto output = resampleImpulse(sine, rate, cache);
    double worst = 0.0;
    for (int m = from; m < to; ++m)
        worst = std::max(
            worst, std::fabs(output[static_cast<std::size_t>(m)] -
                             std::sin(2.0 * pi * frequency * inputTimeOfOutput(m, tableRate) / 44100.0)));
    return worst;
}

TEST(ResamplerTableCacheTest, HugeTableIsStillCorrect) {
    // 44,101 Hz reduces to 44,101 phases of 64 taps; one build designs it once.
    ResamplerTableCache cache;
    const auto table = cache.get(44101);
    EXPECT_EQ(table->length, 2822464);
    EXPECT_EQ(cache.get(44101), table);
    EXPECT_LT(worstSineError(cache, 44101.0, 44101, 6000, 100, 5900), tolerance);
}

TEST(ResamplerTableCacheTest, TablesStayBoundedAtAnyRate) {
    // Rates that reduce well keep their own table; those that would need more than the bound are
    // converted at the nearest rate whose table fits, which is never far off.
    const struct {
        int rate;
        bool own;
    } cases[] = {{48000, true},  {96000, true},    {384000, true},   {44101, true},   {123456, true},
                 {88201, false}, {1234567, false}, {1300001, false}, {654321, false}, {1999993, false}};
    for (const auto& c : cases) {
        const int tableRate = ResamplerTableCache::tableRateFor(c.rate);
        EXPECT_EQ(tableRate == c.rate, c.own) << c.rate;
        EXPECT_LT(std::fabs(tableRate - c.rate) / c.rate, 1e-4) << c.rate << " converted at " << tableRate;
        ResamplerTableCache cache;
        const auto table = cache.get(c.rate);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->outRate, tableRate);
        EXPECT_LE(table->length, ResamplerTableCache::kMaxTableFloats) << c.rate;
    }
    // What the validator's highest rate plays: a sine at the table's rate, within the tolerance.
    ResamplerTableCache cache;
    const int tableRate = cache.get(1234567)->outRate;
    EXPECT_LT(worstSineError(cache, 1234567.0, tableRate, 600, 3000, 14000), tolerance);
}

TEST(ResamplerTableCacheTest, CancelledDesignAndConversionGiveUp) {
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(cSRC::designUpFilter(1234567, &cancelled), nullptr);
    EXPECT_EQ(cSRC::designDownFilter(8000, &cancelled), nullptr);
    ResamplerTableCache cache;
    EXPECT_EQ(cache.get(1234560, &cancelled), nullptr);
    const std::vector<float> impulse(44100, 0.25f);
    EXPECT_TRUE(resampleImpulse(impulse, 1234567.8, cache, &cancelled).empty());
    // Nothing was kept: the next request designs the table.
    EXPECT_NE(cache.get(1234560), nullptr);
}

} // namespace

} // namespace resampler_test
