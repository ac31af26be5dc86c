// The partitioned engine on its own: parameter checks, the partition plan (cost model, limits,
// starts), the state machine, and its output against a double-precision FFT convolution: without
// delay for B = F, delayed by 3F for B = 2F. Tolerance: 1e-5 of the reference's peak, far above the
// single-precision rounding of the partitioned sums (about 1e-7 here) and far below any misplaced
// partition, lost bin or wrong scale.

#include "dsp/ConvolutionEngine.h"
#include "ConvolutionEngineDriver.h"
#include "ConvolutionReference.h"
#include "dsp/PartitionSegment.h"

#include <algorithm>
#include <array>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace convolution_engine_test {

namespace {

using halvo::dsp::ConvolutionEngine;
using halvo::dsp::PartitionSegment;
using halvo::test::Signal;

constexpr double kRelativeTolerance = 1e-5;

using halvo::test::run;
using halvo::test::waitStarted;
using halvo::test::waitStopped;

void loadAll(ConvolutionEngine& engine, const halvo::test::ImpulseSet& impulses) {
    for (std::size_t i = 0; i < impulses.size(); ++i)
        for (std::size_t o = 0; o < impulses[i].size(); ++o) {
            ASSERT_EQ(engine.prepareChannelPair(int(i), int(o)), 0);
            ASSERT_EQ(engine.loadImpulse(int(i), int(o), impulses[i][o].data(), int(impulses[i][o].size())),
                      0);
        }
}

TEST(ConvolutionEngine, RefusesBadParameters) {
    const struct {
        int inputs, outputs, length, first, block, maxPartition;
    } cases[] = {
        {1, 1, 1000, 8, 64, 8192},      // F below 16
        {1, 1, 1000, 32, 32, 8192},     // B below 64
        {1, 1, 1000, 64, 2048, 8192},   // B above 16 x F
        {1, 1, 1000, 8192, 8192, 4096}, // M below B
        {1, 1, 1000, 64, 64, 16384},    // M above 8192
        {1, 1, 1000, 48, 96, 8192},     // not powers of two
        {0, 1, 1000, 64, 64, 8192},     {1, 65, 1000, 64, 64, 8192},
        {1, 1, -1, 64, 64, 8192},       {1, 1, 1000, 128, 64, 8192}, // B below F
    };
    for (const auto& c : cases) {
        ConvolutionEngine engine;
        EXPECT_EQ(engine.configure(c.inputs, c.outputs, c.length, c.first, c.block, c.maxPartition), -2)
            << c.inputs << " " << c.outputs << " " << c.length << " " << c.first << " " << c.block;
        EXPECT_EQ(engine.getState(), ConvolutionEngine::Empty);
    }
}

TEST(ConvolutionEngine, SecondConfigureWithoutReleaseIsWrongState) {
    ConvolutionEngine engine;
    ASSERT_EQ(engine.configure(1, 1, 1000, 64, 64, 8192), 0);
    EXPECT_EQ(engine.getState(), ConvolutionEngine::Idle);
    EXPECT_EQ(engine.configure(1, 1, 1000, 64, 64, 8192), -1);
    engine.release();
    EXPECT_EQ(engine.getState(), ConvolutionEngine::Empty);
    EXPECT_EQ(engine.configure(1, 1, 1000, 64, 64, 8192), 0);
}

struct PlanCase {
    int inputs, outputs, length, first, block;
    std::vector<std::array<int, 3>> segments; // partition size, count, start
    int historyLength;
};

class ConvolutionEnginePlan : public testing::TestWithParam<PlanCase> {};

TEST_P(ConvolutionEnginePlan, CutsTheImpulseIntoSegments) {
    const PlanCase& c = GetParam();
    ConvolutionEngine engine;
    ASSERT_EQ(engine.configure(c.inputs, c.outputs, c.length, c.first, c.block, 8192), 0);
    ASSERT_EQ(engine.getSegmentCount(), int(c.segments.size()));
    int expectedShift = 0;
    for (int b = c.block; b > c.first; b /= 2)
        --expectedShift;
    for (std::size_t s = 0; s < c.segments.size(); ++s) {
        const PartitionSegment& segment = engine.getSegment(int(s));
        EXPECT_EQ(segment.getPartitionSize(), c.segments[s][0]) << "segment " << s;
        EXPECT_EQ(segment.getCount(), c.segments[s][1]) << "segment " << s;
        EXPECT_EQ(segment.getStart(), c.segments[s][2]) << "segment " << s;
        EXPECT_EQ(segment.getSizeShift(), expectedShift - int(s)) << "segment " << s;
    }
    EXPECT_EQ(engine.getHistoryLength(), c.historyLength);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, ConvolutionEnginePlan,
    testing::Values(
        // Two seconds at 48 kHz, stereo: seven workers, the last segment keeps all its partitions.
        PlanCase{2,
                 2,
                 96000,
                 64,
                 64,
                 {{64, 3, 0},
                  {128, 2, 192},
                  {256, 2, 448},
                  {512, 2, 960},
                  {1024, 2, 1984},
                  {2048, 2, 4032},
                  {4096, 2, 8128},
                  {8192, 10, 16320}},
                 16384},
        // One partition beyond the limit stays in the segment, which then ends the plan.
        PlanCase{1, 1, 1000, 64, 64, {{64, 3, 0}, {128, 2, 192}, {256, 3, 448}}, 512},
        PlanCase{1, 1, 100, 64, 64, {{64, 2, 0}}, 128}, PlanCase{1, 1, 192, 64, 64, {{64, 3, 0}}, 128},
        PlanCase{1, 1, 256, 64, 64, {{64, 4, 0}}, 128},
        PlanCase{1, 8, 320, 64, 64, {{64, 3, 0}, {128, 1, 192}}, 256},
        // B = 2F: every segment is threaded and the first has the limit 2.
        PlanCase{1, 1, 1000, 32, 64, {{64, 2, 0}, {128, 2, 128}, {256, 3, 384}}, 512},
        PlanCase{2, 2, 0, 64, 64, {}, 128}));

TEST(ConvolutionEngine, StatesFollowStartAndStop) {
    ConvolutionEngine engine;
    // Empty: nothing to start, stop, clear or load, and asking whether it stopped changes nothing.
    EXPECT_EQ(engine.start(), -1);
    EXPECT_EQ(engine.stop(), -1);
    EXPECT_EQ(engine.clear(), -1);
    EXPECT_EQ(engine.prepareChannelPair(0, 0), -1);
    const float one = 1.0f;
    EXPECT_EQ(engine.loadImpulse(0, 0, &one, 1), -1);
    EXPECT_TRUE(engine.isStopped());
    EXPECT_EQ(engine.getState(), ConvolutionEngine::Empty);

    const Signal impulse = halvo::test::decayingImpulse(5000, 3);
    ASSERT_EQ(engine.configure(1, 1, 5000, 64, 64, 8192), 0);
    EXPECT_TRUE(engine.isStopped());
    EXPECT_EQ(engine.getState(), ConvolutionEngine::Idle);
    EXPECT_EQ(engine.stop(), -1);
    EXPECT_EQ(engine.loadImpulse(1, 0, impulse.data(), 5000), -2);
    EXPECT_EQ(engine.loadImpulse(0, 1, impulse.data(), 5000), -2);
    EXPECT_EQ(engine.loadImpulse(-1, 0, impulse.data(), 5000), -2);
    ASSERT_EQ(engine.loadImpulse(0, 0, impulse.data(), 5000), 0);

    ASSERT_EQ(engine.start(), 0);
    EXPECT_EQ(engine.getState(), ConvolutionEngine::Running);
    EXPECT_EQ(engine.start(), -1);
    waitStarted(engine);
    // A running engine is not stopped, and nothing may be loaded or cleared under its workers.
    EXPECT_FALSE(engine.isStopped());
    EXPECT_EQ(engine.getState(), ConvolutionEngine::Running);
    EXPECT_EQ(engine.loadImpulse(0, 0, impulse.data(), 5000), -1);
    EXPECT_EQ(engine.clear(), -1);

    ASSERT_EQ(engine.stop(), 0);
    EXPECT_EQ(engine.getState(), ConvolutionEngine::Stopping);
    waitStopped(engine);
    EXPECT_EQ(engine.getState(), ConvolutionEngine::Idle);
    EXPECT_EQ(engine.clear(), 0);
    EXPECT_EQ(engine.release(), 0);
    EXPECT_EQ(engine.getState(), ConvolutionEngine::Empty);
    EXPECT_TRUE(engine.isStopped());
    EXPECT_EQ(engine.getState(), ConvolutionEngine::Empty);
}

TEST(ConvolutionEngine, NotRunningLeavesTheOutputsAlone) {
    ConvolutionEngine engine;
    ASSERT_EQ(engine.configure(1, 1, 100, 64, 64, 8192), 0);
    Signal input(64, 1.0f);
    Signal output(64, 7.0f);
    const float* in[] = {input.data()};
    float* out[] = {output.data()};
    EXPECT_EQ(engine.process(in, out), -1);
    EXPECT_EQ(output, Signal(64, 7.0f));
}

TEST(ConvolutionEngine, InlineOnlyEngineStartsWithoutWorkers) {
    ConvolutionEngine engine;
    ASSERT_EQ(engine.configure(1, 1, 100, 64, 64, 8192), 0);
    ASSERT_EQ(engine.getSegmentCount(), 1);
    const Signal impulse = halvo::test::decayingImpulse(100, 5);
    ASSERT_EQ(engine.loadImpulse(0, 0, impulse.data(), 100), 0);
    ASSERT_EQ(engine.start(), 0);
    EXPECT_TRUE(engine.isStarted());
    EXPECT_EQ(engine.getSegment(0).getState(), PartitionSegment::NoWorker);
    // Not stopped while running, even without a worker; stop then ends it at once.
    EXPECT_FALSE(engine.isStopped());
    ASSERT_EQ(engine.stop(), 0);
    EXPECT_TRUE(engine.isStopped());
    EXPECT_EQ(engine.getState(), ConvolutionEngine::Idle);
}

TEST(ConvolutionEngine, SegmentBeyondTheImpulseGetsNoPair) {
    ConvolutionEngine engine;
    ASSERT_EQ(engine.configure(1, 2, 1000, 64, 64, 8192), 0);
    const Signal shortImpulse = halvo::test::decayingImpulse(150, 9);
    ASSERT_EQ(engine.loadImpulse(0, 1, shortImpulse.data(), 150), 0);
    EXPECT_TRUE(engine.segmentHasPair(0, 0, 1));
    EXPECT_FALSE(engine.segmentHasPair(1, 0, 1)); // starts at 192
    EXPECT_FALSE(engine.segmentHasPair(2, 0, 1));
    EXPECT_FALSE(engine.segmentHasPair(0, 0, 0));

    // And its output is the short impulse's convolution, nothing from the empty tail segments.
    ASSERT_EQ(engine.start(), 0);
    waitStarted(engine);
    const std::vector<Signal> inputs = {halvo::test::whiteNoise(64 * 40, 21)};
    const auto outputs = run(engine, inputs, 2, 64);
    const auto expected =
        halvo::test::referenceConvolution(inputs, {{Signal(1000, 0.0f), shortImpulse}}, inputs[0].size());
    const auto deviation = halvo::test::compareDelayed(expected, outputs, 0);
    EXPECT_LE(deviation.maxError, kRelativeTolerance * deviation.peak);
}

// The Nyquist bin of every transform counts: a signal alternating in sign lives mostly there.
TEST(ConvolutionEngine, KeepsTheNyquistBin) {
    for (const int length : {1, 64, 700}) {
        ConvolutionEngine engine;
        ASSERT_EQ(engine.configure(1, 1, length, 64, 64, 8192), 0);
        Signal impulse(static_cast<std::size_t>(length), 0.0f);
        for (int i = 0; i < length; ++i)
            impulse[static_cast<std::size_t>(i)] = (i % 2 == 0 ? 1.0f : -1.0f) / static_cast<float>(i + 1);
        ASSERT_EQ(engine.loadImpulse(0, 0, impulse.data(), length), 0);
        ASSERT_EQ(engine.start(), 0);
        waitStarted(engine);
        std::vector<Signal> inputs = {Signal(64 * 32)};
        for (std::size_t t = 0; t < inputs[0].size(); ++t)
            inputs[0][t] = t % 2 == 0 ? 1.0f : -1.0f;
        const auto outputs = run(engine, inputs, 1, 64);
        const auto expected = halvo::test::referenceConvolution(inputs, {{impulse}}, inputs[0].size());
        const auto deviation = halvo::test::compareDelayed(expected, outputs, 0);
        EXPECT_LE(deviation.maxError, kRelativeTolerance * deviation.peak) << "impulse length " << length;
    }
}

struct OutputCase {
    int inputs, outputs, length, first, block, delay;
};

class ConvolutionEngineOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(ConvolutionEngineOutput, EqualsTheConvolution) {
    const OutputCase& c = GetParam();
    ConvolutionEngine engine;
    ASSERT_EQ(engine.configure(c.inputs, c.outputs, c.length, c.first, c.block, 8192), 0);
    const auto impulses = halvo::test::makeImpulses(c.inputs, c.outputs, std::size_t(c.length), 100);
    loadAll(engine, impulses);
    ASSERT_EQ(engine.start(), 0);
    waitStarted(engine);

    std::vector<Signal> inputs;
    const std::size_t frames = std::size_t(c.length + 3 * engine.getLargestPartition() + 4096) / 256 * 256;
    for (int i = 0; i < c.inputs; ++i)
        inputs.push_back(halvo::test::whiteNoise(frames, 200 + unsigned(i)));
    const auto outputs = run(engine, inputs, c.outputs, c.first);
    const auto expected = halvo::test::referenceConvolution(inputs, impulses, frames);
    const auto deviation = halvo::test::compareDelayed(expected, outputs, std::size_t(c.delay));
    EXPECT_GT(deviation.peak, 0.1);
    EXPECT_LE(deviation.maxError, kRelativeTolerance * deviation.peak);

    // After a clear the engine starts from silence again and gives the same result.
    ASSERT_EQ(engine.stop(), 0);
    waitStopped(engine);
    ASSERT_EQ(engine.clear(), 0);
    ASSERT_EQ(engine.start(), 0);
    waitStarted(engine);
    const auto again = run(engine, inputs, c.outputs, c.first);
    const auto secondDeviation = halvo::test::compareDelayed(expected, again, std::size_t(c.delay));
    EXPECT_LE(secondDeviation.maxError, kRelativeTolerance * secondDeviation.peak);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, ConvolutionEngineOutput,
    testing::Values(OutputCase{1, 1, 1, 64, 64, 0}, OutputCase{1, 1, 100, 64, 64, 0},
                    OutputCase{1, 2, 1000, 64, 64, 0}, OutputCase{2, 2, 20000, 64, 64, 0},
                    OutputCase{2, 1, 40000, 128, 128, 0}, OutputCase{1, 3, 3000, 16, 64, 112},
                    OutputCase{1, 1, 1000, 32, 64, 96}, OutputCase{2, 2, 30000, 32, 64, 96},
                    OutputCase{1, 2, 12000, 64, 128, 192}));

// Segments up to the limit run on the audio thread with a worker's timing: none of them gets a
// worker, and the output is the same convolution, for B = F and B = 2F, with the limit between
// segments, on every segment and in the middle of a run (after a restart).
TEST(ConvolutionEngine, RunsSegmentsUpToTheLimitOnTheAudioThread) {
    const struct {
        OutputCase plan;
        int limit;
    } cases[] = {
        {{2, 2, 20000, 64, 64, 0}, 1024},
        {{1, 1, 3000, 64, 64, 0}, 8192},
        {{2, 2, 30000, 32, 64, 96}, 256},
        {{1, 2, 12000, 64, 128, 192}, 8192},
    };
    for (const auto& [c, limit] : cases) {
        SCOPED_TRACE("impulse " + std::to_string(c.length) + ", F " + std::to_string(c.first) + ", B " +
                     std::to_string(c.block) + ", limit " + std::to_string(limit));
        ConvolutionEngine engine;
        ASSERT_EQ(engine.configure(c.inputs, c.outputs, c.length, c.first, c.block, 8192), 0);
        ASSERT_EQ(engine.setAudioThreadPartitionLimit(limit), 0);
        const auto impulses = halvo::test::makeImpulses(c.inputs, c.outputs, std::size_t(c.length), 300);
        loadAll(engine, impulses);
        ASSERT_EQ(engine.start(), 0);
        waitStarted(engine);
        EXPECT_EQ(engine.setAudioThreadPartitionLimit(0), -1);
        for (int i = 0; i < engine.getSegmentCount(); ++i) {
            const PartitionSegment& segment = engine.getSegment(i);
            const bool onAudioThread = segment.getPartitionSize() <= limit || (i == 0 && c.block == c.first);
            EXPECT_EQ(segment.getWorkerThreadId() == 0, onAudioThread) << "segment " << i;
        }

        std::vector<Signal> inputs;
        const std::size_t frames =
            std::size_t(c.length + 3 * engine.getLargestPartition() + 2048) / 256 * 256;
        for (int i = 0; i < c.inputs; ++i)
            inputs.push_back(halvo::test::whiteNoise(frames, 400 + unsigned(i)));
        const auto expected = halvo::test::referenceConvolution(inputs, impulses, frames);
        for (int round = 0; round < 2; ++round) {
            const auto outputs = run(engine, inputs, c.outputs, c.first);
            const auto deviation = halvo::test::compareDelayed(expected, outputs, std::size_t(c.delay));
            EXPECT_GT(deviation.peak, 0.1);
            EXPECT_LE(deviation.maxError, kRelativeTolerance * deviation.peak) << "round " << round;
            ASSERT_EQ(engine.restart(), 0);
        }
    }
}

TEST(ConvolutionEngine, AudioThreadLimitFollowsTheWorkOfAJob) {
    // Host block 0: not known.
    const struct {
        int inputs, outputs, hostBlock, limit;
    } cases[] = {{1, 1, 0, 2048}, {2, 2, 0, 1024},   {8, 8, 0, 128}, {64, 64, 0, 0}, {1, 1, 64, 256},
                 {2, 2, 96, 256}, {2, 2, 256, 1024}, {8, 8, 16, 64}, {64, 64, 64, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ConvolutionEngine::audioThreadPartitionLimitFor(c.inputs, c.outputs, c.hostBlock), c.limit)
            << c.inputs << " x " << c.outputs << ", host block " << c.hostBlock;
    ConvolutionEngine engine;
    EXPECT_EQ(engine.setAudioThreadPartitionLimit(-1), -2);
    EXPECT_EQ(engine.setAudioThreadPartitionLimit(512), 0);
    EXPECT_EQ(engine.getAudioThreadPartitionLimit(), 512);
}

TEST(ConvolutionEngine, NamesItsWorkers) {
    ConvolutionEngine engine;
    ASSERT_EQ(engine.configure(1, 1, 3000, 64, 64, 8192), 0);
    const Signal impulse = halvo::test::decayingImpulse(3000, 1);
    ASSERT_EQ(engine.loadImpulse(0, 0, impulse.data(), 3000), 0);
    ASSERT_EQ(engine.start(), 0);
    waitStarted(engine);
    std::vector<std::string> names;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name))
                names.push_back(name);
        }
        closedir(tasks);
    }
    for (const char* expected : {"ConvSegment128", "ConvSegment256", "ConvSegment512"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
}

// Whether the kernel thread is gone or already inside its exit (PF_EXITING, set before the thread's
// joiner is woken): either way it runs none of our code any more.
bool threadHasEnded(long id) {
    constexpr unsigned long kExiting = 0x4; // PF_EXITING
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int i = 0; i < 7 && fields >> field; ++i) {
    }
    return (std::stoul(field) & kExiting) != 0;
}

// A module may be unloaded the moment its last engine is freed: by then no worker may be left
// running its last instructions. The engine is stopped as the back end does it (waiting, yielding,
// for every worker to report its end), then freed at once.
TEST(ConvolutionEngine, FreeingTheEngineEndsEveryWorkerThread) {
    const Signal impulse = halvo::test::decayingImpulse(3000, 1);
    for (int round = 0; round < 4; ++round) {
        auto engine = std::make_unique<ConvolutionEngine>();
        ASSERT_EQ(engine->configure(1, 1, 3000, 64, 64, 8192), 0);
        ASSERT_EQ(engine->loadImpulse(0, 0, impulse.data(), 3000), 0);
        ASSERT_EQ(engine->start(), 0);
        waitStarted(*engine);
        std::vector<long> workers;
        for (int i = 0; i < engine->getSegmentCount(); ++i)
            if (const long id = engine->getSegment(i).getWorkerThreadId(); id != 0)
                workers.push_back(id);
        ASSERT_FALSE(workers.empty());
        ASSERT_EQ(engine->stop(), 0);
        waitStopped(*engine);
        engine.reset();
        for (const long id : workers)
            EXPECT_TRUE(threadHasEnded(id)) << "round " << round << ": worker " << id << " still runs";
    }
}

} // namespace

} // namespace convolution_engine_test
