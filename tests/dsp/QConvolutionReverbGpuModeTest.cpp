// The facade's GPU-first mode over the test build's stand-in GPU engine (a direct convolution one
// block late): the CPU back end convolves the head of the impulse, the GPU back end the tail, and
// together they must give the plain convolution delayed by exactly the latency. Compared with a
// double-precision FFT convolution at 1e-5 of the reference's peak.

#include "ConvolutionReference.h"
#include "dsp/QConvolutionReverb.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace q_convolution_reverb_gpu_mode_test {

namespace {

using halvo::test::Signal;

constexpr double kRelativeTolerance = 1e-5;

#if defined(HALVO_FAKE_GPU_ENGINE_DIR) && defined(HALVO_FAKE_GPU_PROCESSOR_DIR)

// Points one engine folder variable somewhere for the object's lifetime.
class EnvironmentOverride {
  public:
    EnvironmentOverride(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name))
            previous = old;
        setenv(name, value, 1);
    }
    ~EnvironmentOverride() {
        if (previous)
            setenv(name.c_str(), previous->c_str(), 1);
        else
            unsetenv(name.c_str());
    }

  private:
    std::string name;
    std::optional<std::string> previous;
};

struct GpuCase {
    int inputs, outputs, impulseLength, maxSamples, latency, hostBlock;
};

class QConvolutionReverbGpuMode : public testing::TestWithParam<GpuCase> {};

TEST_P(QConvolutionReverbGpuMode, HeadAndTailSumToTheDelayedConvolution) {
    const GpuCase& c = GetParam();
    const EnvironmentOverride engine("GPUAUDIO_PATH", HALVO_FAKE_GPU_ENGINE_DIR);
    const EnvironmentOverride processors("GPUAUDIO_PROCESSOR_PATH", HALVO_FAKE_GPU_PROCESSOR_DIR);

    QConvolutionReverb reverb;
    ASSERT_TRUE(reverb.init(c.outputs, c.inputs, c.maxSamples, c.latency, 2)) << reverb.getLastError();
    EXPECT_TRUE(reverb.isSplit());
    const auto impulses = halvo::test::makeImpulses(c.inputs, c.outputs, std::size_t(c.impulseLength), 31);
    ASSERT_TRUE(reverb.setImpulses(impulses));

    const std::size_t frames = std::size_t(c.impulseLength + 3 * reverb.getSplitLatency());
    std::vector<Signal> inputs;
    for (int i = 0; i < c.inputs; ++i)
        inputs.push_back(halvo::test::whiteNoise(frames, 40 + unsigned(i)));
    std::vector<Signal> outputs(std::size_t(c.outputs), Signal(frames, 1e6f));
    std::vector<const float*> in(inputs.size());
    std::vector<float*> out(outputs.size());
    for (std::size_t t = 0; t < frames; t += std::size_t(c.hostBlock)) {
        const int count = int(std::min(std::size_t(c.hostBlock), frames - t));
        for (std::size_t i = 0; i < inputs.size(); ++i)
            in[i] = inputs[i].data() + t;
        for (std::size_t o = 0; o < outputs.size(); ++o)
            out[o] = outputs[o].data() + t;
        reverb.process(out.data(), in.data(), count);
    }
    const auto expected = halvo::test::referenceConvolution(inputs, impulses, frames);
    const auto deviation = halvo::test::compareDelayed(expected, outputs, std::size_t(c.latency));
    EXPECT_GT(deviation.peak, 0.5);
    EXPECT_LE(deviation.maxError, kRelativeTolerance * deviation.peak);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QConvolutionReverbGpuMode,
    testing::Values(
        // Head of 4096 - 64 samples on the CPU, the rest on the GPU one split block (2048) late.
        GpuCase{2, 2, 6000, 512, 64, 512},
        // An impulse that ends inside the head: the GPU back end only gets reset.
        GpuCase{1, 2, 3000, 256, 64, 256},
        // Host blocks below the latency: the GPU back end carries the whole impulse.
        GpuCase{1, 1, 2000, 100, 256, 100}));

#endif

} // namespace

} // namespace q_convolution_reverb_gpu_mode_test
