// A NaN or an infinity in the host's input is played as silence: the output is the one of the same
// input with those samples set to 0, within 1e-6 of its peak, dry and wet, for the rest of the
// render. Bad samples at the start of a block (in the silence before the first sound, where the
// engine still sleeps), in the middle of one and at the end of one, on one input or on both.
// A finite sample of any size leaves the plug-in playing: the output stays finite, and once the
// sample has left the convolution it is the one of the same input with that sample set to 0.

#include "PluginTestSupport.h"

#include "reverb/PluginParameters.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace halvo::test {
namespace non_finite_input_test {
namespace {

using tarrow::PluginParameters;

// The recordings' own rate: no impulse is converted, so each render starts at once.
constexpr float kRate = 44100.0f;
constexpr std::size_t kBlock = 512;
constexpr double kTolerance = 1e-6;
// The noise starts in the third block; before it the engine has not yet run.
constexpr std::size_t kNoiseStart = 2 * kBlock;
// First sample of block 0, the middle of block 3, the last sample of block 5.
constexpr std::size_t kBadSamples[] = {0, 3 * kBlock + kBlock / 2, 6 * kBlock - 1};

struct Case {
    const char* name;
    float value;
    bool allInputs;
};

class NonFiniteInputTest : public PluginFolderTest, public testing::WithParamInterface<Case> {
  protected:
    void SetUp() override { installPreset(); }

    static Planar render(const Planar& input) {
        const PluginPointer plugin = makePlugin();
        // Half dry, half wet: both paths are heard.
        plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.5f);
        startPlugin(*plugin, kRate, static_cast<int>(kBlock));
        return processAll(*plugin, input, static_cast<int>(kBlock));
    }
};

TEST_P(NonFiniteInputTest, PlaysTheBadSamplesAsSilence) {
    const Case& item = GetParam();
    const auto length = static_cast<std::size_t>(0.3 * kRate);
    Planar clean = randomChannels(2, length, 11, 0.5f);
    for (auto& channel : clean)
        std::fill(channel.begin(), channel.begin() + kNoiseStart, 0.0f);
    Planar bad = clean;
    for (std::size_t c = 0; c < bad.size(); ++c) {
        if (c > 0 && !item.allInputs)
            continue;
        for (const std::size_t at : kBadSamples) {
            bad[c][at] = item.value;
            clean[c][at] = 0.0f;
        }
    }

    const Planar reference = render(clean);
    const Planar output = render(bad);
    float peak = 0.0f;
    for (const auto& channel : reference)
        for (const float sample : channel)
            peak = std::max(peak, std::fabs(sample));
    ASSERT_GT(peak, 0.1f);
    for (std::size_t c = 0; c < output.size(); ++c)
        for (std::size_t i = 0; i < length; ++i)
            ASSERT_NEAR(output[c][i], reference[c][i], kTolerance * peak)
                << "channel " << c << ", sample " << i;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// One sample from 1e20 to the largest float, on the left input or on both, in the middle of noise
// at Dry/Wet 50 %: no sample of the output is anything but finite, and from one response length
// after it the output is the one of the same input with that sample set to 0, within 1e-6 of its
// peak. The response length is how long the convolution remembers a sample: the impulse's 2.35 s,
// rounded up to its longest partition (2.78 s measured at 44.1 kHz), so nothing of the sample, not
// even its rounding, is left after it.
struct HugeCase {
    float value;
    bool allInputs;
};

class HugeFiniteInputTest : public PluginFolderTest {
  protected:
    void SetUp() override { installPreset(); }
};

TEST_F(HugeFiniteInputTest, PlaysOnAndComesBackToTheInputWithoutIt) {
    constexpr auto kAt = static_cast<std::size_t>(0.1 * kRate);
    constexpr auto kResponse = static_cast<std::size_t>(2.8 * kRate);
    constexpr auto kCompared = static_cast<std::size_t>(0.2 * kRate);
    constexpr float kLargest = std::numeric_limits<float>::max();
    constexpr HugeCase kCases[] = {{1e20f, false}, {-1e30f, true},    {1.5e38f, false},
                                   {2e38f, true},  {kLargest, false}, {-kLargest, true}};
    const auto render = [](const Planar& input) {
        const PluginPointer plugin = makePlugin();
        plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.5f);
        startPlugin(*plugin, kRate, static_cast<int>(kBlock));
        return processAll(*plugin, input, static_cast<int>(kBlock));
    };

    Planar clean = randomChannels(2, kAt + kResponse + kCompared, 13, 0.5f);
    for (auto& channel : clean)
        channel[kAt] = 0.0f;
    const Planar reference = render(clean);
    const float peak = peakOf(reference);
    ASSERT_GT(peak, 0.1f);
    for (const HugeCase& item : kCases) {
        SCOPED_TRACE(testing::Message()
                     << item.value << (item.allInputs ? " on both inputs" : " on the left"));
        Planar input = clean;
        input[0][kAt] = item.value;
        if (item.allInputs)
            input[1][kAt] = item.value;
        const Planar output = render(input);
        for (std::size_t c = 0; c < output.size(); ++c) {
            ASSERT_TRUE(
                std::all_of(output[c].begin(), output[c].end(), [](float x) { return std::isfinite(x); }));
            for (std::size_t i = kAt + kResponse; i < output[c].size(); ++i)
                ASSERT_NEAR(output[c][i], reference[c][i], kTolerance * peak)
                    << "channel " << c << ", sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Values, NonFiniteInputTest,
                         testing::Values(Case{"NaNOnLeft", kNaN, false}, Case{"NaNOnBoth", kNaN, true},
                                         Case{"InfinityOnLeft", kInfinity, false},
                                         Case{"MinusInfinityOnBoth", -kInfinity, true}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace non_finite_input_test
} // namespace halvo::test
