#include "ImpulseAudioProcessorFixture.h"

#include "dsp/CPUConvolver.h"
#include "dsp/SampleBuffer.h"
#include "reverb/EmbeddedDataPack.h"
#include "reverb/PositionChainBuilder.h"
#include "support/AllocationCounter.h"
#include "support/NewestBuildEnded.h"
#include "support/WorkerPolicies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <set>
#include <thread>

namespace halvo::test {
namespace impulse_audio_processor_test {
namespace {

constexpr double kPi = std::numbers::pi;

float noiseAt(int channel, long t) {
    // Cheap deterministic noise in [-0.5, 0.5), different per channel.
    std::uint32_t x =
        static_cast<std::uint32_t>(t) * 2654435761u + static_cast<std::uint32_t>(channel) * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<float>(x & 0xffff) / 65536.0f - 0.5f;
}

class ImpulseAudioProcessorTest : public ImpulseAudioProcessorFixture {
  protected:
    LoadedPack pack{completeWriter(3).write()};
};

TEST_F(ImpulseAudioProcessorTest, SameConfigurationTwiceKeepsTheChain) {
    ImpulseAudioProcessor engine(pack.pack);
    EngineDriver driver(engine, 2, 2, 512);
    ASSERT_TRUE(start(engine, driver, stereo(44100.0, 512), stereoDescription(0)));
    const auto* chain = engine.getFadedProcessor()->getCurrent();
    EXPECT_FALSE(engine.setup(stereo(44100.0, 512), loader, deleter));
    EXPECT_EQ(engine.getFadedProcessor()->getCurrent(), chain);
    EXPECT_TRUE(engine.setup(stereo(48000.0, 512), loader, deleter));
    EXPECT_EQ(engine.getFadedProcessor()->getCurrent(), nullptr);
}

TEST_F(ImpulseAudioProcessorTest, RefusedConfigurationsAreRememberedAndStopTheOldChain) {
    ImpulseAudioProcessor engine(pack.pack);
    ASSERT_TRUE(engine.setup(stereo(44100.0, 512), loader, deleter));
    EXPECT_FALSE(engine.setup(stereo(0.0, 512), loader, deleter));
    EXPECT_EQ(engine.getFadedProcessor(), nullptr);
    EXPECT_FALSE(engine.setup(stereo(0.0, 512), loader, deleter));
    EXPECT_FALSE(
        engine.setup({(1ull << 17) - 1, Toolkit::SpeakerLayout::Stereo, 512, 44100.0}, loader, deleter))
        << "more inputs than the engine carries";
    EXPECT_TRUE(engine.setup(stereo(44100.0, 512), loader, deleter));
}

// Freeing a played chain takes long (its workers joined, its buffers unmapped): the engine's
// release leaves it to the deleter. With the deleter held, the engine goes while its chain's
// blocks stay in use; once the deleter runs, they are given back.
TEST_F(ImpulseAudioProcessorTest, ReleaseLeavesThePlayedChainToTheDeleter) {
    const std::size_t before = dsp::SampleBuffer::getMappedBytes();
    std::atomic<bool> held{false};
    std::atomic<bool> letGo{false};
    std::size_t playing = 0;
    {
        ImpulseAudioProcessor engine(pack.pack);
        EngineDriver driver(engine, 2, 2, 512);
        ASSERT_TRUE(start(engine, driver, stereo(48000.0, 512), stereoDescription(0)));
        ASSERT_TRUE(deleter.enqueue(RealtimeThreadPool::Task([&held, &letGo] {
            held = true;
            pollUntil([&letGo] { return letGo.load(); });
        })));
        deleter.signal();
        ASSERT_TRUE(pollUntil([&held] { return held.load(); }));
        playing = dsp::SampleBuffer::getMappedBytes();
        ASSERT_GT(playing, before) << "the chain maps no blocks";
    }
    EXPECT_EQ(dsp::SampleBuffer::getMappedBytes(), playing) << "the chain was freed by the release";
    letGo = true;
    std::atomic<bool> drained{false};
    ASSERT_TRUE(deleter.enqueue(RealtimeThreadPool::Task([&drained] { drained = true; })));
    deleter.signal();
    ASSERT_TRUE(pollUntil([&drained] { return drained.load(); }));
    EXPECT_LT(dsp::SampleBuffer::getMappedBytes(), playing);
}

TEST_F(ImpulseAudioProcessorTest, NothingHappensBeforeSetup) {
    ImpulseAudioProcessor engine(pack.pack);
    engine.setNewData(stereoDescription(0));
    std::vector<float> in(256, 0.25f), out(256, 7.0f);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    engine.process(inputs, outputs, 256);
    EXPECT_EQ(out[0], 7.0f);
    ASSERT_TRUE(engine.setup(stereo(44100.0, 256), loader, deleter));
    EngineDriver driver(engine, 2, 2, 256);
    driver.silence(44100);
    EXPECT_EQ(engine.getFadedProcessor()->getCurrent(), nullptr) << "the early description was dropped";
}

struct PanCase {
    float width, centre, balance;
    // out = a * inLeft + b * inRight for the left output, c * inLeft + d * inRight for the right.
    float a, b, c, d;
};

class EnginePanTest : public ImpulseAudioProcessorFixture, public ::testing::WithParamInterface<PanCase> {
  protected:
    LoadedPack pack{completeWriter().write()};
};

// Dry only: the engine's pan and balance, delayed by the convolution's latency of 64 samples.
TEST_P(EnginePanTest, DryPathIsThePannedInputDelayedBy64Samples) {
    const PanCase c = GetParam();
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        ImpulseAudioProcessor engine(pack.pack);
        ASSERT_TRUE(engine.setup(stereo(rate, 300), loader, deleter));
        engine.setSourceWidth(c.width);
        engine.setSourceCenter(c.centre);
        engine.setDryBalance(c.balance);
        engine.setNewData(stereoDescription(0));
        EngineDriver driver(engine, 2, 2, 300);
        ASSERT_TRUE(settle(engine, driver));
        driver.silence(static_cast<int>(rate * 0.2)); // every smoother at rest
        const long start = driver.now();
        std::vector<std::vector<float>> out;
        driver.run(3000, noiseAt, &out);
        for (int j = 64; j < 3000; ++j) {
            const long t = start + j - 64;
            const float l = noiseAt(0, t), r = noiseAt(1, t);
            // Tolerance: a few float roundings of the gains.
            ASSERT_NEAR(out[0][std::size_t(j)], c.a * l + c.b * r, 2e-6f) << j;
            ASSERT_NEAR(out[1][std::size_t(j)], c.c * l + c.d * r, 2e-6f) << j;
        }
    }
}

const float kHalfPower = static_cast<float>(std::cos(kPi / 4)) * 0.99999994f;
INSTANTIATE_TEST_SUITE_P(
    Cases, EnginePanTest,
    ::testing::Values(PanCase{1.0f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f},
                      PanCase{1.0f, 0.2f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f}, // centre clamped
                      PanCase{0.0f, 0.5f, 0.5f, kHalfPower, kHalfPower, kHalfPower, kHalfPower},
                      PanCase{1.0f, 0.5f, 0.0f, 1.4142135f, 0.0f, 0.0f, 0.0f},
                      PanCase{1.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 1.4142135f}));

struct DecayCase {
    double rate;
    double stretch;
    double reverbTime;
};

class EngineDecayTest : public ImpulseAudioProcessorFixture,
                        public ::testing::WithParamInterface<DecayCase> {};

// An impulse through the whole engine on the carried hall: the wet tail starts after the 64
// samples of latency and decays with the chosen reverb time (1.8 s times the stretch) at every
// host rate.
TEST_P(EngineDecayTest, WetTailDecaysWithTheReverbTime) {
    const DecayCase c = GetParam();
    const auto bytes = tarrow::data::embeddedDataPack();
    auto hall = std::make_shared<const tarrow::data::QPackData>(bytes.data(), bytes.size());
    ImpulseAudioProcessor engine(hall);
    engine.setDryWet(1.0f);
    EngineDriver driver(engine, 2, 2, 1024);
    ASSERT_TRUE(start(engine, driver, stereo(c.rate, 1024), stereoDescription(18, c.stretch)));
    driver.silence(static_cast<int>(c.rate * 0.1));

    const long start = driver.now();
    std::vector<std::vector<float>> out;
    driver.run(
        static_cast<int>(c.rate * (2.6 * std::max(c.stretch, 1.0) + 0.2)),
        [start](int channel, long t) { return t == start && channel == 0 ? 1.0f : 0.0f; }, &out);
    // Before the latency only the FFT's rounding floor.
    for (int j = 0; j < 64; ++j)
        ASSERT_LT(std::fabs(out[0][std::size_t(j)]), 1e-6f) << j;
    std::vector<float> tail(out[0].begin() + 64, out[0].end());
    for (float sample : tail)
        ASSERT_TRUE(std::isfinite(sample));
    const auto measured = midBandReverbTime(tail, c.rate);
    ASSERT_TRUE(measured.has_value());
    // The hall's own mid band measures 1.8 s within a few percent; tolerance 10%.
    EXPECT_NEAR(*measured, c.reverbTime, 0.1 * c.reverbTime);
}

INSTANTIATE_TEST_SUITE_P(Rates, EngineDecayTest,
                         ::testing::Values(DecayCase{44100.0, 1.0, 1.8}, DecayCase{48000.0, 1.0, 1.8},
                                           DecayCase{96000.0, 1.0, 1.8}, DecayCase{48000.0, 2.0, 3.6},
                                           DecayCase{44100.0, 0.5, 0.9}, DecayCase{48000.0, 0.5, 0.9},
                                           DecayCase{96000.0, 0.5, 0.9}));

// A new description: the running chain fades out over 50 ms, the new one in over 50 ms, without a
// step anywhere.
TEST_F(ImpulseAudioProcessorTest, NewDescriptionFadesWithoutAClick) {
    constexpr double rate = 48000.0;
    ImpulseAudioProcessor engine(pack.pack);
    ASSERT_TRUE(engine.setup(stereo(rate, 256), loader, deleter));
    engine.setDryWet(0.3f);
    engine.setNewData(stereoDescription(0));
    EngineDriver driver(engine, 2, 2, 256);
    const auto sine = [](int, long t) {
        return 0.5f * static_cast<float>(std::sin(2 * kPi * 440.0 * t / rate));
    };
    ASSERT_TRUE(pollUntil([&] {
        driver.run(256, sine);
        return engine.getFadedProcessor()->getCurrent() != nullptr;
    }));
    driver.run(static_cast<int>(rate * 0.2), sine);
    const auto* first = engine.getFadedProcessor()->getCurrent();

    engine.setNewData(stereoDescription(1));
    std::vector<std::vector<float>> out;
    ASSERT_TRUE(pollUntil([&] {
        driver.run(256, sine, &out);
        return engine.getFadedProcessor()->getCurrent() != first &&
               engine.getFadedProcessor()->isSettled();
    }));
    // The sine's own largest step is 0.5 x 2 pi 440 / 48000 = 0.029; the reverb adds a little.
    float largestStep = 0.0f;
    for (std::size_t j = 1; j < out[0].size(); ++j)
        largestStep = std::max(largestStep, std::fabs(out[0][j] - out[0][j - 1]));
    EXPECT_LT(largestStep, 0.05f);
}

TEST_F(ImpulseAudioProcessorTest, QuickDescriptionsDeliverOnlyTheLast) {
    ImpulseAudioProcessor engine(pack.pack);
    EngineDriver driver(engine, 2, 2, 512);
    ASSERT_TRUE(start(engine, driver, stereo(44100.0, 512), stereoDescription(0)));
    std::set<const PositionProcessorChain*> played{engine.getFadedProcessor()->getCurrent()};
    engine.setNewData(stereoDescription(1));
    engine.setNewData(stereoDescription(2));
    engine.setNewData(stereoDescription(0));
    const auto& feeder = engine.getFadedProcessor()->getFeeder();
    ASSERT_TRUE(pollUntil([&] {
        driver.silence(512);
        played.insert(engine.getFadedProcessor()->getCurrent());
        return feeder.getTakenGeneration() == feeder.getRequestedGeneration() &&
               engine.getFadedProcessor()->getNext() == nullptr;
    }));
    EXPECT_EQ(played.size(), 2u);
}

// Lets the first build begin and holds the ones after it until released.
struct HeldAfterTheFirstBuild final : tarrow::audioprocessor::BuildObserver {
    void beginning() override {
        if (++begun == 1)
            return;
        while (holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<int> begun{0};
    std::atomic<bool> holding{true};
};

// A build that runs out of memory on the loader thread leaves the chain that plays in place, whole:
// it goes on following the shelves and gain (it is not told that a successor is coming), and the
// engine reports the failed build. The loader has one worker, whose next allocation is made to fail.
// The build is then tried again (held here until the chain in place has been heard), and its chain
// takes over.
TEST_F(ImpulseAudioProcessorTest, ABuildThatRunsOutOfMemoryLeavesThePlayingChainInPlace) {
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "this tree keeps its own allocator";
    ThreadPool<PositionProcessorChain*> oneWorker{3, 1, "impulseLoader"};
    ImpulseAudioProcessor engine(pack.pack);
    EngineDriver driver(engine, 2, 2, 512);
    ASSERT_TRUE(engine.setup(stereo(44100.0, 512), oneWorker, deleter));
    engine.setNewData(stereoDescription(0));
    ASSERT_TRUE(settle(engine, driver));
    PositionProcessorChain* playing = engine.getFadedProcessor()->getCurrent();
    EXPECT_FALSE(engine.hasFailedBuild());
    // As long as the engine: a held build reports to it until the engine has gone.
    static HeldAfterTheFirstBuild held;
    held.begun = 0;
    held.holding = true;
    engine.observeBuilds(&held);

    oneWorker
        .enqueue([](const std::atomic<bool>&) -> PositionProcessorChain* {
            AllocationCounter::failOperatorNew(1);
            return nullptr;
        })
        .wait();
    engine.setNewData(stereoDescription(1));
    ASSERT_TRUE(pollUntil([&] {
        driver.silence(64);
        return engine.hasFailedBuild();
    }));
    std::vector<std::vector<float>> heard;
    driver.run(4096, noiseAt, &heard);
    EXPECT_EQ(engine.getFadedProcessor()->getCurrent(), playing);
    EXPECT_EQ(engine.getFadedProcessor()->getNext(), nullptr);
    EXPECT_FALSE(playing->outgoing.load());
    double energy = 0.0;
    for (const float sample : heard[0])
        energy += static_cast<double>(sample) * sample;
    EXPECT_GT(energy, 0.0) << "the chain that plays went silent";

    held.holding = false;
    EXPECT_TRUE(pollUntil([&] {
        driver.silence(64);
        return engine.getFadedProcessor()->getCurrent() != playing;
    })) << "the build was never tried again";
}

TEST_F(ImpulseAudioProcessorTest, OfflineSwitchPlaysThePendingChainAtOnce) {
    ImpulseAudioProcessor engine(pack.pack);
    EngineDriver driver(engine, 2, 2, 512);
    ASSERT_TRUE(start(engine, driver, stereo(44100.0, 512), stereoDescription(0)));
    const auto* first = engine.getFadedProcessor()->getCurrent();
    engine.setNewData(stereoDescription(1));
    engine.setOffline(true);
    EXPECT_NE(engine.getFadedProcessor()->getCurrent(), first);
    EXPECT_EQ(engine.getFadedProcessor()->getNext(), nullptr);
    EXPECT_TRUE(engine.getFadedProcessor()->isSettled());
    engine.setOffline(true); // no change, nothing to do
}

TEST_F(ImpulseAudioProcessorTest, AudioThreadNeitherAllocatesNorFreesAcrossASwap) {
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    ImpulseAudioProcessor engine(pack.pack);
    engine.setDryWet(0.5f);
    EngineDriver driver(engine, 2, 2, 512);
    ASSERT_TRUE(start(engine, driver, stereo(48000.0, 512), stereoDescription(0)));
    for (int position : {1, 2}) {
        const auto* before = engine.getFadedProcessor()->getCurrent();
        engine.setNewData(stereoDescription(position));
        AllocationCounter counter;
        const bool swapped = pollUntil([&] {
            driver.run(512, noiseAt);
            return engine.getFadedProcessor()->getCurrent() != before &&
                   engine.getFadedProcessor()->isSettled();
        });
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_EQ(counter.deallocations(), 0u);
        ASSERT_TRUE(swapped);
    }
}

struct HostCase {
    double rate;
    std::uint32_t maxBlock;
};

class EngineHostTest : public ImpulseAudioProcessorFixture, public ::testing::WithParamInterface<HostCase> {
  protected:
    LoadedPack pack{completeWriter().write()};
};

// Every host rate and block size gives finite, bounded output, with blocks of any length up to the
// engine's longest (a host's longer blocks are cut before they reach it); a block longer than that
// plays silence rather than running past the engine's buffers.
TEST_P(EngineHostTest, OutputStaysFinite) {
    const HostCase c = GetParam();
    ImpulseAudioProcessor engine(pack.pack);
    ASSERT_TRUE(engine.setup(stereo(c.rate, c.maxBlock), loader, deleter));
    const std::uint32_t longest = engine.getChainBlockSize();
    EXPECT_EQ(longest, std::min(c.maxBlock, ImpulseAudioProcessor::kMaxChainBlock));
    engine.setDryWet(0.5f);
    engine.setNewData(stereoDescription(0, 1.3));
    EngineDriver driver(engine, 2, 2, static_cast<int>(longest));
    ASSERT_TRUE(settle(engine, driver));
    std::vector<std::vector<float>> out;
    std::mt19937 sizes(7);
    for (int k = 0; k < 12; ++k)
        driver.run(1 + static_cast<int>(sizes() % longest), noiseAt, &out);
    driver.run(static_cast<int>(std::max<std::uint32_t>(longest, 2048)), noiseAt, &out);
    for (const auto& channel : out)
        for (float sample : channel)
            ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) < 10.0f);
    EXPECT_GT(std::fabs(out[0].back()) + std::fabs(out[1].back()), 0.0f);

    EngineDriver tooLong(engine, 2, 2, static_cast<int>(longest) + 1);
    std::vector<std::vector<float>> overlong;
    tooLong.run(static_cast<int>(longest) + 1, noiseAt, &overlong);
    for (const auto& channel : overlong)
        for (float sample : channel)
            ASSERT_EQ(sample, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Hosts, EngineHostTest,
                         ::testing::Values(HostCase{22050.0, 1}, HostCase{22050.0, 64},
                                           HostCase{44100.0, 511}, HostCase{48000.0, 16384},
                                           HostCase{88200.0, 4096}, HostCase{96000.0, 8192},
                                           HostCase{176400.0, 256}, HostCase{192000.0, 16384}));

// A rate change builds for the new rate: the old chain is gone, the new one starts from silence.
// What the follower asks before it hands over the next value of a ramp: while the engine plays, the
// newest chain is pending until it is heard (its crossfade has begun), not merely built, so that
// no chain is superseded unheard; while the engine stands still, built is enough.
TEST_F(ImpulseAudioProcessorTest, TheNewestChainIsPendingUntilItIsHeard) {
    ImpulseAudioProcessor engine(pack.pack);
    EngineDriver driver(engine, 2, 2, 512);
    ASSERT_TRUE(start(engine, driver, stereo(44100.0, 512), stereoDescription(0)));
    driver.silence(512);
    EXPECT_FALSE(engine.newestChainPending()) << "the first chain plays";
    driver.silence(512);
    engine.setNewData(stereoDescription(1));
    const auto& feeder = engine.getFadedProcessor()->getFeeder();
    ASSERT_TRUE(pollUntil([&] { return halvo::test::newestBuildEnded(feeder); }));
    EXPECT_TRUE(engine.newestChainPending()) << "built while the engine plays, not heard yet";
    driver.silence(512);
    EXPECT_GE(engine.getFadedProcessor()->getFadePosition(), 0) << "warm at once: its crossfade began";
    EXPECT_FALSE(engine.newestChainPending()) << "heard";

    engine.setNewData(stereoDescription(0));
    ASSERT_TRUE(pollUntil([&] { return halvo::test::newestBuildEnded(feeder); }));
    EXPECT_FALSE(engine.newestChainPending()) << "standing still since the last question: built is enough";
}

TEST_F(ImpulseAudioProcessorTest, RateChangeRebuildsWithoutAStaleChain) {
    ImpulseAudioProcessor engine(pack.pack);
    EngineDriver driver(engine, 2, 2, 512);
    ASSERT_TRUE(start(engine, driver, stereo(48000.0, 512), stereoDescription(0)));
    const auto sine = [](int, long t) {
        return 0.5f * static_cast<float>(std::sin(2 * kPi * 100.0 * t / 96000.0));
    };
    driver.run(4800, sine);

    ASSERT_TRUE(engine.setup(stereo(96000.0, 512), loader, deleter));
    engine.setNewData(stereoDescription(0));
    std::vector<std::vector<float>> out;
    ASSERT_TRUE(pollUntil([&] {
        driver.run(512, sine, &out);
        return engine.getFadedProcessor()->getCurrent() != nullptr;
    }));
    EXPECT_EQ(engine.getFadedProcessor()->getCurrent()->sampleRate, 96000.0f);
    // Silent until the chain arrives, then a ramp up from silence. The dry gain starts its ramp with
    // the chain while the dry line still holds 64 samples of silence, so the signal enters at
    // 1 - e^(-65 / 960) = 0.065 of its level: a step of at most 0.033 on this 0.5 sine.
    for (std::size_t j = 1; j < out[0].size(); ++j)
        ASSERT_LT(std::fabs(out[0][j] - out[0][j - 1]), 0.04f) << j;
}

TEST_F(ImpulseAudioProcessorTest, ARestartRampsUpFromSilence) {
    ImpulseAudioProcessor engine(pack.pack);
    EngineDriver driver(engine, 2, 2, 256);
    ASSERT_TRUE(start(engine, driver, stereo(44100.0, 256), stereoDescription(0)));
    const auto constant = [](int, long) { return 0.5f; };
    driver.run(44100, constant);
    EXPECT_NEAR(driver.lastBlock()[0][255], 0.5f, 1e-5f);
    engine.restart();
    std::vector<std::vector<float>> out;
    driver.run(256, constant, &out);
    // The dry line was cleared: 64 samples of silence, then a 10 ms ramp.
    EXPECT_EQ(out[0][0], 0.0f);
    EXPECT_EQ(out[0][63], 0.0f);
    EXPECT_LT(out[0][64], 0.08f); // 0.5 x (1 - e^(-65 / 441))
    EXPECT_GT(out[0][255], out[0][100]);
}

TEST_F(ImpulseAudioProcessorTest, InputsWithoutLeftAndRightGiveSilence) {
    ImpulseAudioProcessor engine(pack.pack);
    ASSERT_TRUE(
        engine.setup({Toolkit::Speaker::C, Toolkit::SpeakerLayout::Stereo, 256, 44100.0}, loader, deleter));
    std::vector<float> in(256, 0.5f), left(256, 7.0f), right(256, 7.0f);
    float* inputs[1] = {in.data()};
    float* outputs[2] = {left.data(), right.data()};
    engine.process(inputs, outputs, 256);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(right[255], 0.0f);
}

// The workers of the chain that plays, read from the kernel.
std::vector<WorkerPolicy> playingWorkers(const ImpulseAudioProcessor& engine) {
    const PositionProcessorChain* chain = engine.getFadedProcessor()->getCurrent();
    if (chain == nullptr || !chain->convolver)
        return {};
    const auto* backEnd = dynamic_cast<const dsp::CPUConvolver*>(chain->convolver->getPrimary());
    if (backEnd == nullptr || backEnd->getEngine() == nullptr)
        return {};
    return workerPolicies(*backEnd->getEngine());
}

// Chains are built on loader threads, yet their convolution workers run just below the thread that
// plays the engine when that thread is real-time: a chain built under a normal audio thread after its
// next jobs, the next chain as it comes in. A normal audio thread takes them back to the normal policy.
TEST_F(ImpulseAudioProcessorTest, ConvolutionWorkersRunJustBelowTheAudioThread) {
    constexpr int kAudioPriority = 60;
    // Clicks long enough for a worker: the audio thread runs a stereo pair's segments up to 1024.
    const LoadedPack longPack{completeWriter(3, 6000).write()};
    ImpulseAudioProcessor engine(longPack.pack);
    EngineDriver driver(engine, 2, 2, 512);
    ASSERT_TRUE(engine.setup(stereo(48000.0, 512), loader, deleter));
    engine.setNewData(stereoDescription(0));
    // Plays on a thread of this priority (0: the normal policy) until the new description plays and
    // its chain's workers run as expected. False in `permitted` when the process may not.
    const auto play = [&](int priority, const PositionProcessorChain* previous, bool& permitted) {
        bool followed = false;
        permitted = true;
        std::thread([&] {
            if (priority > 0) {
                sched_param parameters{};
                parameters.sched_priority = priority;
                permitted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
                if (!permitted)
                    return;
            }
            followed = pollUntil([&] {
                           driver.silence(512);
                           return engine.getFadedProcessor()->getCurrent() != previous;
                       }) &&
                       settle(engine, driver) && pollUntil([&] {
                           driver.silence(512);
                           return workersRunBelow(playingWorkers(engine), priority);
                       });
        }).join();
        return followed;
    };
    bool permitted = true;
    ASSERT_TRUE(play(0, nullptr, permitted)) << "a normal audio thread";
    const PositionProcessorChain* first = engine.getFadedProcessor()->getCurrent();
    // The same chain, its workers started under the normal policy.
    const PositionProcessorChain* none = nullptr;
    const bool raised = play(kAudioPriority, none, permitted);
    if (!permitted)
        GTEST_SKIP() << "no real-time scheduling for this process";
    EXPECT_TRUE(raised) << "a chain built under a normal audio thread";
    EXPECT_EQ(engine.getFadedProcessor()->getCurrent(), first);

    engine.setNewData(stereoDescription(1));
    EXPECT_TRUE(play(kAudioPriority, first, permitted)) << "the next chain";

    const PositionProcessorChain* second = engine.getFadedProcessor()->getCurrent();
    engine.setNewData(stereoDescription(0));
    EXPECT_TRUE(play(0, second, permitted)) << "a normal audio thread again";
}

TEST_F(ImpulseAudioProcessorTest, LatencyIs64Samples) {
    EXPECT_EQ(ImpulseAudioProcessor::getLatency(), 64.0);
}

} // namespace
} // namespace impulse_audio_processor_test
} // namespace halvo::test
