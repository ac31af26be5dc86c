// The convolution facade against the definition: its output must equal the direct convolution of
// the input with the impulses, summed per output and delayed by exactly the latency, for impulse
// lengths from 1 to 200,000 samples, 1 or 2 inputs by 1 to 8 outputs and random host block sizes
// from 1 to 8192 (log-uniform, so that tiny blocks are common), over more than a million samples
// per channel in total. Each facade is primed and reset first, as the chain builder does.
//
// Reference: the exact linear convolution in double precision through a zero-padded FFT
// (ConvolutionReference.h). Tolerance: the largest error on any output sample is at most 1e-5 of
// the reference output's peak; single-precision rounding in the partitioned sums stays below 5e-7
// of it, while a misplaced partition, a dropped bin or a wrong delay is off by order 1.

#include "ConvolutionReference.h"
#include "dsp/QConvolutionReverb.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace q_convolution_reverb_reference_test {

namespace {

using halvo::test::Signal;

constexpr double kRelativeTolerance = 1e-5;
constexpr int kPrimingSamples = 32768;

struct ReferenceCase {
    int inputs;
    int outputs;
    int impulseLength;
    int maxSamples;
    int latency;
    int largestHostBlock;
    int frames;
};

std::ostream& operator<<(std::ostream& stream, const ReferenceCase& c) {
    return stream << c.inputs << " x " << c.outputs << ", impulse " << c.impulseLength << ", max block "
                  << c.maxSamples << ", latency " << c.latency;
}

const ReferenceCase kCases[] = {
    {1, 1, 1, 8192, 64, 8192, 40000},
    {1, 2, 63, 8192, 64, 8192, 40000},
    {2, 1, 64, 512, 64, 512, 40000},
    {2, 2, 65, 8192, 64, 8192, 40000},
    {1, 8, 1000, 8192, 64, 8192, 50000},
    {2, 8, 4097, 2048, 64, 2048, 60000},
    {2, 3, 20000, 8192, 64, 8192, 80000},
    {1, 2, 48000, 8192, 64, 8192, 100000},
    {2, 2, 100000, 8192, 64, 8192, 160000},
    {1, 2, 200000, 8192, 64, 8192, 260000},
    // Small host blocks at a longer latency.
    {2, 2, 30000, 8192, 128, 100, 60000},
    // Host blocks below the latency, also below 64.
    {1, 2, 5000, 32, 64, 32, 30000},
    {2, 1, 10000, 100, 256, 100, 40000},
    // A latency above the largest partition: the engine runs with B = 2F and adds 3F.
    {1, 2, 30000, 512, 16384, 512, 80000},
};

class QConvolutionReverbReference : public testing::TestWithParam<ReferenceCase> {};

// Host block sizes from 1 to largest, log-uniform.
int randomBlock(std::mt19937& random, int largest) {
    std::uniform_real_distribution<double> exponent(0.0, std::log(double(largest) + 1.0));
    return std::min(largest, std::max(1, int(std::exp(exponent(random)))));
}

void processInRandomBlocks(QConvolutionReverb& reverb, const std::vector<Signal>& inputs,
                           std::vector<Signal>& outputs, int largestBlock, std::mt19937& random) {
    const std::size_t length = inputs[0].size();
    std::vector<const float*> in(inputs.size());
    std::vector<float*> out(outputs.size());
    std::size_t t = 0;
    while (t < length) {
        const std::size_t block =
            std::min<std::size_t>(std::size_t(randomBlock(random, largestBlock)), length - t);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            in[i] = inputs[i].data() + t;
        for (std::size_t o = 0; o < outputs.size(); ++o)
            out[o] = outputs[o].data() + t;
        reverb.process(out.data(), in.data(), int(block));
        t += block;
    }
}

TEST_P(QConvolutionReverbReference, EqualsTheDelayedDirectConvolution) {
    const ReferenceCase& c = GetParam();
    const unsigned seed = unsigned(c.impulseLength * 7 + c.outputs);
    std::mt19937 random(seed);

    QConvolutionReverb reverb;
    ASSERT_TRUE(reverb.init(c.outputs, c.inputs, c.maxSamples, c.latency, 1)) << reverb.getLastError();
    const auto impulses = halvo::test::makeImpulses(c.inputs, c.outputs, std::size_t(c.impulseLength), seed);
    ASSERT_TRUE(reverb.setImpulses(impulses));

    std::vector<Signal> priming;
    for (int i = 0; i < c.inputs; ++i)
        priming.push_back(halvo::test::whiteNoise(kPrimingSamples, seed + 50 + unsigned(i)));
    std::vector<Signal> primingOut(std::size_t(c.outputs), Signal(kPrimingSamples));
    processInRandomBlocks(reverb, priming, primingOut, c.largestHostBlock, random);
    reverb.reset();

    std::vector<Signal> inputs;
    for (int i = 0; i < c.inputs; ++i)
        inputs.push_back(halvo::test::whiteNoise(std::size_t(c.frames), seed + 100 + unsigned(i)));
    std::vector<Signal> outputs(std::size_t(c.outputs), Signal(std::size_t(c.frames), 1e6f));
    processInRandomBlocks(reverb, inputs, outputs, c.largestHostBlock, random);

    const auto expected = halvo::test::referenceConvolution(inputs, impulses, std::size_t(c.frames));
    const auto deviation = halvo::test::compareDelayed(expected, outputs, std::size_t(c.latency));
    EXPECT_GT(deviation.peak, 0.5);
    EXPECT_LE(deviation.maxError, kRelativeTolerance * deviation.peak)
        << "relative error " << deviation.maxError / deviation.peak;
}

INSTANTIATE_TEST_SUITE_P(Cases, QConvolutionReverbReference, testing::ValuesIn(kCases));

TEST(QConvolutionReverbReferenceCases, CoverMoreThanAMillionSamples) {
    long total = 0;
    int shortest = 1 << 30;
    int longest = 0;
    for (const ReferenceCase& c : kCases) {
        total += c.frames;
        shortest = std::min(shortest, c.impulseLength);
        longest = std::max(longest, c.impulseLength);
    }
    EXPECT_GT(total, 1000000);
    EXPECT_EQ(shortest, 1);
    EXPECT_EQ(longest, 200000);
}

} // namespace

} // namespace q_convolution_reverb_reference_test
