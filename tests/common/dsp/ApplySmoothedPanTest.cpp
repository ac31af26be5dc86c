// The mixing form of the gain smoother: the ramp adds the source under a gain that follows a
// double-precision one-pole model, the steady shortcuts add the source unscaled or not at all, small
// changes start no ramp, and a target that is not a number never reaches the mix.

#include "common/dsp/ApplySmoothedPan.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace apply_smoothed_pan_test {

namespace {

using halvo::common::dsp::applySmoothedPan;
using halvo::common::dsp::SmoothedGain;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using halvo::test::randomSignal;

const float kCoefficient = SmoothedGain::tenMillisecondCoefficient(48000.0);

TEST(ApplySmoothedPan, RampAddsTheSourceUnderTheOnePoleModel) {
    // 10 ms at 48 kHz; 4000 samples in blocks of 160 cover the ramp (about 4400 samples to arrive
    // from 0 to 0.8), so the whole run is one ramp. Float recursion against double: 2e-6.
    constexpr int kLength = 4000;
    constexpr int kBlock = 160;
    const std::vector<float> source = randomSignal(kLength, 1);
    const std::vector<float> before = randomSignal(kLength, 2);
    std::vector<float> destination = before;
    SmoothedGain gain = SmoothedGain::silentAtRest(kCoefficient);
    for (int offset = 0; offset < kLength; offset += kBlock)
        applySmoothedPan(gain, destination.data() + offset, source.data() + offset, kBlock, 0.8f);

    double current = 0.0;
    double worst = 0.0;
    for (int t = 0; t < kLength; ++t) {
        current += (0.8 - current) * static_cast<double>(kCoefficient);
        const double expected = before[t] + source[t] * current;
        worst = std::max(worst, std::fabs(destination[t] - expected));
    }
    EXPECT_LT(worst, 2e-6);
    EXPECT_EQ(gain.state, SmoothedGain::Ramping);
    EXPECT_NEAR(gain.current, current, 2e-6);

    // Then it arrives, and the steady gain adds source x target.
    std::vector<float> tail(kBlock, 0.0f);
    for (int block = 0; block < 40; ++block)
        applySmoothedPan(gain, tail.data(), source.data(), kBlock, 0.8f);
    EXPECT_EQ(gain.state, SmoothedGain::Steady);
    std::vector<float> steady(kBlock, 0.0f);
    applySmoothedPan(gain, steady.data(), source.data(), kBlock, 0.8f);
    for (int t = 0; t < kBlock; ++t)
        EXPECT_EQ(steady[t], source[t] * 0.8f);
}

struct SteadyCase {
    const char* name;
    float target;
    float newTarget;
    // What the block adds: 0 nothing, 1 the source unscaled, 2 the source times the new target.
    int adds;
};

class ApplySmoothedPanSteady : public testing::TestWithParam<SteadyCase> {};

TEST_P(ApplySmoothedPanSteady, AddsByTheSteadyRuleWithoutARamp) {
    const SteadyCase& c = GetParam();
    constexpr int kLength = 256;
    const std::vector<float> source = randomSignal(kLength, 3);
    const std::vector<float> before = randomSignal(kLength, 4);
    std::vector<float> destination = before;
    SmoothedGain gain(c.target, SmoothedGain::Steady, kCoefficient, c.target);
    applySmoothedPan(gain, destination.data(), source.data(), kLength, c.newTarget);

    EXPECT_EQ(gain.state, SmoothedGain::Steady);
    EXPECT_EQ(gain.target, c.newTarget);
    EXPECT_EQ(gain.current, c.target);
    for (int t = 0; t < kLength; ++t) {
        const float expected = c.adds == 0   ? before[t]
                               : c.adds == 1 ? before[t] + source[t]
                                             : before[t] + source[t] * c.newTarget;
        ASSERT_EQ(destination[t], expected) << c.name << " at " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplySmoothedPanSteady,
                         testing::Values(SteadyCase{"unity", 1.0f, 1.0f, 1},
                                         SteadyCase{"nearUnity", 1.0f, 1.0f + 3e-5f, 1},
                                         SteadyCase{"zero", 0.0f, 0.0f, 0},
                                         SteadyCase{"withinThresholdOfZero", 0.0f, 4e-5f, 0},
                                         SteadyCase{"negativeWithinThreshold", 0.0f, -4e-5f, 0},
                                         SteadyCase{"smallChangeTakesNoRamp", 0.5f, 0.5f + 4e-5f, 2},
                                         SteadyCase{"constant", 0.25f, 0.25f, 2}),
                         [](const testing::TestParamInfo<SteadyCase>& info) { return info.param.name; });

TEST(ApplySmoothedPan, AChangeBeyondTheThresholdStartsARampFromCurrent) {
    std::vector<float> destination(1, 0.0f);
    const std::vector<float> source(1, 1.0f);
    SmoothedGain gain(0.5f, SmoothedGain::Steady, kCoefficient, 0.5f);
    applySmoothedPan(gain, destination.data(), source.data(), 1, 0.5f + 6e-5f);
    EXPECT_EQ(gain.state, SmoothedGain::Ramping);
    EXPECT_FLOAT_EQ(destination[0], 0.5f + 6e-5f * kCoefficient);
}

TEST(ApplySmoothedPan, AnEmptyBlockTakesTheTargetAndTouchesNothing) {
    SmoothedGain gain = SmoothedGain::silentAtRest(kCoefficient);
    float destination = 3.0f;
    const float source = 1.0f;
    applySmoothedPan(gain, &destination, &source, 0, 0.7f);
    EXPECT_EQ(destination, 3.0f);
    EXPECT_EQ(gain.state, SmoothedGain::Ramping);
    EXPECT_EQ(gain.target, 0.7f);
    EXPECT_EQ(gain.current, 0.0f);
}

struct NaNCase {
    const char* name;
    SmoothedGain start;
};

class ApplySmoothedPanNaN : public testing::TestWithParam<NaNCase> {};

TEST_P(ApplySmoothedPanNaN, ANaNTargetNeverReachesTheMix) {
    constexpr int kLength = 128;
    const std::vector<float> source = randomSignal(kLength, 5);
    std::vector<float> destination(kLength, 0.25f);
    SmoothedGain gain = GetParam().start;
    for (int block = 0; block < 4; ++block)
        applySmoothedPan(gain, destination.data(), source.data(), kLength, kNaN);
    for (float sample : destination)
        ASSERT_TRUE(std::isfinite(sample)) << GetParam().name;
    EXPECT_TRUE(std::isfinite(gain.current));

    // A usable target afterwards is followed again.
    for (int block = 0; block < 400; ++block)
        applySmoothedPan(gain, destination.data(), source.data(), kLength, 0.5f);
    std::vector<float> steady(kLength, 0.0f);
    applySmoothedPan(gain, steady.data(), source.data(), kLength, 0.5f);
    for (int t = 0; t < kLength; ++t)
        ASSERT_NEAR(steady[t], source[t] * 0.5f, 1e-4f) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplySmoothedPanNaN,
    testing::Values(NaNCase{"fromSteady", SmoothedGain(0.5f, SmoothedGain::Steady, kCoefficient, 0.5f)},
                    NaNCase{"fromUnity", SmoothedGain(1.0f, SmoothedGain::Steady, kCoefficient, 1.0f)},
                    NaNCase{"midRamp", SmoothedGain(0.9f, SmoothedGain::Ramping, kCoefficient, 0.3f)},
                    NaNCase{"arrived", SmoothedGain(0.2f, SmoothedGain::Arrived, kCoefficient, 0.2f)}),
    [](const testing::TestParamInfo<NaNCase>& info) { return info.param.name; });

} // namespace

namespace {

// At high sample rates the one-pole step rounds to nothing a little short of the threshold; the
// ramp must still arrive and then add source x target exactly.
TEST(ApplySmoothedPan, RampArrivesAtEveryRateAndTarget) {
    for (double rate : {44100.0, 96000.0, 192000.0, 384000.0})
        for (float target : {0.7071f, 1.4142135f, 3.9f}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz toward " << target);
            SmoothedGain gain = SmoothedGain::silentAtRest(SmoothedGain::tenMillisecondCoefficient(rate));
            const std::vector<float> ones(512, 1.0f);
            std::vector<float> mix(512);
            int blocks = 0;
            do {
                std::fill(mix.begin(), mix.end(), 0.0f);
                applySmoothedPan(gain, mix.data(), ones.data(), 512, target);
            } while (gain.state != SmoothedGain::Steady && ++blocks < 10000);
            ASSERT_EQ(gain.state, SmoothedGain::Steady);
            std::fill(mix.begin(), mix.end(), 0.0f);
            applySmoothedPan(gain, mix.data(), ones.data(), 512, target);
            EXPECT_EQ(mix[0], target);
        }
}

} // namespace

} // namespace apply_smoothed_pan_test
