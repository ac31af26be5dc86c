// The CPU back end: its checks and codes, the single-sample silence rule, reset, and that it
// never passes its input through when its engine does not run. Outputs are compared with a
// double-precision FFT convolution at a tolerance of 1e-5 of the reference's peak.

#include "dsp/CPUConvolver.h"
#include "ConvolutionReference.h"
#include "dsp/ConvolutionEngine.h"

#include "dsp/PartitionSegment.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cpu_convolver_test {

namespace {

using halvo::dsp::CPUConvolver;
using halvo::test::ImpulseSet;
using halvo::test::Signal;

constexpr double kRelativeTolerance = 1e-5;
constexpr float kSentinel = 1234.5f;

// The float*** [input][output] table over an impulse set, null where `present` says so.
struct Table {
    Table(ImpulseSet& impulses, const std::vector<std::vector<bool>>& present = {}) {
        for (std::size_t i = 0; i < impulses.size(); ++i) {
            rows.emplace_back();
            for (std::size_t o = 0; o < impulses[i].size(); ++o) {
                const bool keep = present.empty() || present[i][o];
                rows.back().push_back(keep ? impulses[i][o].data() : nullptr);
            }
        }
        for (auto& row : rows)
            table.push_back(row.data());
    }
    float*** get() { return table.data(); }
    std::vector<std::vector<float*>> rows;
    std::vector<float**> table;
};

// Runs whole blocks of `block` samples; returns the outputs.
std::vector<Signal> run(CPUConvolver& convolver, const std::vector<Signal>& inputs, int numOutputs, int block,
                        int expectedResult = 0) {
    const std::size_t length = inputs[0].size();
    std::vector<Signal> outputs(static_cast<std::size_t>(numOutputs), Signal(length, kSentinel));
    std::vector<float*> in(inputs.size());
    std::vector<float*> out(outputs.size());
    for (std::size_t t = 0; t + std::size_t(block) <= length; t += std::size_t(block)) {
        for (std::size_t i = 0; i < inputs.size(); ++i)
            in[i] = const_cast<float*>(inputs[i].data()) + t;
        for (std::size_t o = 0; o < outputs.size(); ++o)
            out[o] = outputs[o].data() + t;
        EXPECT_EQ(convolver.process(in.data(), out.data(), block), expectedResult);
    }
    return outputs;
}

using halvo::test::allZero;

void expectConvolution(const std::vector<Signal>& inputs, const ImpulseSet& impulses,
                       const std::vector<Signal>& outputs, std::size_t delay) {
    const auto expected = halvo::test::referenceConvolution(inputs, impulses, inputs[0].size());
    const auto deviation = halvo::test::compareDelayed(expected, outputs, delay);
    EXPECT_GT(deviation.peak, 0.1);
    EXPECT_LE(deviation.maxError, kRelativeTolerance * deviation.peak);
}

TEST(CPUConvolver, InitChecksChannelCountsAndPartitionSize) {
    const struct {
        int inputs, outputs, partition, result;
    } cases[] = {
        {0, 1, 64, 5},   {65, 1, 64, 5}, {1, 0, 64, 5},     {1, 65, 64, 5}, {1, 1, 0, 1},
        {1, 1, 8193, 1}, {1, 1, 1, 0},   {64, 64, 8192, 0}, {2, 2, 64, 0},
    };
    for (const auto& c : cases) {
        CPUConvolver convolver;
        EXPECT_EQ(convolver.init(c.inputs, c.outputs, c.partition), c.result)
            << c.inputs << " x " << c.outputs << ", F " << c.partition;
    }
}

TEST(CPUConvolver, ConvolvesInBlocksOfTheFirstPartition) {
    CPUConvolver convolver;
    ASSERT_EQ(convolver.init(2, 3, 64), 0);
    ImpulseSet impulses = halvo::test::makeImpulses(2, 3, 7000, 11);
    Table table(impulses);
    ASSERT_EQ(convolver.setImpulses(table.get(), 7000), 0);
    EXPECT_TRUE(convolver.isReady());
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(64 * 300, 1),
                                        halvo::test::whiteNoise(64 * 300, 2)};
    expectConvolution(inputs, impulses, run(convolver, inputs, 3, 64), 0);
}

TEST(CPUConvolver, BlockShiftDoublesTheEngineBlock) {
    CPUConvolver convolver(1);
    ASSERT_EQ(convolver.init(1, 2, 64), 0);
    ImpulseSet impulses = halvo::test::makeImpulses(1, 2, 5000, 12);
    Table table(impulses);
    ASSERT_EQ(convolver.setImpulses(table.get(), 5000), 0);
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(64 * 200, 3)};
    // Engine block 128 = 2F: the engine delays by 3F.
    expectConvolution(inputs, impulses, run(convolver, inputs, 2, 64), 192);
}

TEST(CPUConvolver, NearZeroSingleSampleIsNoImpulse) {
    CPUConvolver convolver;
    ASSERT_EQ(convolver.init(2, 1, 64), 0);
    ImpulseSet tiny = {{Signal{4e-9f}}, {Signal{-5e-9f}}};
    Table tinyTable(tiny);
    ASSERT_EQ(convolver.setImpulses(tinyTable.get(), 1), 0);
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(256, 4), halvo::test::whiteNoise(256, 5)};
    EXPECT_TRUE(allZero(run(convolver, inputs, 1, 64)));

    // A real single sample is a gain.
    ImpulseSet gain = {{Signal{0.5f}}, {Signal{0.0f}}};
    Table gainTable(gain);
    ASSERT_EQ(convolver.setImpulses(gainTable.get(), 1), 0);
    const auto outputs = run(convolver, inputs, 1, 64);
    for (std::size_t t = 0; t < 256; ++t)
        EXPECT_NEAR(outputs[0][t], 0.5f * inputs[0][t], 1e-6f);
}

TEST(CPUConvolver, ResetsOnlyAllPairsAtOnce) {
    CPUConvolver convolver;
    EXPECT_EQ(convolver.reset(-1, -1), 0); // not ready: nothing to do
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    ImpulseSet impulses = halvo::test::makeImpulses(1, 1, 3000, 13);
    Table table(impulses);
    ASSERT_EQ(convolver.setImpulses(table.get(), 3000), 0);
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(64 * 100, 6)};
    run(convolver, inputs, 1, 64);

    EXPECT_EQ(convolver.reset(2, 3), 1);
    EXPECT_EQ(convolver.reset(-1, 3), 0);
    // The history is gone: the same input gives the plain convolution again.
    expectConvolution(inputs, impulses, run(convolver, inputs, 1, 64), 0);
    EXPECT_EQ(convolver.reset(-1, -1), 0);
    expectConvolution(inputs, impulses, run(convolver, inputs, 1, 64), 0);
}

// The kernel ids of the engine's live workers, in segment order.
std::vector<long> workerIds(const CPUConvolver& convolver) {
    std::vector<long> ids;
    const halvo::dsp::ConvolutionEngine& engine = *convolver.getEngine();
    for (int i = 0; i < engine.getSegmentCount(); ++i)
        if (const long id = engine.getSegment(i).getWorkerThreadId(); id != 0)
            ids.push_back(id);
    return ids;
}

// The audio thread resets when the plug-in's bypass switches on: the engine must start over from
// silence with the workers it has, whether the reset falls between engine blocks or (with the block
// shift) in the middle of one.
TEST(CPUConvolver, ResetKeepsTheWorkerThreads) {
    const struct {
        std::uint8_t blockShift;
        int callsBefore;
        std::size_t delay;
    } cases[] = {{0, 101, 0}, {1, 101, 192}};
    for (const auto& c : cases) {
        SCOPED_TRACE("block shift " + std::to_string(c.blockShift) + ", " + std::to_string(c.callsBefore) +
                     " calls before the reset");
        CPUConvolver convolver(c.blockShift);
        ASSERT_EQ(convolver.init(2, 2, 64), 0);
        // Long enough for a worker on every segment from 2048 to 8192 samples (the audio thread runs
        // the smaller ones of a stereo pair itself).
        ImpulseSet impulses = halvo::test::makeImpulses(2, 2, 24000, 20);
        Table table(impulses);
        ASSERT_EQ(convolver.setImpulses(table.get(), 24000), 0);
        const std::vector<long> before = workerIds(convolver);
        ASSERT_EQ(before.size(), 3u);

        const std::size_t warmUp = 64 * static_cast<std::size_t>(c.callsBefore);
        run(convolver, {halvo::test::whiteNoise(warmUp, 21), halvo::test::whiteNoise(warmUp, 22)}, 2, 64);
        ASSERT_EQ(convolver.reset(-1, -1), 0);

        EXPECT_EQ(workerIds(convolver), before);
        for (long id : before)
            EXPECT_TRUE(std::filesystem::exists("/proc/self/task/" + std::to_string(id))) << id;
        const std::vector<Signal> inputs = {halvo::test::whiteNoise(64 * 400, 23),
                                            halvo::test::whiteNoise(64 * 400, 24)};
        expectConvolution(inputs, impulses, run(convolver, inputs, 2, 64), c.delay);
        EXPECT_EQ(workerIds(convolver), before);
    }
}

TEST(CPUConvolver, OtherBlockSizesAreRefusedAndLeaveTheOutputs) {
    CPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    ImpulseSet impulses = halvo::test::makeImpulses(1, 1, 500, 14);
    Table table(impulses);
    ASSERT_EQ(convolver.setImpulses(table.get(), 500), 0);
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(128, 7)};
    const auto outputs = run(convolver, inputs, 1, 32, 1);
    for (float sample : outputs[0])
        EXPECT_EQ(sample, kSentinel);
}

TEST(CPUConvolver, NullPairsKeepWhatTheyHeld) {
    CPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 2, 64), 0);
    ImpulseSet first = halvo::test::makeImpulses(1, 2, 2000, 15);
    Table firstTable(first);
    ASSERT_EQ(convolver.setImpulses(firstTable.get(), 2000), 0);
    ImpulseSet second = halvo::test::makeImpulses(1, 2, 2000, 16);
    Table secondTable(second, {{true, false}});
    ASSERT_EQ(convolver.setImpulses(secondTable.get(), 2000), 0);
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(64 * 80, 8)};
    expectConvolution(inputs, {{second[0][0], first[0][1]}}, run(convolver, inputs, 2, 64), 0);
}

// A back end whose engine does not run writes silence, never its dry input.
TEST(CPUConvolver, WithoutRunningEngineWritesSilence) {
    CPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    ImpulseSet impulses = halvo::test::makeImpulses(1, 1, 1000, 17);
    Table table(impulses);
    ASSERT_EQ(convolver.setImpulses(table.get(), 1000), 0);
    // A second init empties the engine; the configured length stays until the next load.
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    ASSERT_EQ(convolver.getEngine()->getState(), halvo::dsp::ConvolutionEngine::Empty);
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(256, 9)};
    EXPECT_TRUE(allZero(run(convolver, inputs, 1, 64, 1)));

    // The next load of the same length configures the engine again.
    ASSERT_EQ(convolver.setImpulses(table.get(), 1000), 0);
    expectConvolution(inputs, impulses, run(convolver, inputs, 1, 64), 0);
}

// F = 32 without block shift asks the engine for a 32-sample block, below its smallest: the load
// fails and the back end stays silent.
TEST(CPUConvolver, RefusedEngineConfigurationIsSilent) {
    CPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 1, 32), 0);
    ImpulseSet impulses = halvo::test::makeImpulses(1, 1, 1000, 18);
    Table table(impulses);
    EXPECT_EQ(convolver.setImpulses(table.get(), 1000), 1);
    EXPECT_FALSE(convolver.isReady());
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(256, 10)};
    EXPECT_TRUE(allZero(run(convolver, inputs, 1, 32)));
}

TEST(CPUConvolver, SetImpulsesBeforeInitFails) {
    CPUConvolver convolver;
    ImpulseSet impulses = halvo::test::makeImpulses(1, 1, 100, 19);
    Table table(impulses);
    EXPECT_EQ(convolver.setImpulses(table.get(), 100), 1);
    EXPECT_EQ(convolver.setImpulses(nullptr, 100), 1);
}

} // namespace

} // namespace cpu_convolver_test
