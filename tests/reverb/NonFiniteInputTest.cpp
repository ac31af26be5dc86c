// Input the engine cannot play as it stands, on the left input or on both, at Dry/Wet 50 % so that
// both paths are heard; the reference is the same input with those samples set to 0, and the
// output must match it within 1e-6 of its peak.
// - A NaN or an infinity is played as silence: the output matches from the first sample. Bad
//   samples at the start of a block (in the silence before the first sound, where the engine
//   still sleeps), in the middle of one and at the end of one.
// - A finite sample of any size, from 1e20 to the largest float, leaves the plug-in playing: the
//   output stays finite, and matches from one response length after the sample on. The response
//   length is how long the convolution remembers a sample: the impulse's 2.35 s, rounded up to its
//   longest partition (2.78 s measured), so nothing of the sample, not even its rounding, is left.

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
constexpr auto kBadLength = static_cast<std::size_t>(0.3 * kRate);
// The oversized sample, one response length, and what is compared after it.
constexpr auto kHugeAt = static_cast<std::size_t>(0.1 * kRate);
constexpr auto kResponse = static_cast<std::size_t>(2.8 * kRate);
constexpr auto kHugeLength = kHugeAt + kResponse + static_cast<std::size_t>(0.2 * kRate);
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();

struct Case {
    const char* name;
    float value;
    bool allInputs;
    bool finite; // at kHugeAt, compared after the response; else at kBadSamples, compared whole
};

constexpr Case kCases[] = {
    {"NaN on the left", kNaN, false, false},
    {"NaN on both", kNaN, true, false},
    {"infinity on the left", kInfinity, false, false},
    {"minus infinity on both", -kInfinity, true, false},
    {"1e20 on the left", 1e20f, false, true},
    {"-1e30 on both", -1e30f, true, true},
    {"1.5e38 on the left", 1.5e38f, false, true},
    {"2e38 on both", 2e38f, true, true},
    {"the largest float on the left", kLargest, false, true},
    {"minus the largest float on both", -kLargest, true, true},
};

class NonFiniteInputTest : public PluginFolderTest {
  protected:
    void SetUp() override { installPreset(); }

    static Planar render(const Planar& input) {
        const PluginPointer plugin = makePlugin();
        plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.5f);
        startPlugin(*plugin, kRate, static_cast<int>(kBlock));
        return processAll(*plugin, input, static_cast<int>(kBlock));
    }
};

TEST_F(NonFiniteInputTest, PlaysAsTheInputWithoutTheUnplayableSamples) {
    // One reference for every case: the longest input with every case's samples set to 0. A render
    // is causal, so a shorter one matches the reference's beginning.
    Planar clean = randomChannels(2, kHugeLength, 11, 0.5f);
    for (auto& channel : clean) {
        std::fill(channel.begin(), channel.begin() + kNoiseStart, 0.0f);
        for (const std::size_t at : kBadSamples)
            channel[at] = 0.0f;
        channel[kHugeAt] = 0.0f;
    }
    const Planar reference = render(clean);
    const float peak = peakOf(reference);
    ASSERT_GT(peak, 0.1f);

    for (const Case& item : kCases) {
        SCOPED_TRACE(item.name);
        Planar input = clean;
        for (std::size_t c = 0; c < (item.allInputs ? input.size() : 1); ++c) {
            input[c].resize(item.finite ? kHugeLength : kBadLength);
            if (item.finite)
                input[c][kHugeAt] = item.value;
            else
                for (const std::size_t at : kBadSamples)
                    input[c][at] = item.value;
        }
        input[1].resize(input[0].size());
        const Planar output = render(input);
        const std::size_t from = item.finite ? kHugeAt + kResponse : 0;
        for (std::size_t c = 0; c < output.size(); ++c) {
            ASSERT_TRUE(
                std::all_of(output[c].begin(), output[c].end(), [](float x) { return std::isfinite(x); }));
            for (std::size_t i = from; i < output[c].size(); ++i)
                ASSERT_NEAR(output[c][i], reference[c][i], kTolerance * peak)
                    << "channel " << c << ", sample " << i;
        }
    }
}

} // namespace
} // namespace non_finite_input_test
} // namespace halvo::test
