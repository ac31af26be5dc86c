// The GPU convolver over the fake engine: what it sends to the processor module, its output
// against a direct convolution delayed by one block, and every way its set-up can fail.

#include "dsp/GPUConvolver.h"
#include "dsp/fake_gpu_engine/FakeGpuEngineTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace gpu_convolver_test {

namespace {

using halvo::dsp::GPUConvolver;
using halvo::test::Channels;
using halvo::test::FakeGpuEngineEnvironment;
using halvo::test::ImpulseSet;

// The float*** table of the convolver interface over an ImpulseSet (null for empty impulses).
class ImpulseTable {
  public:
    explicit ImpulseTable(ImpulseSet& impulses) {
        for (auto& perInput : impulses) {
            rows.emplace_back();
            for (auto& impulse : perInput)
                rows.back().push_back(impulse.empty() ? nullptr : impulse.data());
        }
        for (auto& row : rows)
            top.push_back(row.data());
    }
    float*** get() { return top.data(); }

  private:
    std::vector<std::vector<float*>> rows;
    std::vector<float**> top;
};

ImpulseSet randomImpulses(std::size_t inputs, std::size_t outputs, std::size_t length, unsigned seed) {
    ImpulseSet impulses(inputs);
    for (std::size_t i = 0; i < inputs; ++i)
        impulses[i] = halvo::test::randomChannels(outputs, length, seed + unsigned(i));
    return impulses;
}

// Runs the whole signal through the convolver in host blocks of the given sizes, in turn.
Channels run(GPUConvolver& convolver, const Channels& inputs, std::size_t numOutputs,
             const std::vector<int>& blockSizes, int* failures = nullptr) {
    const std::size_t length = inputs[0].size();
    Channels outputs(numOutputs, std::vector<float>(length, 12345.0f));
    std::size_t at = 0;
    for (std::size_t b = 0; at < length; ++b) {
        const int n = static_cast<int>(
            std::min<std::size_t>(std::size_t(blockSizes[b % blockSizes.size()]), length - at));
        std::vector<float*> in, out;
        for (const auto& channel : inputs)
            in.push_back(const_cast<float*>(channel.data() + at));
        for (auto& channel : outputs)
            out.push_back(channel.data() + at);
        const int result = convolver.process(in.data(), out.data(), n);
        if (result != 0 && failures != nullptr)
            ++*failures;
        at += std::size_t(n);
    }
    return outputs;
}

// Largest difference to the reference relative to the reference's peak (1 when it is silent).
double relativeError(const Channels& actual, const std::vector<std::vector<double>>& expected) {
    double peak = 0.0, error = 0.0;
    for (std::size_t o = 0; o < expected.size(); ++o) {
        for (std::size_t n = 0; n < expected[o].size(); ++n) {
            peak = std::max(peak, std::abs(expected[o][n]));
            error = std::max(error, std::abs(double(actual[o][n]) - expected[o][n]));
        }
    }
    return error / std::max(peak, 1.0);
}

bool silent(const Channels& channels) {
    for (const auto& channel : channels)
        for (float value : channel)
            if (value != 0.0f)
                return false;
    return true;
}

std::uint32_t u32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// The fake's direct convolution in double precision, rounded once to float.
constexpr double kTolerance = 1e-6;

class GPUConvolverTest : public ::testing::Test {
  protected:
    FakeGpuEngineEnvironment environment;
};

TEST_F(GPUConvolverTest, ConstructionLeavesFoldersThatAreSetUnchanged) {
    GPUConvolver convolver;
    EXPECT_STREQ(std::getenv("GPUAUDIO_PATH"), HALVO_FAKE_GPU_ENGINE_DIR);
    EXPECT_STREQ(std::getenv("GPUAUDIO_PROCESSOR_PATH"), HALVO_FAKE_GPU_PROCESSOR_DIR);
    const FakeEngineStats stats = halvo::test::fakeEngineStats();
    EXPECT_EQ(stats.liveLaunchers, 1);
    EXPECT_EQ(stats.liveGraphs, 1);
    EXPECT_EQ(stats.loadedModules, 1);
    EXPECT_EQ(stats.liveProcessors, 0) << "the processor is made by init";
}

TEST_F(GPUConvolverTest, InitMakesTheProcessorFromItsTwentyByteRecord) {
    GPUConvolver convolver;
    ASSERT_EQ(convolver.init(2, 3, 256), 0);
    const FakeModuleRecord record = halvo::test::fakeModuleRecord();
    ASSERT_EQ(record.lastParametersSize, 20u);
    const unsigned char expected[20] = {0xE8, 0x77, 0xA1, 0xBF, 1, 0, 0, 0, 0, 0,
                                        0,    0,    2,    0,    0, 0, 3, 0, 0, 0};
    EXPECT_EQ(std::memcmp(record.lastParameters, expected, sizeof expected), 0);
    EXPECT_EQ(halvo::test::fakeEngineStats().liveProcessors, 1);
}

TEST_F(GPUConvolverTest, SetImpulsesSendsItsTwentyFourByteMessage) {
    GPUConvolver convolver;
    ASSERT_EQ(convolver.init(2, 3, 256), 0);
    ImpulseSet impulses = randomImpulses(2, 3, 77, 1);
    ImpulseTable table(impulses);
    ASSERT_EQ(convolver.setImpulses(table.get(), 77), 0);

    const FakeModuleRecord record = halvo::test::fakeModuleRecord();
    ASSERT_EQ(record.lastMessageSize, 24u);
    const unsigned char* m = record.lastMessage;
    EXPECT_EQ(u32(m), 0xBFA177E7u);
    EXPECT_EQ(u32(m + 4), 1u);
    EXPECT_EQ(u32(m + 8), 77u);
    EXPECT_EQ(u32(m + 12), 6u) << "pairs: inputs x outputs";
    const std::uint64_t address = std::uint64_t(u32(m + 16)) | std::uint64_t(u32(m + 20)) << 32;
    EXPECT_EQ(address, reinterpret_cast<std::uintptr_t>(table.get()));
    EXPECT_EQ(record.impulseLength, 77u);
}

TEST_F(GPUConvolverTest, ResetSendsItsSixteenByteMessage) {
    GPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    ASSERT_EQ(convolver.reset(-1, -1), 0);
    FakeModuleRecord record = halvo::test::fakeModuleRecord();
    ASSERT_EQ(record.lastMessageSize, 16u);
    const unsigned char all[16] = {0xE7, 0x77, 0xA1, 0xBF, 2,    0,    0,    0,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(record.lastMessage, all, sizeof all), 0);

    // The module forgets history only for all pairs at once and refuses a single one.
    EXPECT_EQ(convolver.reset(0, 0), 1);
    record = halvo::test::fakeModuleRecord();
    ASSERT_EQ(record.lastMessageSize, 16u);
    EXPECT_EQ(u32(record.lastMessage + 8), 0u);
    EXPECT_EQ(u32(record.lastMessage + 12), 0u);
}

TEST_F(GPUConvolverTest, RefusesWithoutProcessorTableOrLengthAndSendsNothing) {
    GPUConvolver convolver;
    ImpulseSet impulses = randomImpulses(1, 1, 8, 2);
    ImpulseTable table(impulses);
    EXPECT_EQ(convolver.setImpulses(table.get(), 8), 1) << "no processor before init";
    EXPECT_EQ(convolver.reset(-1, -1), 1);

    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    const std::uint32_t before = halvo::test::fakeModuleRecord().messages;
    EXPECT_EQ(convolver.setImpulses(table.get(), 0), 1);
    EXPECT_EQ(convolver.setImpulses(table.get(), -5), 1);
    EXPECT_EQ(convolver.setImpulses(nullptr, 8), 1);
    EXPECT_EQ(halvo::test::fakeModuleRecord().messages, before);
}

TEST_F(GPUConvolverTest, RefusedMessagesReportOne) {
    GPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    ImpulseSet impulses = randomImpulses(1, 1, 8, 3);
    ImpulseTable table(impulses);
    environment.setFault("message");
    EXPECT_EQ(convolver.setImpulses(table.get(), 8), 1);
    EXPECT_EQ(convolver.reset(-1, -1), 1);
}

struct ConvolutionCase {
    int inputs;
    int outputs;
    int block;
    std::size_t impulseLength;
    std::vector<int> hostBlocks;
};

class GPUConvolverOutput : public ::testing::TestWithParam<ConvolutionCase> {
  protected:
    FakeGpuEngineEnvironment environment;
};

TEST_P(GPUConvolverOutput, IsTheDirectConvolutionOneBlockLate) {
    const ConvolutionCase& c = GetParam();
    GPUConvolver convolver;
    ASSERT_EQ(convolver.init(c.inputs, c.outputs, c.block), 0);
    ImpulseSet impulses = randomImpulses(std::size_t(c.inputs), std::size_t(c.outputs), c.impulseLength, 10);
    ImpulseTable table(impulses);
    ASSERT_EQ(convolver.setImpulses(table.get(), int(c.impulseLength)), 0);

    const Channels input =
        halvo::test::randomChannels(std::size_t(c.inputs), std::size_t(c.block) * 7 + 123, 20);
    int failures = 0;
    const Channels output = run(convolver, input, std::size_t(c.outputs), c.hostBlocks, &failures);
    EXPECT_EQ(failures, 0);
    const auto expected =
        halvo::test::directConvolution(input, impulses, std::size_t(c.outputs), std::size_t(c.block));
    EXPECT_LT(relativeError(output, expected), kTolerance);
    for (const auto& channel : output)
        for (int n = 0; n < c.block; ++n)
            ASSERT_EQ(channel[std::size_t(n)], 0.0f) << "the first block is silence";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GPUConvolverOutput,
    ::testing::Values(ConvolutionCase{1, 1, 64, 1, {64}},             // a single tap: the input, delayed
                      ConvolutionCase{1, 1, 64, 100, {64}},           // longer than a block
                      ConvolutionCase{2, 2, 128, 300, {1, 127, 300}}, // chunks across block edges
                      ConvolutionCase{1, 3, 256, 64, {1000}},         // calls longer than a block
                      ConvolutionCase{2, 1, 32, 33, {5, 32, 64, 7}}));

TEST_F(GPUConvolverTest, PairsWithoutImpulseAddNothing) {
    GPUConvolver convolver;
    ASSERT_EQ(convolver.init(2, 2, 64), 0);
    ImpulseSet impulses = randomImpulses(2, 2, 50, 4);
    impulses[0][1].clear();
    impulses[1][0].clear();
    ImpulseTable table(impulses);
    ASSERT_EQ(convolver.setImpulses(table.get(), 50), 0);
    for (auto& perInput : impulses)
        for (auto& impulse : perInput)
            if (impulse.empty())
                impulse.assign(50, 0.0f);

    const Channels input = halvo::test::randomChannels(2, 1000, 5);
    const Channels output = run(convolver, input, 2, {64});
    EXPECT_LT(relativeError(output, halvo::test::directConvolution(input, impulses, 2, 64)), kTolerance);
}

TEST_F(GPUConvolverTest, CallsLongerThanTheBlockRunInBlockSizedChunks) {
    GPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 1, 2048), 0);
    ImpulseSet impulses = randomImpulses(1, 1, 16, 6);
    ImpulseTable table(impulses);
    ASSERT_EQ(convolver.setImpulses(table.get(), 16), 0);
    const FakeEngineStats before = halvo::test::fakeEngineStats();

    // 5000 samples are chunks of 2048, 2048 and 904: two full blocks go to the device.
    const Channels input = halvo::test::randomChannels(1, 10000, 7);
    const Channels output = run(convolver, input, 1, {5000});
    const FakeEngineStats after = halvo::test::fakeEngineStats();
    EXPECT_EQ(after.launches - before.launches, 4u) << "blocks full at 2048, 4096, 6144 and 8192";
    EXPECT_EQ(after.samplesLaunched - before.samplesLaunched, 4u * 2048u);
    EXPECT_LT(relativeError(output, halvo::test::directConvolution(input, impulses, 1, 2048)), kTolerance);
}

TEST_F(GPUConvolverTest, ResetForgetsEverySampleOnTheWay) {
    GPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 2, 64), 0);
    ImpulseSet impulses = randomImpulses(1, 2, 200, 8);
    ImpulseTable table(impulses);
    ASSERT_EQ(convolver.setImpulses(table.get(), 200), 0);

    // Stop in the middle of a block, with one block in flight and a long tail in the history.
    run(convolver, halvo::test::randomChannels(1, 1000, 9), 2, {100});
    ASSERT_EQ(convolver.reset(-1, -1), 0);

    const Channels fresh = halvo::test::randomChannels(1, 1000, 10);
    const Channels output = run(convolver, fresh, 2, {48});
    EXPECT_LT(relativeError(output, halvo::test::directConvolution(fresh, impulses, 2, 64)), kTolerance);
}

TEST_F(GPUConvolverTest, NewImpulsesReplaceTheOldOnes) {
    GPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    ImpulseSet first = randomImpulses(1, 1, 30, 11);
    ImpulseTable firstTable(first);
    ASSERT_EQ(convolver.setImpulses(firstTable.get(), 30), 0);
    run(convolver, halvo::test::randomChannels(1, 640, 12), 1, {64});

    ImpulseSet second = randomImpulses(1, 1, 90, 13);
    ImpulseTable secondTable(second);
    ASSERT_EQ(convolver.setImpulses(secondTable.get(), 90), 0);
    ASSERT_EQ(convolver.reset(-1, -1), 0);
    const Channels input = halvo::test::randomChannels(1, 1000, 14);
    const Channels output = run(convolver, input, 1, {64});
    EXPECT_LT(relativeError(output, halvo::test::directConvolution(input, second, 1, 64)), kTolerance);
}

TEST_F(GPUConvolverTest, WithoutImpulsesTheOutputIsSilent) {
    GPUConvolver convolver;
    ASSERT_EQ(convolver.init(2, 2, 64), 0);
    int failures = 0;
    EXPECT_TRUE(silent(run(convolver, halvo::test::randomChannels(2, 500, 15), 2, {64}, &failures)));
    EXPECT_EQ(failures, 0);
}

TEST_F(GPUConvolverTest, ASecondInitReplacesTheProcessor) {
    GPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    ASSERT_EQ(convolver.init(2, 3, 128), 0);
    EXPECT_EQ(halvo::test::fakeEngineStats().liveProcessors, 1);
    ImpulseSet impulses = randomImpulses(2, 3, 40, 16);
    ImpulseTable table(impulses);
    ASSERT_EQ(convolver.setImpulses(table.get(), 40), 0);
    const Channels input = halvo::test::randomChannels(2, 1000, 17);
    EXPECT_LT(relativeError(run(convolver, input, 3, {128}),
                            halvo::test::directConvolution(input, impulses, 3, 128)),
              kTolerance);
}

TEST_F(GPUConvolverTest, DestructionReleasesEveryEngineObject) {
    {
        GPUConvolver convolver;
        ASSERT_EQ(convolver.init(1, 1, 64), 0);
        ImpulseSet impulses = randomImpulses(1, 1, 10, 18);
        ImpulseTable table(impulses);
        ASSERT_EQ(convolver.setImpulses(table.get(), 10), 0);
        run(convolver, halvo::test::randomChannels(1, 640, 19), 1, {64}); // the last block is still in flight
    }
    const FakeEngineStats stats = halvo::test::fakeEngineStats();
    EXPECT_EQ(stats.liveProcessors, 0);
    EXPECT_EQ(stats.liveGraphs, 0);
    EXPECT_EQ(stats.liveLaunchers, 0);
    EXPECT_EQ(stats.loadedModules, 0);
}

struct InitFailure {
    const char* fault;
    int inputs;
    int outputs;
    int block;
};

class GPUConvolverInitFailure : public ::testing::TestWithParam<InitFailure> {
  protected:
    FakeGpuEngineEnvironment environment;
};

TEST_P(GPUConvolverInitFailure, ReportsTwoAndLeavesNoProcessor) {
    const InitFailure& c = GetParam();
    GPUConvolver convolver;
    environment.setFault(c.fault);
    EXPECT_EQ(convolver.init(c.inputs, c.outputs, c.block), 2);
    environment.setFault(nullptr);
    EXPECT_EQ(halvo::test::fakeEngineStats().liveProcessors, 0);
    ImpulseSet impulses = randomImpulses(1, 1, 4, 20);
    ImpulseTable table(impulses);
    EXPECT_EQ(convolver.setImpulses(table.get(), 4), 1) << "no processor";
}

INSTANTIATE_TEST_SUITE_P(Cases, GPUConvolverInitFailure,
                         ::testing::Values(InitFailure{"processor", 1, 1, 64},      // module fails
                                           InitFailure{"processor-null", 1, 1, 64}, // success without one
                                           InitFailure{"ports", 2, 2, 64},          // ports differ
                                           InitFailure{nullptr, 0, 1, 64}, InitFailure{nullptr, 1, 65, 64},
                                           InitFailure{nullptr, 1, 1, 0}, InitFailure{nullptr, 1, 1, 65537}));

TEST_F(GPUConvolverTest, AProcessorThatCannotBeMadeOnTheAudioThreadGivesSilenceAndTwo) {
    GPUConvolver convolver;
    environment.setFault("processor");
    ASSERT_EQ(convolver.init(1, 1, 64), 2);

    const Channels input = halvo::test::randomChannels(1, 256, 21);
    int failures = 0;
    const Channels output = run(convolver, input, 1, {64}, &failures);
    EXPECT_EQ(failures, 4);
    EXPECT_TRUE(silent(output));
    std::vector<float*> in{const_cast<float*>(input[0].data())};
    std::vector<float> out(64, 1.0f);
    std::vector<float*> outs{out.data()};
    EXPECT_EQ(convolver.process(in.data(), outs.data(), 64), 2);

    // Once the module can make it, the first process call does.
    environment.setFault(nullptr);
    EXPECT_EQ(convolver.process(in.data(), outs.data(), 64), 0);
    EXPECT_EQ(halvo::test::fakeEngineStats().liveProcessors, 1);
}

TEST_F(GPUConvolverTest, ProcessBeforeInitOrWithBadArgumentsReportsOne) {
    GPUConvolver convolver;
    std::vector<float> in(64, 0.5f), out(64, 1.0f);
    float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    EXPECT_EQ(convolver.process(ins, outs, 64), 1);
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    EXPECT_EQ(convolver.process(ins, outs, -1), 1);
    EXPECT_EQ(convolver.process(ins, outs, 0), 0);
    EXPECT_EQ(convolver.process(nullptr, outs, 64), 1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(GPUConvolverTest, BlocksTheDeviceDoesNotRunComeOutSilent) {
    for (const char* fault : {"launch", "launch-status"}) {
        SCOPED_TRACE(fault);
        GPUConvolver convolver;
        ASSERT_EQ(convolver.init(1, 1, 64), 0);
        ImpulseSet impulses = randomImpulses(1, 1, 20, 22);
        ImpulseTable table(impulses);
        ASSERT_EQ(convolver.setImpulses(table.get(), 20), 0);
        environment.setFault(fault);
        int failures = 0;
        EXPECT_TRUE(silent(run(convolver, halvo::test::randomChannels(1, 640, 23), 1, {64}, &failures)));
        EXPECT_EQ(failures, 0);
        environment.setFault(nullptr);
    }
}

struct ConstructionFailure {
    const char* fault;
    const char* processorFolder; // below the fake's root
    const char* text;
};

class GPUConvolverConstructionFailure : public ::testing::TestWithParam<ConstructionFailure> {
  protected:
    FakeGpuEngineEnvironment environment;
};

TEST_P(GPUConvolverConstructionFailure, ThrowsItsTextAndKeepsNothingAlive) {
    const ConstructionFailure& c = GetParam();
    const std::string folder = std::string(HALVO_FAKE_GPU_ROOT) + "/" + c.processorFolder;
    environment.setProcessorFolder(folder.c_str());
    environment.setFault(c.fault);
    try {
        GPUConvolver convolver;
        FAIL() << "constructed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), c.text);
    }
    environment.setFault(nullptr);
    const FakeEngineStats stats = halvo::test::fakeEngineStats();
    EXPECT_EQ(stats.liveLaunchers, 0);
    EXPECT_EQ(stats.liveGraphs, 0);
    EXPECT_EQ(stats.loadedModules, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GPUConvolverConstructionFailure,
    ::testing::Values(
        ConstructionFailure{"no-device", "processors", "No supported device found"},
        ConstructionFailure{"device-count", "processors", "No supported device found"},
        ConstructionFailure{"device-info", "processors", "Failed to get device info"},
        ConstructionFailure{"device-name-empty", "processors", "Failed to get device info"},
        ConstructionFailure{"device-name-unterminated", "processors", "Failed to get device info"},
        ConstructionFailure{"launcher", "processors", "Failed to create launcher"},
        ConstructionFailure{"launcher-null", "processors", "Failed to create launcher"},
        ConstructionFailure{"graph", "processors", "Failed to create processing graph"},
        ConstructionFailure{"module-list", "processors", "Failed to find halvo processor module"},
        ConstructionFailure{"module-count-huge", "processors", "Failed to find halvo processor module"},
        ConstructionFailure{"module-id-unterminated", "processors", "Failed to find halvo processor module"},
        ConstructionFailure{nullptr, "processors-without-halvo", "Failed to find halvo processor module"},
        ConstructionFailure{nullptr, "no-such-folder", "Failed to find halvo processor module"},
        ConstructionFailure{nullptr, "processors-broken", "Failed to load halvo processor module"}));

TEST_F(GPUConvolverTest, TheFirstReadableHalvoModuleIsTheOne) {
    // The processor folder lists another maker's module and a library that is no module first.
    GPUConvolver convolver;
    const std::uint32_t before = halvo::test::fakeModuleRecord().processorsMade;
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    EXPECT_EQ(halvo::test::fakeModuleRecord().processorsMade, before + 1) << "the halvo module made it";
    EXPECT_EQ(halvo::test::fakeEngineStats().loadedModules, 1);
}

} // namespace

} // namespace gpu_convolver_test
