#include "tools/render/RenderSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace halvo::tools {
namespace render_summary_test {
namespace {

// Energy of an exponential decay that falls 60 dB in t60 seconds; with noise, the square of
// Gaussian noise under that envelope (a diffuse tail), from a fixed seed.
std::vector<double> decayEnergy(double t60, double seconds, double sampleRate, bool noise) {
    std::mt19937 random(7);
    std::normal_distribution<double> gaussian(0.0, 1.0);
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    const double rate = std::log(1000.0) / t60; // amplitude: 60 dB = a factor of 1000
    std::vector<double> energy(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double envelope = std::exp(-rate * static_cast<double>(i) / sampleRate);
        const double sample = noise ? gaussian(random) * envelope : envelope;
        energy[i] = sample * sample;
    }
    return energy;
}

struct DecayCase {
    double t60;
    double sampleRate;
    bool noise;
    double tolerance; // relative
};

class ReverbTimeEstimateTest : public testing::TestWithParam<DecayCase> {};

// A pure exponential gives a straight line after integration: within 0.5 %. A noise tail of the
// same envelope scatters the curve a little: within 3 %.
TEST_P(ReverbTimeEstimateTest, MatchesTheAnalyticDecay) {
    const auto& param = GetParam();
    const auto energy = decayEnergy(param.t60, param.t60 * 1.5, param.sampleRate, param.noise);
    const auto estimate = RenderSummary::estimateReverbTime(energy, param.sampleRate);
    ASSERT_TRUE(estimate.has_value());
    EXPECT_EQ(estimate->fitRangeDb, 30);
    EXPECT_NEAR(estimate->seconds, param.t60, param.t60 * param.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Decays, ReverbTimeEstimateTest,
    testing::Values(DecayCase{1.8, 48000.0, false, 0.005}, DecayCase{3.6, 44100.0, false, 0.005},
                    DecayCase{0.4, 96000.0, false, 0.005}, DecayCase{1.8, 48000.0, true, 0.03},
                    DecayCase{3.6, 48000.0, true, 0.03}, DecayCase{0.9, 44100.0, true, 0.03}));

TEST(RenderSummaryTest, AShortTailFallsBackToT20AndATooShortOneGivesNothing) {
    // 1.8 s decay: T30 needs 45 dB of decay (1.35 s), T20 35 dB (1.05 s).
    const auto t20 = RenderSummary::estimateReverbTime(decayEnergy(1.8, 1.2, 48000.0, false), 48000.0);
    ASSERT_TRUE(t20.has_value());
    EXPECT_EQ(t20->fitRangeDb, 20);
    EXPECT_NEAR(t20->seconds, 1.8, 1.8 * 0.01);
    EXPECT_FALSE(
        RenderSummary::estimateReverbTime(decayEnergy(1.8, 0.5, 48000.0, false), 48000.0).has_value());
    EXPECT_FALSE(RenderSummary::estimateReverbTime(std::vector<double>(48000, 1.0), 48000.0).has_value());
    EXPECT_FALSE(RenderSummary::estimateReverbTime(std::vector<double>(48000, 0.0), 48000.0).has_value());
    EXPECT_FALSE(RenderSummary::estimateReverbTime({}, 48000.0).has_value());
}

TEST(RenderSummaryTest, CountsFramesPeakAndKeepsOnlyTheTail) {
    RenderSummary summary(48000.0, 2, 64);
    std::vector<float> left(480, 0.25f);
    std::vector<float> right(480, -0.5f);
    const float* planar[] = {left.data(), right.data()};
    summary.add(planar, 480, false);
    summary.add(planar, 240, true);
    EXPECT_EQ(summary.frames(), 720u);
    EXPECT_EQ(summary.tailFrames(), 240u);
    EXPECT_DOUBLE_EQ(summary.seconds(), 0.015);
    EXPECT_EQ(summary.peak(), 0.5f);
    ASSERT_TRUE(summary.peakDbfs().has_value());
    EXPECT_NEAR(*summary.peakDbfs(), -6.0206, 1e-4);

    std::ostringstream text;
    summary.print(text);
    EXPECT_NE(text.str().find("720 samples"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("-6.0 dBFS"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("64 samples"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("not measurable"), std::string::npos) << text.str();

    EXPECT_FALSE(RenderSummary(48000.0, 1, 0).peakDbfs().has_value());
}

// The plug-in's own response answers the reverb time whatever the tail did; the tail's estimate
// follows only when the tail allows one, labelled as such.
TEST(RenderSummaryTest, ReportsPositionRateWetLevelAndTheResponsesReverbTime) {
    RenderSummary summary(44100.0, 2, 64);
    summary.setPosition(3, "Cello");
    summary.setResponse(RenderSummary::ReverbTime{1.764, 30}, -2.34);
    std::ostringstream text;
    summary.print(text);
    const std::string printed = text.str();
    EXPECT_NE(printed.find("sample rate: 44100 Hz\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("position:    3 (Cello)\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("wet level:   -2.3 dB against the input"), std::string::npos) << printed;
    EXPECT_NE(printed.find("reverb time: 1.76 s (T30 of the plug-in's impulse response)\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("not measurable"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("tail:"), std::string::npos) << printed;

    // An exponential tail of 1.8 s: its estimate is printed too.
    RenderSummary withTail(48000.0, 1, 0);
    std::vector<float> tail(3 * 48000);
    for (std::size_t i = 0; i < tail.size(); ++i)
        tail[i] = static_cast<float>(std::pow(10.0, -3.0 * static_cast<double>(i) / (1.8 * 48000.0)) *
                                     ((i * 7919u) % 2 == 0 ? 1.0 : -1.0));
    const float* planar[] = {tail.data()};
    withTail.add(planar, tail.size(), true);
    std::ostringstream tailText;
    withTail.print(tailText);
    EXPECT_NE(tailText.str().find("tail:        1.80 s (T30 estimate of the rendered tail)"),
              std::string::npos)
        << tailText.str();
}

} // namespace
} // namespace render_summary_test
} // namespace halvo::tools
