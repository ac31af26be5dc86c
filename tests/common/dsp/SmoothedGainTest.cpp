// The one-pole gain smoother applied in place: the ramp against a double-precision reference, the
// state sequence, and the steady-state shortcuts.

#include "common/dsp/SmoothedGain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace smoothed_gain_test {

namespace {

using halvo::common::dsp::SmoothedGain;

std::vector<float> ones(int n) {
    return std::vector<float>(static_cast<std::size_t>(n), 1.0f);
}

TEST(SmoothedGain, StartsAtRestAtUnity) {
    const SmoothedGain gain;
    EXPECT_EQ(gain.threshold, 5e-5f);
    EXPECT_EQ(gain.target, 1.0f);
    EXPECT_EQ(gain.state, SmoothedGain::Steady);
    EXPECT_EQ(gain.coefficient, 0.0f);
    EXPECT_EQ(gain.current, 1.0f);
}

TEST(SmoothedGain, CoefficientIsAOnePoleOfTheTimeConstant) {
    EXPECT_FLOAT_EQ(SmoothedGain::coefficientFor(720.0f), 1.0f - std::exp(-1.0f / 720.0f));
    EXPECT_EQ(SmoothedGain::coefficientFor(0.0f), 1.0f);
    EXPECT_EQ(SmoothedGain::coefficientFor(-3.0f), 1.0f);
    EXPECT_EQ(SmoothedGain::coefficientFor(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

TEST(SmoothedGain, RampFollowsTheOnePoleReference) {
    // 15 ms at 48 kHz; an impulse train of ones shows the gain itself.
    const float coefficient = SmoothedGain::coefficientFor(0.015f * 48000.0f);
    SmoothedGain gain(1.0f, SmoothedGain::Steady, coefficient, 1.0f);
    std::vector<float> block = ones(4096);
    gain.applyInPlace(block.data(), static_cast<int>(block.size()), 0.25f);

    // g[n] = t + (g0 - t)(1 - c)^(n + 1), in double precision; the float recursion stays within
    // 2e-6 of it.
    const double c = coefficient;
    for (std::size_t n = 0; n < block.size(); ++n) {
        const double reference = 0.25 + 0.75 * std::pow(1.0 - c, static_cast<double>(n + 1));
        ASSERT_NEAR(block[n], reference, 2e-6) << n;
    }
    EXPECT_FLOAT_EQ(gain.current, block.back());
}

TEST(SmoothedGain, StatesGoRampingArrivedSteady) {
    SmoothedGain gain(1.0f, SmoothedGain::Steady, SmoothedGain::coefficientFor(10.0f), 1.0f);
    std::vector<float> block = ones(16);
    gain.applyInPlace(block.data(), 16, 0.5f);
    EXPECT_EQ(gain.state, SmoothedGain::Ramping);

    int blocks = 1;
    while (gain.state == SmoothedGain::Ramping && blocks < 100) {
        block = ones(16);
        gain.applyInPlace(block.data(), 16, 0.5f);
        ++blocks;
    }
    ASSERT_EQ(gain.state, SmoothedGain::Arrived);
    EXPECT_LT(std::fabs(gain.current - 0.5f), gain.threshold);

    // The next block is steady at once: the exact target, current untouched.
    const float current = gain.current;
    block = ones(16);
    gain.applyInPlace(block.data(), 16, 0.5f);
    EXPECT_EQ(gain.state, SmoothedGain::Steady);
    EXPECT_EQ(block, std::vector<float>(16, 0.5f));
    EXPECT_EQ(gain.current, current);
}

TEST(SmoothedGain, ASmallChangeStartsNoRampAndTakesEffectAtOnce) {
    SmoothedGain gain(0.5f, SmoothedGain::Steady, 0.01f, 0.5f);
    std::vector<float> block = ones(8);
    gain.applyInPlace(block.data(), 8, 0.5f + 4e-5f);
    EXPECT_EQ(gain.state, SmoothedGain::Steady);
    EXPECT_EQ(block, std::vector<float>(8, 0.5f + 4e-5f));
}

struct SteadyCase {
    const char* name;
    float target;
    float expected; // output for an input of 2.0
};

const SteadyCase steadyCases[] = {
    {"unity leaves the buffer", 1.0f, 2.0f}, {"near unity leaves the buffer", 1.0f + 5e-5f, 2.0f},
    {"near zero clears", 4e-5f, 0.0f},       {"negative near zero clears", -4e-5f, 0.0f},
    {"other gains multiply", 0.25f, 0.5f},   {"negative gains multiply", -2.0f, -4.0f},
};

TEST(SmoothedGain, SteadyStateShortcuts) {
    for (const SteadyCase& c : steadyCases) {
        SCOPED_TRACE(c.name);
        SmoothedGain gain(c.target, SmoothedGain::Steady, 0.5f, c.target);
        std::vector<float> block(8, 2.0f);
        gain.applyInPlace(block.data(), 8, c.target);
        EXPECT_EQ(block, std::vector<float>(8, c.expected));
    }
}

TEST(SmoothedGain, SteadyUnityLeavesEvenNonFiniteSamplesBitForBit) {
    SmoothedGain gain;
    std::vector<float> block = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 1e-42f};
    std::vector<float> before = block;
    gain.applyInPlace(block.data(), 3, 1.0f);
    EXPECT_EQ(std::memcmp(block.data(), before.data(), sizeof(float) * 3), 0);
}

TEST(SmoothedGain, AnEmptyBlockTouchesNothingButTakesTheTarget) {
    SmoothedGain gain(1.0f, SmoothedGain::Steady, 0.1f, 1.0f);
    float sample = 3.0f;
    gain.applyInPlace(&sample, 0, 0.0f);
    EXPECT_EQ(sample, 3.0f);
    EXPECT_EQ(gain.target, 0.0f);
    EXPECT_EQ(gain.state, SmoothedGain::Ramping);
    gain.applyInPlace(nullptr, 16, 0.0f);
}

TEST(SmoothedGain, AnUnknownStateLeavesTheBuffer) {
    SmoothedGain gain(0.5f, 7, 0.1f, 0.5f);
    float sample = 3.0f;
    gain.applyInPlace(&sample, 1, 0.5f);
    EXPECT_EQ(sample, 3.0f);
}

TEST(SmoothedGain, ANaNTargetNeverReachesTheRampAndTheNextFiniteTargetRecovers) {
    SmoothedGain gain(0.5f, SmoothedGain::Steady, 0.1f, 0.5f);
    std::vector<float> block = ones(4);
    gain.applyInPlace(block.data(), 4, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(gain.state, SmoothedGain::Steady);
    EXPECT_EQ(gain.current, 0.5f);

    block = ones(4);
    gain.applyInPlace(block.data(), 4, 0.75f);
    EXPECT_EQ(block, std::vector<float>(4, 0.75f));
}

} // namespace

// At high sample rates the one-pole step rounds to nothing a little short of the threshold; the
// ramp must still arrive and then apply its target exactly.
TEST(SmoothedGain, RampArrivesAtEveryRateAndTarget) {
    for (double rate : {44100.0, 96000.0, 192000.0, 384000.0})
        for (float target : {0.7071f, 1.4142135f, 3.9f}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz toward " << target);
            halvo::common::dsp::SmoothedGain gain = halvo::common::dsp::SmoothedGain::silentAtRest(
                halvo::common::dsp::SmoothedGain::tenMillisecondCoefficient(rate));
            std::vector<float> block(512, 1.0f);
            int blocks = 0;
            do {
                std::fill(block.begin(), block.end(), 1.0f);
                gain.applyInPlace(block.data(), 512, target);
            } while (gain.state != halvo::common::dsp::SmoothedGain::Steady && ++blocks < 10000);
            ASSERT_EQ(gain.state, halvo::common::dsp::SmoothedGain::Steady);
            std::fill(block.begin(), block.end(), 1.0f);
            gain.applyInPlace(block.data(), 512, target);
            EXPECT_EQ(block[0], target);
        }
}

} // namespace smoothed_gain_test
