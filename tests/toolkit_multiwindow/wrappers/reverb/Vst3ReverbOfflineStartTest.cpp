// Offline processing waits for the chain it needs from its very first block: a host that
// activates the plug-in and bounces at once (a batch export, a freewheeling bounce of a fresh
// session) gets the file it gets when the chain was ready before, sample for sample, and the same
// one whether or not it played in real time before the export. Back in real time after the export,
// no block waits for a build.

#include "Vst3HostedReverb.h"

#include "ReverbScenarioSupport.h"
#include "dsp/FadedProcessor.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/PositionProcessorChain.h"
#include "support/PollUntil.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace vst3_reverb_offline_start_test {

using namespace halvo::test;
using namespace halvo::test::vst3;
using namespace halvo::test::reverb_scenario;

// Noise from the first frame: the engine runs from the first block on.
Planar music() {
    return randomChannels(2, 24 * kResponseBlock, 11, 0.3f);
}

class Vst3ReverbOfflineStartTest : public ReverbScenarioTest {};

// The reference is set up offline from the start, so that its first block waits for the first
// chain. A host that activates for real time and then processes offline at once gets the same
// file; so does a session played in real time until its chain plays and then exported.
TEST_F(Vst3ReverbOfflineStartTest, AnExportIsTheSameFileWhateverCameBefore) {
    HostedEffect prepared;
    ASSERT_TRUE(prepared.initialised);
    prepared.activate(kResponseBlock, kResponseRate, kOffline);
    const Planar reference = prepared.play(music(), kResponseBlock, kOffline);
    for (std::size_t c = 0; c < reference.size(); ++c) {
        // The wet sound begins in the first block, once the latency has passed.
        EXPECT_GT(energyOf(reference[c], kLatency, kResponseBlock), 0.0) << "channel " << c;
    }
    const auto expectTheReference = [&](const Planar& output) {
        ASSERT_EQ(output.size(), reference.size());
        for (std::size_t c = 0; c < output.size(); ++c)
            EXPECT_EQ(output[c], reference[c]) << "channel " << c;
    };
    {
        SCOPED_TRACE("bounced at once");
        HostedEffect bounced;
        ASSERT_TRUE(bounced.initialised);
        bounced.activate(kResponseBlock, kResponseRate, kRealtime);
        expectTheReference(bounced.play(music(), kResponseBlock, kOffline));
    }
    {
        SCOPED_TRACE("exported after real-time play");
        HostedEffect session;
        ASSERT_TRUE(session.initialised);
        session.activate(kResponseBlock, kResponseRate, kRealtime);
        const auto* engine = reverb(session.plugin()).getImpulseAudioProcessor().getFadedProcessor();
        ASSERT_TRUE(pollUntil([&] {
            session.play(randomChannels(2, kResponseBlock, 3, 0.3f), kResponseBlock, kRealtime);
            return engine->getCurrent() != nullptr && engine->isSettled();
        }));
        session.setActive(false);
        session.activate(kResponseBlock, kResponseRate, kOffline);
        expectTheReference(session.play(music(), kResponseBlock, kOffline));
    }
}

// An export starts from its own automation whatever the plug-in played before: an output level
// that real-time play left behind is not heard ramping to the export's first point. As a session
// played in Ardour and then exported, against an instance that exports first.
TEST_F(Vst3ReverbOfflineStartTest, AnExportStartsAtItsFirstAutomatedLevelWhateverPlayedBefore) {
    const auto automatedFrom = [](HostedEffect& host, ParamValue level) {
        auto changes = std::make_shared<ParameterChanges>();
        changes->add(host.id("outputL"), {{0, level}});
        return [changes](std::size_t frame) -> IParameterChanges* { return frame == 0 ? changes.get() : nullptr; };
    };
    HostedEffect reference;
    ASSERT_TRUE(reference.initialised);
    reference.activate(kResponseBlock, kResponseRate, kOffline);
    const Planar expected = reference.play(music(), kResponseBlock, kOffline, automatedFrom(reference, 0.5));

    HostedEffect session;
    ASSERT_TRUE(session.initialised);
    session.activate(kResponseBlock, kResponseRate, kRealtime);
    session.play(randomChannels(2, 8 * static_cast<std::size_t>(kResponseBlock), 3, 0.3f), kResponseBlock,
                 kRealtime, automatedFrom(session, 0.1));
    session.setActive(false);
    session.activate(kResponseBlock, kResponseRate, kOffline);
    const Planar output = session.play(music(), kResponseBlock, kOffline, automatedFrom(session, 0.5));
    ASSERT_EQ(output.size(), expected.size());
    for (std::size_t c = 0; c < output.size(); ++c)
        EXPECT_EQ(output[c], expected[c]) << "channel " << c;
}

// A host goes back to real time after an export while a build is under way (a change made
// between the passes): the first real-time block plays without waiting for it. The build is held
// on its loader thread until that block has returned, or for 10 s, after which the block has
// waited.
TEST_F(Vst3ReverbOfflineStartTest, BackInRealTimeNoBlockWaitsForABuild) {
    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    host.activate(kResponseBlock, kResponseRate, kOffline);
    host.play(music(), kResponseBlock, kOffline);

    HeldBuilds builds(reverb(host.plugin()).getImpulseAudioProcessor());
    editWithGesture(host.plugin(), "reverbTime", kShortReverbTime);
    ASSERT_TRUE(pollUntil([] { return HeldBuilds::held() == 1; }));
    host.setActive(false);
    ASSERT_EQ(host.setupProcessing(kResponseBlock, kResponseRate, kRealtime), kResultOk);
    host.setActive(true);

    const Planar block = randomChannels(2, kResponseBlock, 5, 0.3f);
    std::promise<void> played;
    std::future<void> returned = played.get_future();
    std::thread audio([&] {
        host.play(block, kResponseBlock, kRealtime);
        played.set_value();
    });
    const bool returnedWhileHeld = returned.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const int stillHeld = HeldBuilds::held();
    HeldBuilds::release();
    audio.join();
    EXPECT_TRUE(returnedWhileHeld) << "the first real-time block waited for the build";
    EXPECT_EQ(stillHeld, 1);
}

} // namespace vst3_reverb_offline_start_test
