// The block played when the plug-in cannot run one: the input delayed by the latency, continuing
// what the processed blocks before it were given, bound as a processed block is. Checked sample for
// sample against the input stream delayed in double bookkeeping (exact: samples are only moved).

#include "reverb/DelayedPassThrough.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace halvo::test {
namespace delayed_pass_through_test {
namespace {

using tarrow::DelayedPassThrough;

constexpr int kLatency = 64;
constexpr float kLimit = 3.0f;

float streamSample(std::size_t channel, std::size_t i) {
    return 0.001f * static_cast<float>(i + 1) + static_cast<float>(channel);
}

// Blocks longer and shorter than the latency, played or only recorded, in place or not.
struct Step {
    int frames;
    bool play;
    bool inPlace;
};

TEST(DelayedPassThroughTest, PlayedBlocksContinueTheDelayedStream) {
    const Step steps[] = {{100, false, false}, {30, true, false}, {7, true, true},
                          {200, true, true},   {5, false, false}, {64, true, false},
                          {90, false, true},   {1, true, false},  {128, true, true}};
    DelayedPassThrough passThrough(kLimit);
    std::size_t at = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(at);
        std::vector<float> in[2];
        std::vector<float> out[2];
        for (std::size_t c = 0; c < 2; ++c) {
            for (int i = 0; i < step.frames; ++i)
                in[c].push_back(streamSample(c, at + static_cast<std::size_t>(i)));
            out[c].assign(static_cast<std::size_t>(step.frames), 9.0f);
        }
        const float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {step.inPlace ? in[0].data() : out[0].data(),
                             step.inPlace ? in[1].data() : out[1].data()};
        if (!step.play) {
            passThrough.record(inputs, 2, step.frames, kLatency);
        } else {
            passThrough.play(inputs, 2, outputs, 2, step.frames, kLatency);
            for (std::size_t c = 0; c < 2; ++c)
                for (int i = 0; i < step.frames; ++i) {
                    const std::size_t source = at + static_cast<std::size_t>(i);
                    const float expected = source >= kLatency ? streamSample(c, source - kLatency) : 0.0f;
                    ASSERT_EQ(outputs[c][i], expected) << "channel " << c << " frame " << i;
                }
        }
        at += static_cast<std::size_t>(step.frames);
    }
}

// NaN and infinities are silence and samples are held to the limit; a single input feeds the
// first two outputs, in place too, and a third output is silent.
TEST(DelayedPassThroughTest, OneInputFeedsTwoOutputsBoundToTheLimit) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {0.5f, kNaN, kInf, -kInf, 1e9f, -4.0f, 2.5f, -0.25f};
    const std::vector<float> bound = {0.5f, 0.0f, 0.0f, 0.0f, kLimit, -kLimit, 2.5f, -0.25f};
    DelayedPassThrough passThrough(kLimit);
    const auto n = static_cast<int>(values.size());
    std::vector<float> first(values);
    std::vector<float> second(values.size(), 9.0f);
    std::vector<float> third(values.size(), 9.0f);
    const float* inputs[1] = {first.data()};
    float* outputs[3] = {first.data(), second.data(), third.data()};
    passThrough.play(inputs, 1, outputs, 3, n, 2);
    std::vector<float> expected = {0.0f, 0.0f};
    expected.insert(expected.end(), bound.begin(), bound.end() - 2);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    EXPECT_EQ(third, std::vector<float>(values.size(), 0.0f));
    // The two samples held back come first in the next block, bound as well.
    std::vector<float> next(2, 0.0f);
    const float* nextInputs[1] = {next.data()};
    float* nextOutputs[2] = {next.data(), third.data()};
    passThrough.play(nextInputs, 1, nextOutputs, 2, 2, 2);
    EXPECT_EQ(next, std::vector<float>(bound.end() - 2, bound.end()));
}

} // namespace
} // namespace delayed_pass_through_test
} // namespace halvo::test
