// A failed allocation in a host's configuration and activation calls, as a host meets it: every
// allocation of the calling thread in the call fails in turn (the others run as they would). A
// call that could not do its work answers an error and leaves the plug-in whole (its channel
// records match its configuration, and it plays); one that answers success has done all of it.

#include "Vst3HostedReverb.h"

#include "ReverbScenarioSupport.h"
#include "platform/vst3/SpeakerArrangement.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/InitPresetStore.h"
#include "reverb/Plugin.h"
#include "support/AllocationCounter.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

namespace vst3_reverb_out_of_memory_test {

using namespace halvo::test;
using namespace halvo::test::vst3;
using namespace halvo::test::reverb_scenario;
using Steinberg::Vst::Speakers::kMono;
using Steinberg::Vst::Speakers::kStereo;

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
        Planar input(2, std::vector<float>(kResponseBlock * 3, 0.0f));
        for (auto& channel : input)
            channel[0] = 1.0f;
        const Planar response = host.play(input, kResponseBlock, kOffline);
        host.effect->setActive(0);
        float tail = 0.0f;
        for (const auto& channel : response)
            for (std::size_t i = kFitFrom; i < channel.size(); ++i)
                tail = std::max(tail, std::fabs(channel[i]));
        return tail > 0.0f;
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

} // namespace vst3_reverb_out_of_memory_test
