// The block re-cutter between host and back end, over a back end with a known per-block answer
// (each output is the sum of the inputs times output index + 1): delayed, every sample leaves
// exactly B samples after it entered, whatever the host block sizes; not delayed, only whole
// multiples of B pass; accumulate adds.

#include "dsp/QConvolutionBuffer.h"
#include "dsp/IConvolver.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace q_convolution_buffer_test {

namespace {

using halvo::dsp::QConvolutionBuffer;
using Signal = std::vector<float>;

class ScalingConvolver : public halvo::dsp::IConvolver {
  public:
    ScalingConvolver(int inputs, int outputs, int block) : inputs(inputs), outputs(outputs), block(block) {}
    int init(int, int, int) override { return 0; }
    int setImpulses(float***, int) override { return 0; }
    int reset(int, int) override { return 0; }
    int process(float** in, float** out, int numSamples) noexcept override {
        EXPECT_EQ(numSamples, block);
        ++calls;
        for (int o = 0; o < outputs; ++o)
            for (int n = 0; n < numSamples; ++n) {
                float sum = 0.0f;
                for (int i = 0; i < inputs; ++i)
                    sum += in[i][n];
                out[o][n] = sum * float(o + 1);
            }
        return 0;
    }
    int inputs, outputs, block;
    int calls = 0;
};

// Runs the buffer over host blocks of the given sizes; the outputs start at `initial`.
std::vector<Signal> run(QConvolutionBuffer& buffer, ScalingConvolver& backEnd,
                        const std::vector<Signal>& inputs, int numOutputs, const std::vector<int>& blocks,
                        float initial = 0.0f) {
    const std::size_t length = inputs[0].size();
    std::vector<Signal> outputs(std::size_t(numOutputs), Signal(length, initial));
    std::size_t t = 0;
    for (int block : blocks) {
        std::vector<const float*> in;
        std::vector<float*> out;
        for (const Signal& input : inputs)
            in.push_back(input.data() + t);
        for (Signal& output : outputs)
            out.push_back(output.data() + t);
        buffer.process(out.data(), in.data(), block, &backEnd);
        t += std::size_t(block);
    }
    return outputs;
}

std::vector<Signal> ramps(int channels, std::size_t length) {
    std::vector<Signal> signals(static_cast<std::size_t>(channels), Signal(length));
    for (int c = 0; c < channels; ++c)
        for (std::size_t t = 0; t < length; ++t)
            signals[std::size_t(c)][t] = float(t + 1) * (c == 0 ? 1.0f : -0.25f);
    return signals;
}

float expectedAt(const std::vector<Signal>& inputs, int output, std::size_t t, std::size_t delay) {
    if (t < delay)
        return 0.0f;
    float sum = 0.0f;
    for (const Signal& input : inputs)
        sum += input[t - delay];
    return sum * float(output + 1);
}

TEST(QConvolutionBuffer, DelayedPassesEveryBlockSizeExactlyOneBlockLate) {
    const std::vector<std::vector<int>> patterns = {
        {100, 28, 64},
        {1, 1, 62, 64, 63, 65, 1, 200, 7},
        {64, 64, 64},
        {8192, 3, 5000},
    };
    for (const auto& blocks : patterns) {
        std::size_t length = 0;
        for (int block : blocks)
            length += std::size_t(block);
        const auto inputs = ramps(2, length);
        QConvolutionBuffer buffer(2, 3, 64, true, false);
        ScalingConvolver backEnd(2, 3, 64);
        const auto outputs = run(buffer, backEnd, inputs, 3, blocks, 99.0f);
        for (int o = 0; o < 3; ++o)
            for (std::size_t t = 0; t < length; ++t)
                ASSERT_EQ(outputs[std::size_t(o)][t], expectedAt(inputs, o, t, 64))
                    << "output " << o << " at " << t;
        EXPECT_EQ(backEnd.calls, int(length / 64));
    }
}

TEST(QConvolutionBuffer, RandomHostBlocksAgainstOneLongRun) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> size(1, 300);
    std::vector<int> blocks;
    std::size_t length = 0;
    while (length < 20000) {
        blocks.push_back(size(random));
        length += std::size_t(blocks.back());
    }
    const auto inputs = ramps(1, length);
    QConvolutionBuffer buffer(1, 1, 128, true, false);
    ScalingConvolver backEnd(1, 1, 128);
    const auto outputs = run(buffer, backEnd, inputs, 1, blocks);
    for (std::size_t t = 0; t < length; ++t)
        ASSERT_EQ(outputs[0][t], expectedAt(inputs, 0, t, 128)) << t;
}

TEST(QConvolutionBuffer, NotDelayedPassesOnlyWholeBlocks) {
    const auto inputs = ramps(1, 64 * 5 + 100);
    QConvolutionBuffer buffer(1, 2, 64, false, false);
    ScalingConvolver backEnd(1, 2, 64);
    const auto outputs = run(buffer, backEnd, inputs, 2, {128, 192, 100}, 99.0f);
    for (int o = 0; o < 2; ++o) {
        for (std::size_t t = 0; t < 320; ++t)
            ASSERT_EQ(outputs[std::size_t(o)][t], expectedAt(inputs, o, t, 0)) << t;
        for (std::size_t t = 320; t < 420; ++t)
            ASSERT_EQ(outputs[std::size_t(o)][t], 0.0f) << t;
    }
    EXPECT_EQ(backEnd.calls, 5);
}

TEST(QConvolutionBuffer, AccumulateAddsToTheCallersOutputs) {
    const auto inputs = ramps(1, 256);
    QConvolutionBuffer buffer(1, 1, 64, true, true);
    ScalingConvolver backEnd(1, 1, 64);
    const auto outputs = run(buffer, backEnd, inputs, 1, {50, 50, 156}, 10.0f);
    for (std::size_t t = 0; t < 256; ++t)
        ASSERT_EQ(outputs[0][t], 10.0f + expectedAt(inputs, 0, t, 64)) << t;
}

TEST(QConvolutionBuffer, ClearForgetsEverything) {
    const auto inputs = ramps(1, 300);
    QConvolutionBuffer buffer(1, 1, 64, true, false);
    ScalingConvolver backEnd(1, 1, 64);
    run(buffer, backEnd, inputs, 1, {300});
    buffer.clear();
    const auto outputs = run(buffer, backEnd, inputs, 1, {37, 263});
    for (std::size_t t = 0; t < 300; ++t)
        ASSERT_EQ(outputs[0][t], expectedAt(inputs, 0, t, 64)) << t;
    EXPECT_EQ(buffer.getNumInputs(), 1);
    EXPECT_EQ(buffer.getNumOutputs(), 1);
    EXPECT_EQ(buffer.getBlockSize(), 64);
}

} // namespace

} // namespace q_convolution_buffer_test
