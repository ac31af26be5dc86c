// The hall as a user hears it at the plug-in's defaults (Dry/Wet 100 %, Reverb Time 1.8 s): its
// response decays with a T30 of 1.8 s within 0.1 s, and zero-mean material comes out between
// -6 and 0 dB of the input, both for a source centred on the two inputs (white noise through the
// measured response: its energy) and for independent noise on each input (the settled output's
// RMS against the input's), at the usual host rates.

#include "PluginTestSupport.h"

#include "tools/render/RenderSummary.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace halvo::test {
namespace hall_level_test {
namespace {

constexpr std::size_t kLatency = 64;
constexpr double kHallReverbTime = 1.8;
constexpr double kReverbTimeTolerance = 0.1;
constexpr double kLowestLevelDb = -6.0;
constexpr double kHighestLevelDb = 0.0;
// Longer than the hall's responses (2.5 s), so that the noise meets a silent engine.
constexpr double kResponseSeconds = 3.0;
// The noise's output has settled once the response's main energy has passed.
constexpr double kNoiseSeconds = 2.0;
constexpr double kSettledSeconds = 1.0;

class HallLevelTest : public PluginFolderTest, public testing::WithParamInterface<float> {
  protected:
    void SetUp() override { installPreset(); }
};

TEST_P(HallLevelTest, DefaultsGiveTheHallsDecayAtAnAudibleLevel) {
    const float rate = GetParam();
    const PluginPointer plugin = makePlugin();
    startPlugin(*plugin, rate);

    const auto responseFrames = static_cast<std::size_t>(kResponseSeconds * rate);
    Planar impulse(2, std::vector<float>(responseFrames, 0.0f));
    for (auto& channel : impulse)
        channel[0] = 1.0f;
    const Planar response = processAll(*plugin, impulse);
    std::vector<double> energy(responseFrames - kLatency, 0.0);
    double total = 0.0;
    for (const auto& channel : response)
        for (std::size_t i = kLatency; i < responseFrames; ++i) {
            energy[i - kLatency] += static_cast<double>(channel[i]) * channel[i];
            total += static_cast<double>(channel[i]) * channel[i];
        }
    const auto estimate = tools::RenderSummary::estimateReverbTime(energy, rate);
    ASSERT_TRUE(estimate.has_value());
    EXPECT_EQ(estimate->fitRangeDb, 30);
    EXPECT_NEAR(estimate->seconds, kHallReverbTime, kReverbTimeTolerance);
    const double centredDb = 10.0 * std::log10(total / 2.0);
    EXPECT_GE(centredDb, kLowestLevelDb);
    EXPECT_LE(centredDb, kHighestLevelDb);

    const auto noiseFrames = static_cast<std::size_t>(kNoiseSeconds * rate);
    const Planar noise = randomChannels(2, noiseFrames, 17, 0.25f);
    const Planar output = processAll(*plugin, noise);
    const auto settled = static_cast<std::size_t>(kSettledSeconds * rate);
    double in = 0.0;
    double out = 0.0;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = settled; i < noiseFrames; ++i) {
            in += static_cast<double>(noise[c][i - kLatency]) * noise[c][i - kLatency];
            out += static_cast<double>(output[c][i]) * output[c][i];
        }
    const double independentDb = 10.0 * std::log10(out / in);
    EXPECT_GE(independentDb, kLowestLevelDb);
    EXPECT_LE(independentDb, kHighestLevelDb);
    std::printf("[ hall ] %g Hz: T%d %.3f s, centred %.2f dB, independent %.2f dB\n",
                static_cast<double>(rate), estimate->fitRangeDb, estimate->seconds, centredDb, independentDb);
}

INSTANTIATE_TEST_SUITE_P(Rates, HallLevelTest, testing::Values(44100.0f, 48000.0f, 96000.0f),
                         [](const testing::TestParamInfo<float>& info) {
                             return std::to_string(static_cast<int>(info.param));
                         });

} // namespace
} // namespace hall_level_test
} // namespace halvo::test
