// Bypass in a host that compensates the latency the effect reports, whether it is bypassed or not:
// the bypassed output is the input that many samples late, bit for bit once the switch has
// settled, and switching bypass on and off in the middle of a tone leaves no step larger than the
// tone's own (within 1e-6 of the tone's level). With the hall heard, each switch is a crossfade of
// 20 ms: no click above 1.5 kHz. The reverb plays on, unheard, while bypassed: leaving the bypass
// brings back the reverb as it sounds by then, neither a hole nor a tail frozen at the switch.

#include "ReverbScenarioSupport.h"
#include "Vst3HostedReverb.h"

#include "reverb/PluginParameters.h"

#include "support/Signals.h"
#include "support/Spectrum.h"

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

// The low tone on both inputs, from the first frame to the last.
Planar tone() {
    Planar input(2, std::vector<float>(kLength));
    for (std::size_t i = 0; i < kLength; ++i)
        input[0][i] = input[1][i] =
            kToneLevel * static_cast<float>(std::sin(2.0 * kPi * kToneHz * i / kHostRate));
    return input;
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
    const Planar input = tone();
    const Planar output = playSwitched(input);
    const float ownStep = largestStep(input[0], 1, kLength);
    for (std::size_t c = 0; c < 2; ++c)
        EXPECT_LE(largestStep(output[c], 1, kLength), ownStep + kTolerance * kToneLevel) << "channel " << c;
}

double energyBetween(const Planar& output, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (const auto& channel : output)
        for (std::size_t i = from; i < to; ++i)
            sum += static_cast<double>(channel[i]) * channel[i];
    return sum;
}

// The hall heard (Dry/Wet 100 %), a low tone in: the reverb of the tone is the tone, so what the
// switches add above 1.5 kHz is their own. Over the 30 ms around each switch, under a Hann window
// (whose tapered ends add nothing there), it stays within 6 dB of the same window of steady play,
// on and off alike (a switch without its crossfade adds 41 to 47 dB, a 2 ms crossfade 16 to 21 dB);
// the delayed input takes over along the whole 20 ms ramp, not at once.
TEST_F(Vst3ReverbBypassTest, EachSwitchCrossfadesOver20MsWithoutAClick) {
    activate(1.0f);
    const Planar input = tone();
    const Planar output = playSwitched(input);
    const auto window = static_cast<std::size_t>(0.03 * kHostRate);
    for (std::size_t c = 0; c < 2; ++c) {
        const auto highBand = [&](std::size_t centre) {
            return hannBandPower(output[c], centre, window, kHostRate, 1500.0, 20000.0);
        };
        const double steady = highBand(kOn - 2 * window);
        for (const std::size_t at : {kOn, kOff}) {
            SCOPED_TRACE(at);
            EXPECT_LT(10.0 * std::log10(highBand(at) / steady), 6.0) << "channel " << c;
        }
    }
    // Halfway through the ramp the output is still half the reverb's: far from the delayed input.
    const auto latency = static_cast<std::size_t>(hosted->effect->getLatencySamples());
    const std::size_t half = kOn + static_cast<std::size_t>(0.01 * kHostRate);
    double away = 0.0;
    for (std::size_t i = half; i < half + 32; ++i)
        away += std::fabs(output[0][i] - input[0][i - latency]);
    EXPECT_GT(away / 32.0, 0.01 * kToneLevel);
}

// A click, then bypass for longer than the hall rings, with silence in: leaving the bypass brings
// back silence, not the tail as it stood at the switch.
TEST_F(Vst3ReverbBypassTest, LeavingABypassLongerThanTheTailBringsBackSilence) {
    activate(1.0f);
    const auto bypassId = static_cast<ParamID>(hosted->plugin().getParameterIndex("bypass"));
    const std::size_t on = 16 * kHostBlock;                                        // 0.09 s
    const std::size_t off = on + 690 * kHostBlock;                                  // 4 s later
    const std::size_t length = off + static_cast<std::size_t>(0.5 * kHostRate);
    Planar input(2, std::vector<float>(length, 0.0f));
    input[0][0] = input[1][0] = 1.0f;
    ParameterChanges onChange;
    onChange.add(bypassId, {{0, 1.0}});
    ParameterChanges offChange;
    offChange.add(bypassId, {{0, 0.0}});
    const Planar output = hosted->play(input, kHostBlock, kOffline, [&](std::size_t frame) -> IParameterChanges* {
        return frame == on ? &onChange : frame == off ? &offChange : nullptr;
    });
    const double tail = energyBetween(output, 0, on);
    ASSERT_GT(tail, 1e-3);
    EXPECT_LT(energyBetween(output, off, length), 1e-9 * tail);
}

} // namespace vst3_reverb_bypass_test
