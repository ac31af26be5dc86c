// Bypass in a host that compensates the latency the effect reports, whether it is bypassed or not:
// the bypassed output is the input that many samples late, bit for bit once the switch has
// settled, and switching bypass on and off in the middle of a tone leaves no step larger than the
// tone's own (within 1e-6 of the tone's level).

#include "ReverbScenarioSupport.h"
#include "Vst3HostedReverb.h"

#include "reverb/PluginParameters.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace vst3_reverb_bypass_test {

using namespace halvo::test;
using namespace halvo::test::reverb_scenario;
using namespace halvo::test::vst3;
using halvo::tarrow::PluginParameters;

constexpr int32 kHostBlock = 256;
constexpr double kHostRate = 44100.0; // the recordings' own: no impulse is converted
constexpr double kToneHz = 220.0;
constexpr float kToneLevel = 0.5f;
constexpr double kPi = 3.141592653589793;
constexpr double kTolerance = 1e-6; // of the tone's level
// Bypass goes on and off at these frames (block boundaries, as a host switches it).
constexpr std::size_t kOn = 60 * kHostBlock;
constexpr std::size_t kOff = 120 * kHostBlock;
constexpr std::size_t kLength = 180 * kHostBlock;
// Well past the switch's crossfade.
constexpr auto kSettled = static_cast<std::size_t>(0.05 * kHostRate);

float largestStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float step = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i)
        step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

class Vst3ReverbBypassTest : public ReverbScenarioTest {
  protected:
    // The effect set up offline, as a host renders, at a Dry/Wet of dryWet.
    // Made once the preset is in place.
    void activate(float dryWet) {
        hosted.emplace();
        ASSERT_TRUE(hosted->initialised);
        hosted->plugin().setParameterMappedValue(PluginParameters::kDryWet, dryWet);
        hosted->activate(kHostBlock, kHostRate, kOffline);
    }

    // Played with bypass switched on at kOn and off at kOff.
    Planar playSwitched(const Planar& input) {
        const auto bypassId = static_cast<ParamID>(hosted->plugin().getParameterIndex("bypass"));
        ParameterChanges on;
        on.add(bypassId, {{0, 1.0}});
        ParameterChanges off;
        off.add(bypassId, {{0, 0.0}});
        return hosted->play(input, kHostBlock, kOffline, [&](std::size_t frame) -> IParameterChanges* {
            return frame == kOn ? &on : frame == kOff ? &off : nullptr;
        });
    }

    std::optional<HostedEffect> hosted;
};

// The hall heard (Dry/Wet 100 %), noise in: while bypassed, the output is the input exactly
// getLatencySamples() late.
TEST_F(Vst3ReverbBypassTest, TheBypassedOutputIsTheInputLateByTheReportedLatency) {
    activate(1.0f);
    const auto latency = static_cast<std::size_t>(hosted->effect->getLatencySamples());
    ASSERT_GT(latency, 0u);
    const Planar input = randomChannels(2, kLength, 17, 0.5f);
    const Planar output = playSwitched(input);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = kOn + kSettled; i < kOff; ++i)
            ASSERT_EQ(output[c][i], input[c][i - latency]) << "channel " << c << ", frame " << i;
}

// Dry only (Dry/Wet 0), where the processed output is the tone late by the latency too: bypass
// switched on and off in the middle of the tone leaves no step larger than the tone's own.
TEST_F(Vst3ReverbBypassTest, SwitchingInTheMiddleOfAToneLeavesNoStep) {
    activate(0.0f);
    Planar input(2, std::vector<float>(kLength));
    for (std::size_t i = 0; i < kLength; ++i)
        input[0][i] = input[1][i] =
            kToneLevel * static_cast<float>(std::sin(2.0 * kPi * kToneHz * i / kHostRate));
    const Planar output = playSwitched(input);
    const float ownStep = largestStep(input[0], 1, kLength);
    for (std::size_t c = 0; c < 2; ++c)
        EXPECT_LE(largestStep(output[c], 1, kLength), ownStep + kTolerance * kToneLevel) << "channel " << c;
}

} // namespace vst3_reverb_bypass_test
