// Width is continuous down to 0 %: a gain that happens to be 0 moves nothing in time. Rendered
// offline through the VST 3 adapter, the impulse responses at Width 0 % and 0.01 % line up (their
// cross-correlation peaks at lag 0) and differ by less than -60 dB of their energy. A sustained
// tone, fully wet, that Width moves from 1 % to 0 % under: no 10 ms window of the change falls
// more than 0.5 dB under the lower of the steady renders at 1 % and at 0 %.

#include "Vst3HostedReverb.h"

#include "ReverbScenarioSupport.h"
#include "reverb/PluginParameters.h"
#include "toolkit_multiwindow/ParameterFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace vst3_reverb_width_test {

using namespace halvo::test;
using namespace halvo::test::vst3;
using namespace halvo::test::reverb_scenario;
using halvo::tarrow::PluginParameters;

// Plain values of the Width parameter (1.0 is 100 %).
constexpr float kWidthZero = 0.0f;
constexpr float kWidthHundredth = 0.0001f; // 0.01 %
constexpr float kWidthOne = 0.01f;         // 1 %
constexpr double kLargestDifferenceDb = -60.0;
constexpr int kLargestLag = 200;
constexpr double kToneHz = 330.0;
constexpr float kToneLevel = 0.3f;
constexpr std::size_t kToneFrames = 24 * kResponseBlock; // 0.28 s
constexpr int kChangeBlock = 12;                         // 0.14 s
constexpr std::size_t kWindow = 441;                     // 10 ms
constexpr double kLargestDipDb = 0.5;

double decibels(double ratio) {
    return 10.0 * std::log10(ratio);
}

double energyOfChannels(const Planar& signal, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (const auto& channel : signal)
        sum += energyOf(channel, from, to);
    return sum;
}

// An instance set to a width in its editor, fully wet, rendering input offline; the block that
// starts at changeFrame, when given, carries the host's automation of Width to changeTo.
Planar render(float width, const Planar& input, std::optional<std::size_t> changeFrame = std::nullopt,
              float changeTo = 0.0f) {
    HostedEffect host;
    EXPECT_TRUE(host.initialised);
    host.plugin().setParameterMappedValue(PluginParameters::kDryWet, 1.0f);
    editWithGesture(host.plugin(), "width", width);
    host.activate(kResponseBlock, kResponseRate, kOffline);
    ParameterChanges change;
    AudioPluginBase& plugin = host.plugin();
    change.add(host.id("width"),
               {{0, plugin.getParameterFormat(plugin.getParameterIndex("width"))->unmapValue(changeTo)}});
    return host.play(input, kResponseBlock, kOffline, [&](std::size_t frame) -> IParameterChanges* {
        return changeFrame && frame == *changeFrame ? &change : nullptr;
    });
}

// The lag (within kLargestLag either way) at which b lines up best with a, over both channels.
int bestLag(const Planar& a, const Planar& b) {
    int best = 0;
    double bestSum = -1.0;
    for (int lag = -kLargestLag; lag <= kLargestLag; ++lag) {
        double sum = 0.0;
        for (std::size_t c = 0; c < a.size(); ++c)
            for (std::size_t i = kLargestLag; i + kLargestLag < a[c].size(); ++i)
                sum +=
                    static_cast<double>(a[c][i]) * b[c][static_cast<std::size_t>(static_cast<long>(i) + lag)];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

class Vst3ReverbWidthTest : public ReverbScenarioTest {};

TEST_F(Vst3ReverbWidthTest, ZeroAndAHundredthOfAPercentPlayTheSameResponse) {
    const Planar zero = fromTheImpulse(render(kWidthZero, impulse()));
    const Planar hundredth = fromTheImpulse(render(kWidthHundredth, impulse()));
    ASSERT_EQ(zero[0].size(), hundredth[0].size());
    EXPECT_EQ(bestLag(zero, hundredth), 0);
    Planar difference = zero;
    for (std::size_t c = 0; c < difference.size(); ++c)
        for (std::size_t i = 0; i < difference[c].size(); ++i)
            difference[c][i] -= hundredth[c][i];
    const std::size_t length = zero[0].size();
    const double energy = energyOfChannels(zero, 0, length);
    ASSERT_GT(energy, 1e-3);
    EXPECT_LT(decibels(energyOfChannels(difference, 0, length) / energy), kLargestDifferenceDb);
}

TEST_F(Vst3ReverbWidthTest, AToneDoesNotDipWhenWidthMovesFromOnePercentToZero) {
    Planar tone(2, std::vector<float>(kToneFrames));
    for (std::size_t i = 0; i < kToneFrames; ++i)
        tone[0][i] = tone[1][i] =
            kToneLevel * static_cast<float>(std::sin(2.0 * 3.141592653589793 * kToneHz *
                                                     static_cast<double>(i) / kResponseRate));
    const std::size_t changeFrame = static_cast<std::size_t>(kChangeBlock) * kResponseBlock;
    const Planar one = render(kWidthOne, tone);
    const Planar zero = render(kWidthZero, tone);
    const Planar changed = render(kWidthOne, tone, changeFrame, kWidthZero);
    double lowest = 0.0;
    std::size_t lowestAt = 0;
    for (std::size_t at = changeFrame; at + kWindow <= kToneFrames; at += kWindow) {
        const double floor =
            std::min(energyOfChannels(one, at, at + kWindow), energyOfChannels(zero, at, at + kWindow));
        ASSERT_GT(floor, 0.0);
        const double dip = decibels(energyOfChannels(changed, at, at + kWindow) / floor);
        if (dip < lowest) {
            lowest = dip;
            lowestAt = at;
        }
    }
    EXPECT_GE(lowest, -kLargestDipDb)
        << "at " << static_cast<double>(lowestAt - changeFrame) / kResponseRate << " s after the change";
}

} // namespace vst3_reverb_width_test
