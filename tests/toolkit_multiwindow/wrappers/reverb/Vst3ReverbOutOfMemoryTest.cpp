// A failed allocation in a host's configuration and activation calls, as a host meets it: every
// allocation of the calling thread in the call fails in turn (the others run as they would). A
// call that could not do its work answers an error and leaves the plug-in whole (its channel
// records match its configuration, and it plays); one that answers success has done all of it.
// The same for the engine's mapped sample blocks, for a chain build on its loader thread, and over
// an instance's whole life, with no new-handler installed (a host installs none).

#include "Vst3HostedReverb.h"

#include "ReverbScenarioSupport.h"
#include "dsp/SampleBuffer.h"
#include "platform/vst3/SpeakerArrangement.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/InitPresetStore.h"
#include "reverb/Plugin.h"
#include "reverb/PositionChainBuilder.h"
#include "support/AllocationCounter.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vst3_reverb_out_of_memory_test {

using namespace halvo::test;
using namespace halvo::test::vst3;
using namespace halvo::test::reverb_scenario;
using halvo::dsp::SampleBuffer;
using halvo::tarrow::audioprocessor::BuildObserver;
using halvo::tarrow::audioprocessor::ImpulseAudioProcessor;
using Steinberg::Vst::Speakers::kMono;
using Steinberg::Vst::Speakers::kStereo;

constexpr std::size_t kCountAll = std::numeric_limits<std::size_t>::max();

// What fails: an operator new, or a mapped sample block of the engine.
enum class Failing { Allocation, MappedBlock };

// The first chain build of an engine that begins after it is made fails on its loader thread, as
// the heap or the system would fail it: that thread's first allocation, or the first mapped block
// asked for from then on. Builds begin only once the test lets them, so that the failure falls in
// the build and not in the host call that queued it.
class FailingFirstBuild final : public BuildObserver {
  public:
    FailingFirstBuild(ImpulseAudioProcessor& engine, Failing what) : engine(engine), failing(what) {
        engine.observeBuilds(this);
    }
    ~FailingFirstBuild() override {
        open = true;
        engine.observeBuilds(nullptr);
        SampleBuffer::failMappedBlock(0);
    }
    FailingFirstBuild(const FailingFirstBuild&) = delete;
    FailingFirstBuild& operator=(const FailingFirstBuild&) = delete;

    void letBuildsBegin() { open = true; }
    // Whether the first build's failure happened, as seen by the attempt that followed it.
    bool failedAndBuiltAgain() const { return failed; }

    void beginning() override {
        while (!open)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int build = ++builds;
        if (build == 1) {
            if (failing == Failing::Allocation)
                AllocationCounter::failOperatorNew(1);
            else
                SampleBuffer::failMappedBlock(1);
        } else if (build == 2) {
            // The attempt after the first runs on the same loader thread.
            failed = failing == Failing::Allocation ? AllocationCounter::operatorNewFailed()
                                                    : SampleBuffer::failMappedBlock(0) == 0;
            AllocationCounter::failOperatorNew(0);
        }
    }

  private:
    ImpulseAudioProcessor& engine;
    const Failing failing;
    std::atomic<int> builds{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> open{false};
};

// The largest magnitude from `from` on, over every channel.
float peakFrom(const Planar& output, std::size_t from) {
    float peak = 0.0f;
    for (const auto& channel : output)
        for (std::size_t i = from; i < channel.size(); ++i)
            peak = std::max(peak, std::fabs(channel[i]));
    return peak;
}

// A unit impulse at the first frame of a few blocks: the response an offline activation plays.
Planar shortImpulse() {
    Planar input(2, std::vector<float>(kResponseBlock * 3, 0.0f));
    for (auto& channel : input)
        channel[0] = 1.0f;
    return input;
}

class Vst3ReverbOutOfMemoryTest : public ReverbScenarioTest {
  protected:
    void SetUp() override {
        ReverbScenarioTest::SetUp();
        if (!AllocationCounter::kCounting)
            GTEST_SKIP() << "the failing operator new is not available in this tree";
        // The failing operator new throws as an exhausted heap does without a handler.
        ASSERT_EQ(std::get_new_handler(), nullptr);
    }
    void TearDown() override { AllocationCounter::failOperatorNew(0); }

    // The n-th allocation of the calling thread fails in call; true when it did.
    template <typename Call> static bool failingAt(std::size_t n, Call&& call) {
        AllocationCounter::failOperatorNew(n);
        call();
        const bool failed = AllocationCounter::operatorNewFailed();
        AllocationCounter::failOperatorNew(0);
        return failed;
    }

    static tresult arrange(HostedEffect& host, SpeakerArrangement input, SpeakerArrangement output) {
        return host.effect->setBusArrangements(&input, 1, &output, 1);
    }

    // The channel records follow the configuration the plug-in reports, and a block plays.
    static void expectWholeAndPlaying(HostedEffect& host) {
        std::uint64_t inMask = 0;
        std::uint64_t outMask = 0;
        host.plugin().getChannelConfig3D(&inMask, &outMask, nullptr);
        auto& plugin = reverb(host.plugin());
        EXPECT_EQ(plugin.getInputChannels().size(), static_cast<std::size_t>(std::popcount(inMask)));
        EXPECT_EQ(plugin.getOutputChannels().size(), static_cast<std::size_t>(std::popcount(outMask)));
        for (const auto& channel : plugin.getInputChannels())
            ASSERT_NE(channel, nullptr);
        for (const auto& channel : plugin.getOutputChannels())
            ASSERT_NE(channel, nullptr);
        host.activate(kResponseBlock, kResponseRate, kRealtime);
        EXPECT_TRUE(host.plugin().isStarted());
        std::vector<float> left(kResponseBlock, 0.5f);
        std::vector<float> right(kResponseBlock, 0.5f);
        std::vector<float> outLeft(kResponseBlock);
        std::vector<float> outRight(kResponseBlock);
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        host.processBlock(in, out, kResponseBlock, kRealtime);
        for (const float* channel : out)
            for (int i = 0; i < kResponseBlock; ++i)
                ASSERT_TRUE(std::isfinite(channel[i]));
        host.setActive(false);
    }

    // An instance that answered every call: activated offline, it must play its reverb, never
    // silence (its own output past the direct sound is not exactly zero).
    static bool playsReverb(HostedEffect& host) {
        ProcessSetup setup{kOffline, kSample32, kResponseBlock, kResponseRate};
        if (host.effect->setupProcessing(setup) != kResultOk || host.effect->setActive(1) != kResultOk)
            return false;
        const Planar response = host.play(shortImpulse(), kResponseBlock, kOffline);
        host.effect->setActive(0);
        return peakFrom(response, kFitFrom) > 0.0f;
    }

    // An instance that answered every call: activated, it describes a chain of its preset's
    // position to the engine, never the empty one of an instance without a preset.
    static bool describesAChain(HostedEffect& host) {
        ProcessSetup setup{kRealtime, kSample32, kResponseBlock, kResponseRate};
        if (host.effect->setupProcessing(setup) != kResultOk || host.effect->setActive(1) != kResultOk)
            return false;
        const auto& sent = reverb(host.plugin()).getImpulseAudioViewModel().getLastSent();
        const bool described = sent.has_value() && !sent->channels.empty();
        host.effect->setActive(0);
        return described;
    }
};

// From a mono input to a stereo one the input records grow: an allocation that fails there once
// left a null record that the next activation called through.
TEST_F(Vst3ReverbOutOfMemoryTest, AFailedChannelAllocationKeepsTheArrangementAsItWas) {
    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    ASSERT_EQ(arrange(host, kMono, kStereo), kResultOk);
    int refused = 0;
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        tresult answer = kResultOk;
        const bool failed = failingAt(n, [&] { answer = arrange(host, kStereo, kStereo); });
        std::uint64_t inMask = 0;
        host.plugin().getChannelConfig3D(&inMask, nullptr, nullptr);
        if (!failed) {
            EXPECT_EQ(answer, kResultOk);
            EXPECT_EQ(inMask, Toolkit::SpeakerLayout::Stereo);
            break;
        }
        refused += answer != kResultOk;
        EXPECT_EQ(inMask,
                  answer == kResultOk ? Toolkit::SpeakerLayout::Stereo : Toolkit::SpeakerLayout::Mono);
        expectWholeAndPlaying(host);
        if (answer == kResultOk) {
            ASSERT_EQ(arrange(host, kMono, kStereo), kResultOk);
        }
    }
    EXPECT_GT(refused, 0);
    expectWholeAndPlaying(host);
}

// An activation whose start could not describe the chain (a copy of the position's matrices that
// found no memory, say) answers an error and leaves the plug-in stopped; it never answers success
// with no description sent, which would play silence as the sound. Every allocation of the start
// fails in turn: each activation is a new configuration (another block size), so that the engine
// is set up and described again every time.
TEST_F(Vst3ReverbOutOfMemoryTest, AnActivationThatRunsOutOfMemorySaysSo) {
    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    auto& viewModel = reverb(host.plugin()).getImpulseAudioViewModel();
    int refused = 0;
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        const int32 block = n % 2 == 0 ? kResponseBlock : kResponseBlock / 2;
        ProcessSetup setup{kRealtime, kSample32, block, kResponseRate};
        ASSERT_EQ(host.effect->setupProcessing(setup), kResultOk);
        tresult answer = kResultOk;
        const bool failed = failingAt(n, [&] { answer = host.effect->setActive(1); });
        if (!failed) {
            EXPECT_EQ(answer, kResultOk);
            EXPECT_TRUE(viewModel.getLastSent().has_value());
            break;
        }
        if (answer == kResultOk) {
            EXPECT_TRUE(host.plugin().isStarted());
            ASSERT_TRUE(viewModel.getLastSent().has_value());
            EXPECT_FALSE(viewModel.getLastSent()->channels.empty());
        } else {
            ++refused;
            EXPECT_EQ(answer, kOutOfMemory);
            EXPECT_FALSE(host.plugin().isStarted());
        }
        EXPECT_EQ(host.effect->setActive(0), kResultOk);
    }
    EXPECT_GT(refused, 0);
}

// Each activation sets the engine up again, and the engine's sample blocks come from the same
// heap: one that could not get its memory is out of memory, never an activation that answers
// success and plays silence. Every allocation of the activation fails in turn.
TEST_F(Vst3ReverbOutOfMemoryTest, AnActivationAnsweredOkPlaysItsReverb) {
    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    int refused = 0;
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        const int32 block = n % 2 == 0 ? kResponseBlock : kResponseBlock / 2;
        ProcessSetup setup{kOffline, kSample32, block, kResponseRate};
        ASSERT_EQ(host.effect->setupProcessing(setup), kResultOk);
        tresult answer = kResultOk;
        const bool failed = failingAt(n, [&] { answer = host.effect->setActive(1); });
        EXPECT_EQ(host.effect->setActive(0), kResultOk);
        if (!failed)
            break;
        if (answer != kResultOk) {
            ++refused;
            EXPECT_EQ(answer, kOutOfMemory);
            continue;
        }
        EXPECT_TRUE(playsReverb(host));
    }
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(playsReverb(host));
}

// The init preset is read once for the module, while the first instance initialises: a read that
// runs out of memory refuses that initialisation (or is got past), and is never kept as "no
// preset" for the instances that follow. A sampled grid over the initialisation's allocations.
TEST_F(Vst3ReverbOutOfMemoryTest, AnInitialisationOutOfMemoryLeavesNoSilentInstance) {
    std::size_t total = 0;
    {
        halvo::tarrow::InitPresetStore::forgetLoadedTrees();
        const AllocationCounter counter;
        const HostedEffect whole;
        ASSERT_TRUE(whole.initialised);
        total = counter.operatorNewAllocations();
    }
    constexpr std::size_t kPoints = 3;
    int refused = 0;
    for (std::size_t point = 0; point < kPoints; ++point) {
        const std::size_t n = 1 + total * (2 * point + 1) / (2 * kPoints);
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << total);
        halvo::tarrow::InitPresetStore::forgetLoadedTrees();
        {
            std::optional<HostedEffect> failing;
            ASSERT_TRUE(failingAt(n, [&] { failing.emplace(); }));
            if (failing->initialised)
                EXPECT_TRUE(describesAChain(*failing));
            else
                ++refused;
        }
        HostedEffect next;
        ASSERT_TRUE(next.initialised);
        EXPECT_TRUE(describesAChain(next));
    }
    EXPECT_GT(refused, 0);
}

// A chain build that runs out of memory on its loader thread (the heap, or a mapped sample block)
// must not leave an instance that answered every call and plays silence: the chain is built again,
// and the offline pass, which waits for it, plays what the instance played before the failure
// (within 1e-5: the same chain, cut into other host blocks). Each activation is a new set-up (a
// new block size), so that it builds a chain.
TEST_F(Vst3ReverbOutOfMemoryTest, AChainBuildThatRunsOutOfMemoryIsBuiltAgain) {
    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    auto& engine = reverb(host.plugin()).getImpulseAudioProcessor();
    FailingFirstBuild* failing = nullptr;
    const auto offlineResponse = [&](int32 block) {
        ProcessSetup setup{kOffline, kSample32, block, kResponseRate};
        EXPECT_EQ(host.effect->setupProcessing(setup), kResultOk);
        EXPECT_EQ(host.effect->setActive(1), kResultOk);
        if (failing != nullptr)
            failing->letBuildsBegin();
        const Planar response = host.play(shortImpulse(), block, kOffline);
        EXPECT_EQ(host.effect->setActive(0), kResultOk);
        return response;
    };
    const Planar reference = offlineResponse(kResponseBlock);
    ASSERT_GT(peakFrom(reference, kFitFrom), 0.0f);
    for (const Failing what : {Failing::Allocation, Failing::MappedBlock}) {
        SCOPED_TRACE(what == Failing::Allocation ? "allocation" : "mapped block");
        FailingFirstBuild failingBuild(engine, what);
        failing = &failingBuild;
        const Planar response =
            offlineResponse(what == Failing::Allocation ? kResponseBlock / 2 : kResponseBlock);
        failing = nullptr;
        EXPECT_TRUE(failingBuild.failedAndBuiltAgain());
        EXPECT_GT(peakFrom(response, kFitFrom), 0.0f) << "the instance plays silence";
        float worst = 0.0f;
        for (std::size_t c = 0; c < response.size(); ++c)
            for (std::size_t i = 0; i < response[c].size(); ++i)
                worst = std::max(worst, std::fabs(response[c][i] - reference[c][i]));
        EXPECT_LE(worst, 1e-5f);
    }
}

// The engine's sample blocks that find no memory while an activation sets the engine up: the
// activation says so (out of memory), and a later one plays; never an activation that answers
// success with an engine that plays silence. Each mapped block of an offline activation fails in
// turn; the builds it queues wait until it has returned, so the failure falls in its own call.
TEST_F(Vst3ReverbOutOfMemoryTest, AnActivationWhoseEngineBlocksFindNoMemorySaysSo) {
    ProcessSetup setup{kOffline, kSample32, kResponseBlock, kResponseRate};
    std::size_t blocks = 0;
    {
        HostedEffect host;
        ASSERT_TRUE(host.initialised);
        const HeldBuilds held(reverb(host.plugin()).getImpulseAudioProcessor());
        ASSERT_EQ(host.effect->setupProcessing(setup), kResultOk);
        SampleBuffer::failMappedBlock(kCountAll);
        ASSERT_EQ(host.effect->setActive(1), kResultOk);
        blocks = kCountAll - SampleBuffer::failMappedBlock(0);
    }
    ASSERT_GT(blocks, 0u);
    int refused = 0;
    for (std::size_t n = 1; n <= blocks; ++n) {
        SCOPED_TRACE(testing::Message() << "mapped block " << n << " of " << blocks);
        HostedEffect host;
        ASSERT_TRUE(host.initialised);
        tresult answer = kResultOk;
        {
            const HeldBuilds held(reverb(host.plugin()).getImpulseAudioProcessor());
            ASSERT_EQ(host.effect->setupProcessing(setup), kResultOk);
            SampleBuffer::failMappedBlock(n);
            answer = host.effect->setActive(1);
            ASSERT_EQ(SampleBuffer::failMappedBlock(0), 0u) << "the block never failed";
        }
        if (answer == kResultOk) {
            const Planar response = host.play(shortImpulse(), kResponseBlock, kOffline);
            EXPECT_GT(peakFrom(response, kFitFrom), 0.0f) << "answered OK and plays silence";
            EXPECT_EQ(host.effect->setActive(0), kResultOk);
            continue;
        }
        ++refused;
        EXPECT_EQ(answer, kOutOfMemory);
        EXPECT_FALSE(host.plugin().isStarted());
        EXPECT_EQ(host.effect->setActive(0), kResultOk);
        EXPECT_TRUE(playsReverb(host)) << "the next activation plays silence";
    }
    EXPECT_GT(refused, 0);
}

// A termination is the host's last call: an allocation that fails inside it (the instance leaving
// the other instances of the process, say) must still end the instance, never the host. The
// calling thread's first allocations of a termination fail in turn.
TEST_F(Vst3ReverbOutOfMemoryTest, ATerminationThatFindsNoMemoryStillEndsTheInstance) {
    std::size_t total = 0;
    {
        HostedEffect host;
        ASSERT_TRUE(host.initialised);
        const AllocationCounter counter;
        host.effect->terminate();
        host.initialised = false;
        total = counter.operatorNewAllocations();
    }
    constexpr std::size_t kFirst = 8;
    for (std::size_t n = 1; n <= std::min(total, kFirst); ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << total);
        HostedEffect host;
        ASSERT_TRUE(host.initialised);
        EXPECT_TRUE(failingAt(n, [&] { host.effect->terminate(); }));
        host.initialised = false;
    }
    HostedEffect next;
    EXPECT_TRUE(next.initialised);
    EXPECT_TRUE(describesAChain(next));
}

// An instance's life in a host, with the n-th allocation of the process (any thread: the loader's
// builds too) or the n-th mapped sample block failing inside one of its calls, and no new-handler
// installed. Every point must end in a call answered with an error, or in every call answered OK
// and the reverb playing; never a crash, never OK and silence. CI tries a few points of the calls
// that build chains; HALVO_FULL_OOM_SWEEP=N tries up to N points of every call for each kind of
// failure and prints the table of outcomes.
class Vst3ReverbLifeOutOfMemoryTest : public Vst3ReverbOutOfMemoryTest {
  protected:
    enum Phase {
        kInitialize,
        kSetupProcessing,
        kActivate,
        kProcess,
        kSetState,
        kGetState,
        kDeactivate,
        kTerminate,
        kPhases
    };
    static constexpr const char* kPhaseNames[kPhases] = {
        "initialize", "setupProcessing", "setActive(true)",  "process",
        "setState",   "getState",        "setActive(false)", "terminate"};
    static constexpr std::size_t kKinds = 2;
    using Counts = std::array<std::array<std::size_t, kKinds>, kPhases>;

    struct Point {
        Phase phase = kInitialize;
        Failing what = Failing::Allocation;
        std::size_t n = 0;
    };
    enum class Outcome { Refused, Plays, Silent, NotReached, Crashed };

    static std::size_t arm(Failing what, std::size_t n) {
        return what == Failing::Allocation ? AllocationCounter::failAnyThreadsOperatorNew(n)
                                           : SampleBuffer::failMappedBlock(n);
    }

    // One offline pass of an impulse over buffers made beforehand: the host allocates nothing
    // while it plays.
    struct Buffers {
        Planar input = Planar(2, std::vector<float>(kResponseBlock, 0.0f));
        Planar output = Planar(2, std::vector<float>(kResponseBlock * 3, 0.0f));
        std::vector<AudioBusBuffers> inBus = std::vector<AudioBusBuffers>(1);
        std::vector<AudioBusBuffers> outBus = std::vector<AudioBusBuffers>(1);
    };
    static bool playsOffline(HostedEffect& host, Buffers& buffers) {
        for (auto& channel : buffers.output)
            std::fill(channel.begin(), channel.end(), 0.0f);
        for (auto& channel : buffers.input) {
            std::fill(channel.begin(), channel.end(), 0.0f);
            channel[0] = 1.0f;
        }
        bool answered = true;
        for (std::size_t frame = 0; frame < buffers.output[0].size(); frame += kResponseBlock) {
            float* in[2] = {buffers.input[0].data(), buffers.input[1].data()};
            float* out[2] = {buffers.output[0].data() + frame, buffers.output[1].data() + frame};
            buffers.inBus[0].numChannels = 2;
            buffers.inBus[0].channelBuffers32 = in;
            buffers.outBus[0].numChannels = 2;
            buffers.outBus[0].channelBuffers32 = out;
            ProcessData data = blockOver(buffers.inBus, buffers.outBus, kResponseBlock);
            data.processMode = kOffline;
            answered = host.effect->process(data) == kResultOk && answered;
            for (auto& channel : buffers.input)
                channel[0] = 0.0f;
        }
        return answered;
    }

    // The life, failing at point (if any); counts, when given, gets the calls of each phase. A host
    // call that lets an exception out would end a real host: it counts as a crash.
    Outcome live(const std::optional<Point>& point, Counts* counts = nullptr) {
        Buffers buffers;
        MemoryStream loaded(lateState);
        MemoryStream saved;
        saved.bytes.reserve(std::size_t{1} << 20);
        IComponent* component = nullptr;
        bool reached = false;
        bool threw = false;
        const auto call = [&](Phase phase, auto&& hostCall) {
            const bool failingHere = point && point->phase == phase;
            if (counts != nullptr) {
                arm(Failing::Allocation, kCountAll);
                arm(Failing::MappedBlock, kCountAll);
            } else if (failingHere) {
                arm(point->what, point->n);
            }
            bool ok = false;
            try {
                ok = hostCall();
            } catch (...) {
                threw = true;
            }
            if (counts != nullptr) {
                (*counts)[phase][0] = kCountAll - arm(Failing::Allocation, 0);
                (*counts)[phase][1] = kCountAll - arm(Failing::MappedBlock, 0);
            } else if (failingHere) {
                reached = arm(point->what, 0) == 0;
            }
            return ok;
        };
        std::optional<HostedEffect> host;
        host.emplace(nullptr, false);
        component = host->effect;
        const auto ended = [&](Outcome outcome) {
            if (threw)
                return Outcome::Crashed;
            return reached || !point ? outcome : Outcome::NotReached;
        };
        if (!call(kInitialize, [&] { return host->effect->initialize(nullptr) == kResultOk; }))
            return ended(Outcome::Refused);
        host->initialised = true;
        ProcessSetup setup{kOffline, kSample32, kResponseBlock, kResponseRate};
        if (!call(kSetupProcessing, [&] { return host->effect->setupProcessing(setup) == kResultOk; }) ||
            !call(kActivate, [&] { return host->effect->setActive(1) == kResultOk; }))
            return ended(Outcome::Refused);
        bool silent = false;
        if (!call(kProcess, [&] { return playsOffline(*host, buffers); }))
            return ended(Outcome::Refused);
        silent = silent || peakFrom(buffers.output, kFitFrom) == 0.0f;
        if (!call(kSetState, [&] { return component->setState(&loaded) == kResultOk; }))
            return ended(Outcome::Refused);
        EXPECT_TRUE(playsOffline(*host, buffers));
        silent = silent || peakFrom(buffers.output, kFitFrom) == 0.0f;
        if (!call(kGetState,
                  [&] { return component->getState(&saved) == kResultOk && !saved.bytes.empty(); }) ||
            !call(kDeactivate, [&] { return host->effect->setActive(0) == kResultOk; }))
            return ended(Outcome::Refused);
        const bool terminated = call(kTerminate, [&] { return host->effect->terminate() == kResultOk; });
        host->initialised = false;
        if (!terminated)
            return ended(Outcome::Refused);
        return ended(silent ? Outcome::Silent : Outcome::Plays);
    }

    // A state with another reverb time: loading it builds another chain.
    void SetUp() override {
        Vst3ReverbOutOfMemoryTest::SetUp();
        if (IsSkipped())
            return;
        HostedEffect reference;
        ASSERT_TRUE(reference.initialised);
        editWithGesture(reference.plugin(), "reverbTime", kShortReverbTime);
        lateState = reference.save();
    }
    void TearDown() override {
        arm(Failing::Allocation, 0);
        arm(Failing::MappedBlock, 0);
        Vst3ReverbOutOfMemoryTest::TearDown();
    }

    std::vector<char> lateState;
};

TEST_F(Vst3ReverbLifeOutOfMemoryTest, NoPointOfTheLifeCrashesOrAnswersOkAndPlaysSilence) {
    Counts counts{};
    ASSERT_EQ(live(std::nullopt, &counts), Outcome::Plays);
    const char* full = std::getenv("HALVO_FULL_OOM_SWEEP");
    const std::size_t perPhase = full != nullptr ? std::max(1ul, std::stoul(full)) : 0;
    std::vector<Point> points;
    for (int phase = 0; phase < kPhases; ++phase) {
        for (const Failing what : {Failing::Allocation, Failing::MappedBlock}) {
            const std::size_t total = counts[static_cast<std::size_t>(phase)][what == Failing::MappedBlock];
            if (perPhase > 0) {
                const std::size_t tried = std::min(total, perPhase);
                for (std::size_t k = 0; k < tried; ++k)
                    points.push_back({static_cast<Phase>(phase), what, 1 + total * k / tried});
            }
        }
    }
    if (perPhase == 0) {
        // CI: the middle of the calls that build a chain, one kind of failure each.
        for (const auto& [phase, what] :
             {std::pair{kActivate, Failing::Allocation}, std::pair{kSetState, Failing::MappedBlock}})
            if (const std::size_t total = counts[phase][what == Failing::MappedBlock]; total > 0)
                points.push_back({phase, what, (total + 1) / 2});
        // The first allocations of a save, where its trees are made.
        for (std::size_t at = 1; at <= std::min<std::size_t>(6, counts[kGetState][0]); ++at)
            points.push_back({kGetState, Failing::Allocation, at});
    }
    ASSERT_FALSE(points.empty());
    // Outcomes by phase and kind: refused, plays, silent, not reached, crashed.
    std::array<std::array<std::array<int, 5>, kKinds>, kPhases> table{};
    for (const Point& point : points) {
        SCOPED_TRACE(testing::Message()
                     << kPhaseNames[point.phase] << ", "
                     << (point.what == Failing::Allocation ? "allocation " : "mapped block ") << point.n);
        if (perPhase > 0)
            std::cerr << "point: " << kPhaseNames[point.phase] << " "
                      << (point.what == Failing::Allocation ? "allocation " : "mapped block ") << point.n << std::endl;
        const Outcome outcome = live(point);
        if (perPhase > 0)
            std::cerr << "outcome: " << static_cast<int>(outcome) << std::endl;
        ++table[point.phase][point.what == Failing::MappedBlock][static_cast<std::size_t>(outcome)];
        EXPECT_NE(outcome, Outcome::Silent) << "every call answered OK and the reverb was silent";
        EXPECT_NE(outcome, Outcome::Crashed) << "a host call let an exception out";
    }
    if (perPhase == 0)
        return;
    std::cout << "phase | kind | calls | tried | refused | OK, plays | OK, silent | not reached | crashed\n";
    for (int phase = 0; phase < kPhases; ++phase) {
        for (std::size_t kind = 0; kind < kKinds; ++kind) {
            const auto& row = table[static_cast<std::size_t>(phase)][kind];
            std::cout << kPhaseNames[phase] << " | " << (kind == 0 ? "allocation" : "mapped block") << " | "
                      << counts[static_cast<std::size_t>(phase)][kind] << " | "
                      << row[0] + row[1] + row[2] + row[3] + row[4] << " | " << row[0] << " | " << row[1]
                      << " | " << row[2] << " | " << row[3] << " | " << row[4] << "\n";
        }
    }
}

} // namespace vst3_reverb_out_of_memory_test
