// The convolution facade's contract: init's checks and texts, the partition and split choices,
// what process writes before loading, on a shape mismatch, after a failed back end and with
// latency 0, the same-buffer check, and reset. Signal results are compared with a double-precision
// FFT convolution at 1e-5 of the reference's peak.

#include "dsp/QConvolutionReverb.h"
#include "ConvolutionReference.h"
#include "dsp/CPUConvolver.h"
#include "dsp/ConvolutionEngine.h"
#include "dsp/SampleBuffer.h"
#include "support/TestFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace q_convolution_reverb_test {

namespace {

using halvo::test::Signal;

constexpr double kRelativeTolerance = 1e-5;
constexpr float kSentinel = 1234.5f;

// Processes the whole input in host blocks of `block` samples.
std::vector<Signal> run(QConvolutionReverb& reverb, const std::vector<Signal>& inputs, int numOutputs,
                        int block, float initial = kSentinel) {
    const std::size_t length = inputs[0].size();
    std::vector<Signal> outputs(std::size_t(numOutputs), Signal(length, initial));
    std::vector<const float*> in(inputs.size());
    std::vector<float*> out(outputs.size());
    for (std::size_t t = 0; t < length; t += std::size_t(block)) {
        const int count = int(std::min<std::size_t>(std::size_t(block), length - t));
        for (std::size_t i = 0; i < inputs.size(); ++i)
            in[i] = inputs[i].data() + t;
        for (std::size_t o = 0; o < outputs.size(); ++o)
            out[o] = outputs[o].data() + t;
        reverb.process(out.data(), in.data(), count);
    }
    return outputs;
}

using halvo::test::allZero;

void expectConvolution(const std::vector<Signal>& inputs, const halvo::test::ImpulseSet& impulses,
                       const std::vector<Signal>& outputs, std::size_t delay) {
    const auto expected = halvo::test::referenceConvolution(inputs, impulses, inputs[0].size());
    const auto deviation = halvo::test::compareDelayed(expected, outputs, delay);
    EXPECT_GT(deviation.peak, 0.1);
    EXPECT_LE(deviation.maxError, kRelativeTolerance * deviation.peak);
}

TEST(QConvolutionReverb, InitRefusesBadBlockAndLatency) {
    const struct {
        int maxSamples, latency;
        const char* error;
    } cases[] = {
        {0, 64, "Invalid max sample count"},          {8193, 64, "Invalid max sample count"},
        {-5, 64, "Invalid max sample count"},         {512, 48, "Latency must be a power of two"},
        {512, -64, "Latency must be a power of two"},
    };
    for (const auto& c : cases) {
        QConvolutionReverb reverb;
        EXPECT_FALSE(reverb.init(2, 2, c.maxSamples, c.latency, 1));
        EXPECT_EQ(reverb.getLastError(), c.error) << c.maxSamples << ", " << c.latency;
        EXPECT_EQ(reverb.getNumOutputs(), 0);
    }
    QConvolutionReverb reverb;
    EXPECT_TRUE(reverb.init(2, 2, 8192, 64, 1));
    EXPECT_TRUE(reverb.getLastError().empty());
}

TEST(QConvolutionReverb, OtherRefusalsKeepTheLastError) {
    QConvolutionReverb reverb;
    ASSERT_FALSE(reverb.init(2, 2, 0, 64, 1));
    // Latency 0 needs whole multiples of 64; channel counts 1 to 64.
    EXPECT_FALSE(reverb.init(2, 2, 100, 0, 1));
    EXPECT_FALSE(reverb.init(0, 2, 512, 64, 1));
    EXPECT_FALSE(reverb.init(2, 65, 512, 64, 1));
    EXPECT_EQ(reverb.getLastError(), "Invalid max sample count");
}

TEST(QConvolutionReverb, ChoosesTheSplitValues) {
    const struct {
        int maxSamples, latency, splitBlock, splitLatency;
    } cases[] = {
        {512, 64, 2048, 4096}, {2048, 64, 2048, 4096}, {2049, 64, 2049, 4098},
        {128, 0, 2048, 4096},  {100, 256, 128, 256},
    };
    for (const auto& c : cases) {
        QConvolutionReverb reverb;
        ASSERT_TRUE(reverb.init(2, 1, c.maxSamples, c.latency, 1));
        EXPECT_EQ(reverb.getSplitBlock(), c.splitBlock) << c.maxSamples << ", " << c.latency;
        EXPECT_EQ(reverb.getSplitLatency(), c.splitLatency) << c.maxSamples << ", " << c.latency;
        EXPECT_FALSE(reverb.isSplit());
        EXPECT_EQ(reverb.getNumOutputs(), 2);
    }
}

TEST(QConvolutionReverb, SilentUntilImpulsesAreLoaded) {
    QConvolutionReverb reverb;
    ASSERT_TRUE(reverb.init(2, 1, 256, 64, 1));
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(1000, 1)};
    EXPECT_TRUE(allZero(run(reverb, inputs, 2, 256)));

    // A table of the wrong shape is refused and nothing is loaded.
    EXPECT_FALSE(reverb.setImpulses(halvo::test::makeImpulses(2, 2, 100, 1)));
    EXPECT_FALSE(reverb.setImpulses(halvo::test::makeImpulses(1, 1, 100, 1)));
    auto ragged = halvo::test::makeImpulses(1, 2, 100, 1);
    ragged[0][1].pop_back();
    EXPECT_FALSE(reverb.setImpulses(ragged));
    EXPECT_TRUE(allZero(run(reverb, inputs, 2, 256)));
}

TEST(QConvolutionReverb, ShapeCheckCoversEveryInput) {
    QConvolutionReverb reverb;
    ASSERT_TRUE(reverb.init(3, 2, 512, 64, 1));
    auto impulses = halvo::test::makeImpulses(2, 3, 500, 2);
    impulses[1].pop_back(); // the second input holds one output fewer
    EXPECT_FALSE(reverb.setImpulses(impulses));
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(512, 2), halvo::test::whiteNoise(512, 3)};
    EXPECT_TRUE(allZero(run(reverb, inputs, 3, 512)));
}

TEST(QConvolutionReverb, SetImpulsesNeedsInit) {
    QConvolutionReverb reverb;
    EXPECT_FALSE(reverb.setImpulses(halvo::test::makeImpulses(1, 1, 100, 3)));
    ASSERT_FALSE(reverb.init(1, 1, 0, 64, 1));
    EXPECT_FALSE(reverb.setImpulses(halvo::test::makeImpulses(1, 1, 100, 3)));
}

TEST(QConvolutionReverb, OutputsMustNotBeTheInputs) {
    QConvolutionReverb reverb;
    ASSERT_TRUE(reverb.init(1, 1, 64, 64, 1));
    ASSERT_TRUE(reverb.setImpulses(halvo::test::makeImpulses(1, 1, 100, 4)));
    Signal buffer(64, 0.5f);
    float* channels[] = {buffer.data()};
    try {
        reverb.process(channels, channels, 64);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "QConvolutionReverb::process: outputs and inputs must not be the same");
    }
    // The mutex was released on the way out.
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(640, 5)};
    EXPECT_FALSE(allZero(run(reverb, inputs, 1, 64)));
}

TEST(QConvolutionReverb, ZeroLatencyTakesWholeMultiplesOf64) {
    QConvolutionReverb reverb;
    ASSERT_TRUE(reverb.init(2, 2, 128, 0, 1));
    const auto impulses = halvo::test::makeImpulses(2, 2, 3000, 6);
    ASSERT_TRUE(reverb.setImpulses(impulses));
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(128 * 60, 6),
                                        halvo::test::whiteNoise(128 * 60, 7)};
    expectConvolution(inputs, impulses, run(reverb, inputs, 2, 128), 0);

    const std::vector<Signal> odd = {halvo::test::whiteNoise(100, 8), halvo::test::whiteNoise(100, 9)};
    EXPECT_TRUE(allZero(run(reverb, odd, 2, 100)));
}

TEST(QConvolutionReverb, ResetForgetsTheSignal) {
    QConvolutionReverb reverb;
    ASSERT_TRUE(reverb.init(2, 1, 512, 64, 1));
    const auto impulses = halvo::test::makeImpulses(1, 2, 9000, 10);
    ASSERT_TRUE(reverb.setImpulses(impulses));
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(512 * 40, 10)};
    run(reverb, inputs, 2, 300);
    reverb.reset();
    expectConvolution(inputs, impulses, run(reverb, inputs, 2, 300), 64);
}

// Impulses the engine finds no memory for are not reported as loaded (a refusal plays silence as
// asked, and a chain would take that silence for its sound); loaded again once memory is there,
// they convolve as the double-precision reference does.
TEST(QConvolutionReverb, ImpulsesThatFindNoMemoryAreNotReportedAsLoaded) {
    QConvolutionReverb reverb;
    ASSERT_TRUE(reverb.init(1, 1, 512, 64, 1));
    const auto impulses = halvo::test::makeImpulses(1, 1, 5000, 15);
    halvo::dsp::SampleBuffer::failMappedBlock(1);
    EXPECT_FALSE(reverb.setImpulses(impulses));
    ASSERT_EQ(halvo::dsp::SampleBuffer::failMappedBlock(0), 0u) << "no mapped block failed";
    EXPECT_TRUE(reverb.ranOutOfMemory());
    EXPECT_FALSE(reverb.getLastError().empty());
    ASSERT_TRUE(reverb.setImpulses(impulses));
    EXPECT_FALSE(reverb.ranOutOfMemory());
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(512 * 20, 15)};
    expectConvolution(inputs, impulses, run(reverb, inputs, 1, 512), 64);
}

TEST(QConvolutionReverb, ReloadingReplacesTheImpulses) {
    QConvolutionReverb reverb;
    ASSERT_TRUE(reverb.init(1, 1, 512, 64, 1));
    ASSERT_TRUE(reverb.setImpulses(halvo::test::makeImpulses(1, 1, 5000, 11)));
    const auto second = halvo::test::makeImpulses(1, 1, 2000, 12);
    ASSERT_TRUE(reverb.setImpulses(second));
    reverb.reset();
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(512 * 20, 11)};
    expectConvolution(inputs, second, run(reverb, inputs, 1, 512), 64);
}

TEST(QConvolutionReverb, EmptyImpulsesGiveSilence) {
    QConvolutionReverb reverb;
    ASSERT_TRUE(reverb.init(2, 1, 512, 64, 1));
    ASSERT_TRUE(reverb.setImpulses({{Signal(), Signal()}}));
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(2048, 12)};
    EXPECT_TRUE(allZero(run(reverb, inputs, 2, 512)));
}

// The host's largest block bounds the jobs the audio thread runs itself (in short blocks one
// large job would stand alone as the slowest block); blocks shorter than the latency count as the
// engine's block. The result is the same convolution at any limit.
TEST(QConvolutionReverb, TheHostBlockBoundsTheAudioThreadsJobs) {
    const struct {
        int maxSamples, limit;
    } cases[] = {{16, 256}, {64, 256}, {128, 512}, {512, 1024}, {4096, 1024}};
    const auto impulses = halvo::test::makeImpulses(2, 2, 9000, 14);
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(64 * 300, 14),
                                        halvo::test::whiteNoise(64 * 300, 15)};
    for (const auto& c : cases) {
        SCOPED_TRACE("max block " + std::to_string(c.maxSamples));
        QConvolutionReverb reverb;
        ASSERT_TRUE(reverb.init(2, 2, c.maxSamples, 64, 1));
        ASSERT_TRUE(reverb.setImpulses(impulses));
        const auto* backEnd = dynamic_cast<const halvo::dsp::CPUConvolver*>(reverb.getPrimary());
        ASSERT_NE(backEnd, nullptr);
        ASSERT_NE(backEnd->getEngine(), nullptr);
        EXPECT_EQ(backEnd->getEngine()->getAudioThreadPartitionLimit(), c.limit);
        expectConvolution(inputs, impulses, run(reverb, inputs, 2, std::min(c.maxSamples, 1000)), 64);
    }
}

// A latency the engine cannot reach (its smallest block is 64) gives silence, not the input.
TEST(QConvolutionReverb, UnreachableLatencyIsSilent) {
    QConvolutionReverb reverb;
    ASSERT_TRUE(reverb.init(1, 1, 512, 32, 1));
    ASSERT_TRUE(reverb.setImpulses(halvo::test::makeImpulses(1, 1, 1000, 13)));
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(2048, 13)};
    EXPECT_TRUE(allZero(run(reverb, inputs, 1, 512)));
}

// When the GPU back end cannot be made, nothing of the previous set-up keeps playing.
TEST(QConvolutionReverb, FailedGpuBackEndLeavesSilence) {
    const halvo::test::TestFolder emptyEngineFolder;
    const char* previous = std::getenv("GPUAUDIO_PATH");
    const std::string saved = previous ? previous : "";
    setenv("GPUAUDIO_PATH", emptyEngineFolder.path().c_str(), 1);

    QConvolutionReverb reverb;
    ASSERT_TRUE(reverb.init(1, 1, 512, 64, 1));
    ASSERT_TRUE(reverb.setImpulses(halvo::test::makeImpulses(1, 1, 1000, 14)));
    const bool gpuMade = reverb.init(1, 1, 512, 64, 2);
    if (previous)
        setenv("GPUAUDIO_PATH", saved.c_str(), 1);
    else
        unsetenv("GPUAUDIO_PATH");
    if (gpuMade)
        GTEST_SKIP() << "a GPU engine was already loaded in this process";

    EXPECT_FALSE(reverb.getLastError().empty());
    EXPECT_EQ(reverb.getNumOutputs(), 0);
    EXPECT_FALSE(reverb.setImpulses(halvo::test::makeImpulses(1, 1, 1000, 14)));
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(1024, 14)};
    EXPECT_TRUE(allZero(run(reverb, inputs, 1, 512)));
}

} // namespace

} // namespace q_convolution_reverb_test
