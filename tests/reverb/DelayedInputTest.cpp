// The input delayed by the latency, as the bypass takes it and as a block the plug-in cannot run
// plays it, each continuing what the blocks before it were given; played, it is bound as a
// processed block is. Checked sample for sample against the input stream delayed in double
// bookkeeping (exact: samples are only moved).

#include "reverb/DelayedInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace halvo::test {
namespace delayed_input_test {
namespace {

using tarrow::DelayedInput;

constexpr int kLatency = 64;
constexpr float kLimit = 3.0f;

float streamSample(std::size_t channel, std::size_t i) {
    return 0.001f * static_cast<float>(i + 1) + static_cast<float>(channel);
}

// Blocks longer and shorter than the latency, played or taken as the bypass does, in place or not.
struct Step {
    int frames;
    bool play;
    bool inPlace;
};

float delayedSample(std::size_t channel, std::size_t source) {
    return source >= kLatency ? streamSample(channel, source - kLatency) : 0.0f;
}

TEST(DelayedInputTest, PlayedBlocksContinueTheDelayedStream) {
    const Step steps[] = {{100, false, false}, {30, true, false}, {7, true, true},
                          {200, true, true},   {5, false, false}, {64, true, false},
                          {90, false, true},   {1, true, false},  {128, true, true}};
    DelayedInput delayed(kLimit);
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
        float* copies[2] = {out[0].data(), out[1].data()};
        if (step.play)
            delayed.play(inputs, 2, outputs, 2, step.frames, kLatency);
        else
            delayed.delay(inputs, 2, step.frames, kLatency, copies);
        for (std::size_t c = 0; c < 2; ++c) {
            const float* got = step.play ? outputs[c] : copies[c];
            for (int i = 0; i < step.frames; ++i)
                ASSERT_EQ(got[i], delayedSample(c, at + static_cast<std::size_t>(i)))
                    << "channel " << c << " frame " << i;
        }
        at += static_cast<std::size_t>(step.frames);
    }
}

// NaN and infinities are silence and samples are held to the limit; a single input feeds the
// first two outputs, in place too, and a third output is silent.
TEST(DelayedInputTest, OneInputFeedsTwoOutputsBoundToTheLimit) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {0.5f, kNaN, kInf, -kInf, 1e9f, -4.0f, 2.5f, -0.25f};
    const std::vector<float> bound = {0.5f, 0.0f, 0.0f, 0.0f, kLimit, -kLimit, 2.5f, -0.25f};
    DelayedInput delayed(kLimit);
    const auto n = static_cast<int>(values.size());
    std::vector<float> first(values);
    std::vector<float> second(values.size(), 9.0f);
    std::vector<float> third(values.size(), 9.0f);
    const float* inputs[1] = {first.data()};
    float* outputs[3] = {first.data(), second.data(), third.data()};
    delayed.play(inputs, 1, outputs, 3, n, 2);
    std::vector<float> expected = {0.0f, 0.0f};
    expected.insert(expected.end(), bound.begin(), bound.end() - 2);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    EXPECT_EQ(third, std::vector<float>(values.size(), 0.0f));
    // The two samples held back come first in the next block, bound as well.
    std::vector<float> next(2, 0.0f);
    const float* nextInputs[1] = {next.data()};
    float* nextOutputs[2] = {next.data(), third.data()};
    delayed.play(nextInputs, 1, nextOutputs, 2, 2, 2);
    EXPECT_EQ(next, std::vector<float>(bound.end() - 2, bound.end()));
}

// A host's reset: the block after it starts from silence, played or taken, and goes on from there.
TEST(DelayedInputTest, AClearStartsTheNextBlockFromSilence) {
    for (const bool play : {false, true}) {
        SCOPED_TRACE(play);
        DelayedInput delayed(kLimit);
        std::vector<float> in(100);
        std::vector<float> out(100, 9.0f);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = streamSample(0, i);
        const float* inputs[1] = {in.data()};
        float* outputs[1] = {out.data()};
        delayed.delay(inputs, 1, 100, kLatency, outputs);
        delayed.clear();
        if (play)
            delayed.play(inputs, 1, outputs, 1, 100, kLatency);
        else
            delayed.delay(inputs, 1, 100, kLatency, outputs);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], i >= kLatency ? streamSample(0, i - kLatency) : 0.0f) << "frame " << i;
    }
}

} // namespace
} // namespace delayed_input_test
} // namespace halvo::test
