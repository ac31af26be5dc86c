// The threaded engine under load, for ThreadSanitizer and AddressSanitizer: workers started,
// stopped and freed in quick succession (a worker that touched its segment after reporting that it
// stopped would be a use after free or a race), restarts of the signal under live workers, outputs of several
// threaded segments checked against a double-precision FFT convolution (tolerance 1e-5 of the reference's
// peak), and a facade whose impulses a loader thread replaces while an audio thread processes.

#include "ConvolutionEngineDriver.h"
#include "ConvolutionReference.h"
#include "dsp/ConvolutionEngine.h"
#include "dsp/QConvolutionReverb.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

namespace convolution_engine_stress_test {

namespace {

using halvo::dsp::ConvolutionEngine;
using halvo::test::Signal;

constexpr double kRelativeTolerance = 1e-5;

using halvo::test::run;
using halvo::test::waitStarted;
using halvo::test::waitStopped;

void load(ConvolutionEngine& engine, const halvo::test::ImpulseSet& impulses) {
    for (std::size_t i = 0; i < impulses.size(); ++i)
        for (std::size_t o = 0; o < impulses[i].size(); ++o)
            ASSERT_EQ(engine.loadImpulse(int(i), int(o), impulses[i][o].data(), int(impulses[i][o].size())),
                      0);
}

TEST(ConvolutionEngineStress, WorkersComeAndGoWhileSegmentsAreFreed) {
    const auto impulses = halvo::test::makeImpulses(1, 2, 9000, 1);
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(64 * 40, 2)};
    for (int round = 0; round < 40; ++round) {
        auto engine = std::make_unique<ConvolutionEngine>();
        ASSERT_EQ(engine->configure(1, 2, 9000, 64, 64, 8192), 0);
        load(*engine, impulses);
        ASSERT_EQ(engine->start(), 0);
        switch (round % 4) {
        case 0:
            // Destroyed before its workers may even have come up.
            break;
        case 1:
            // Stopped and freed the moment the last worker reports that it ended.
            waitStarted(*engine);
            run(*engine, inputs, 2, 64);
            ASSERT_EQ(engine->stop(), 0);
            waitStopped(*engine);
            engine->release();
            break;
        case 2:
            // Stopped without waiting for the workers to come up first.
            ASSERT_EQ(engine->stop(), 0);
            waitStopped(*engine);
            break;
        default:
            // Restarted after a stop, then destroyed while running.
            waitStarted(*engine);
            run(*engine, inputs, 2, 64);
            ASSERT_EQ(engine->stop(), 0);
            waitStopped(*engine);
            ASSERT_EQ(engine->start(), 0);
            run(*engine, inputs, 2, 64);
            break;
        }
        engine.reset();
    }
}

// The bypass path: the driving thread starts the signal over again and again while the workers
// live on, including right after handing a worker its job; after the last restart the output is
// the plain convolution again (tolerance 1e-5 of the reference's peak).
TEST(ConvolutionEngineStress, RestartsWhileTheWorkersRun) {
    const auto impulses = halvo::test::makeImpulses(1, 2, 12000, 4);
    ConvolutionEngine engine;
    ASSERT_EQ(engine.configure(1, 2, 12000, 64, 64, 8192), 0);
    load(engine, impulses);
    ASSERT_EQ(engine.start(), 0);
    waitStarted(engine);
    for (int round = 0; round < 30; ++round) {
        // Lengths that end just after various segments fell due.
        const std::size_t frames = 64 * std::size_t(1 + (round * 37) % 70);
        run(engine, {halvo::test::whiteNoise(frames, 100 + unsigned(round))}, 2, 64);
        ASSERT_EQ(engine.restart(), 0);
    }
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(64 * 320, 5)};
    const auto outputs = run(engine, inputs, 2, 64);
    const auto expected = halvo::test::referenceConvolution(inputs, impulses, inputs[0].size());
    const auto deviation = halvo::test::compareDelayed(expected, outputs, 0);
    EXPECT_LE(deviation.maxError, kRelativeTolerance * deviation.peak);
}

struct ThreadedCase {
    int inputs, outputs, length, first, block, delay;
};

class ConvolutionEngineThreaded : public testing::TestWithParam<ThreadedCase> {};

TEST_P(ConvolutionEngineThreaded, SegmentsSumToTheConvolution) {
    const ThreadedCase& c = GetParam();
    ConvolutionEngine engine;
    ASSERT_EQ(engine.configure(c.inputs, c.outputs, c.length, c.first, c.block, 8192), 0);
    ASSERT_GE(engine.getSegmentCount(), 5);
    const auto impulses = halvo::test::makeImpulses(c.inputs, c.outputs, std::size_t(c.length), 3);
    load(engine, impulses);
    ASSERT_EQ(engine.start(), 0);
    waitStarted(engine);
    std::vector<Signal> inputs;
    const std::size_t frames = (std::size_t(c.length) + 8192 * 2) / 256 * 256;
    for (int i = 0; i < c.inputs; ++i)
        inputs.push_back(halvo::test::whiteNoise(frames, 10 + unsigned(i)));
    const auto outputs = run(engine, inputs, c.outputs, c.first);
    const auto expected = halvo::test::referenceConvolution(inputs, impulses, inputs[0].size());
    const auto deviation = halvo::test::compareDelayed(expected, outputs, std::size_t(c.delay));
    EXPECT_LE(deviation.maxError, kRelativeTolerance * deviation.peak);
}

INSTANTIATE_TEST_SUITE_P(Plans, ConvolutionEngineThreaded,
                         testing::Values(ThreadedCase{2, 2, 12000, 64, 64, 0},
                                         ThreadedCase{1, 3, 8000, 32, 64, 96}));

// A loader thread replaces the impulses and an audio thread processes at the same time: every
// block is either the busy facade's silence or a bounded signal, nothing races, and once the
// loader is done the output is exact again.
TEST(QConvolutionReverbStress, LoaderAndAudioThreadMeet) {
    QConvolutionReverb reverb;
    ASSERT_TRUE(reverb.init(2, 1, 256, 64, 1));
    const auto first = halvo::test::makeImpulses(1, 2, 6000, 4);
    const auto second = halvo::test::makeImpulses(1, 2, 3000, 5);
    ASSERT_TRUE(reverb.setImpulses(first));

    // |y| <= sum |h| x max |x|, with max |x| = 1.
    double bound = 0.0;
    for (const auto& set : {first, second})
        for (const Signal& impulse : set[0]) {
            double sum = 0.0;
            for (float sample : impulse)
                sum += std::fabs(sample);
            bound = std::max(bound, sum);
        }

    std::atomic<bool> loading{true};
    std::atomic<int> badSamples{0};
    std::thread audio([&] {
        const Signal input = halvo::test::whiteNoise(256, 6);
        Signal left(256), right(256);
        const float* in[] = {input.data()};
        float* out[] = {left.data(), right.data()};
        std::mt19937 random(7);
        std::uniform_int_distribution<int> size(1, 256);
        while (loading.load()) {
            const int block = size(random);
            reverb.process(out, in, block);
            for (int n = 0; n < block; ++n)
                if (!std::isfinite(left[std::size_t(n)]) || std::fabs(left[std::size_t(n)]) > bound + 1e-3 ||
                    !std::isfinite(right[std::size_t(n)]) || std::fabs(right[std::size_t(n)]) > bound + 1e-3)
                    badSamples.fetch_add(1);
        }
    });
    for (int round = 0; round < 12; ++round)
        ASSERT_TRUE(reverb.setImpulses(round % 2 == 0 ? second : first));
    loading.store(false);
    audio.join();
    EXPECT_EQ(badSamples.load(), 0);

    // The last load was `first`.
    reverb.reset();
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(256 * 60, 8)};
    std::vector<Signal> outputs(2, Signal(inputs[0].size()));
    for (std::size_t t = 0; t < inputs[0].size(); t += 256) {
        const float* in[] = {inputs[0].data() + t};
        float* out[] = {outputs[0].data() + t, outputs[1].data() + t};
        reverb.process(out, in, 256);
    }
    const auto expected = halvo::test::referenceConvolution(inputs, first, inputs[0].size());
    const auto deviation = halvo::test::compareDelayed(expected, outputs, 64);
    EXPECT_LE(deviation.maxError, kRelativeTolerance * deviation.peak);
}

} // namespace

} // namespace convolution_engine_stress_test
