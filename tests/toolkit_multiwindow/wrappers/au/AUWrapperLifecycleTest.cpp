// Host scenarios for the unit's life: construction from the plug-in's own configuration,
// Initialize, Reset reconfiguring on changed rate or block size, Cleanup keeping the plug-in
// started, and destruction.

#include "AuScriptedHost.h"
#include "AuTestPlugins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace au_wrapper_lifecycle_test {

using namespace halvo::test;
using namespace halvo::test::au;

std::vector<std::string> callsSince(const FinalFakePlugin& plugin, std::size_t from) {
    const auto all = plugin.calls();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

TEST(AUWrapperLifecycle, ConstructionLeavesThePluginConfiguredButNotStarted) {
    AuHostUnit unit;
    ASSERT_EQ(unit.status, noErr);
    EXPECT_FALSE(unit.plugin().isStarted());
    EXPECT_EQ(unit.plugin().countCalls("start"), 0);
    UInt32 counts[2] = {};
    UInt32 size = sizeof(UInt32);
    AudioUnitGetProperty(unit.instance, kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, &counts[0],
                         &size);
    AudioUnitGetProperty(unit.instance, kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0,
                         &counts[1], &size);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[1], 1u);
    UInt32 parameters = 0;
    Boolean writable = false;
    AudioUnitGetPropertyInfo(unit.instance, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                             &parameters, &writable);
    EXPECT_EQ(parameters / sizeof(AudioUnitParameterID),
              static_cast<UInt32>(unit.plugin().getParameterCount()));
    const AudioStreamBasicDescription format = unit.format(kAudioUnitScope_Output, 0);
    EXPECT_NE(format.mFormatFlags & kAudioFormatFlagIsNonInterleaved, 0u);
    EXPECT_EQ(format.mFramesPerPacket, 1u);
}

TEST(AUWrapperLifecycle, ResetRestartsWithTheNewRateAndBlockSizeOnlyWhenTheyChanged) {
    AuHostUnit unit;
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 0, 2, 48000.0), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    FinalFakePlugin& plugin = unit.plugin();
    std::size_t mark = plugin.calls().size();
    ASSERT_EQ(AudioUnitReset(unit.instance, kAudioUnitScope_Global, 0), noErr);
    EXPECT_TRUE(callsSince(plugin, mark).empty()); // already started, nothing changed

    // The host cleans up (the plug-in stays started), changes rate and block size, and resets.
    ASSERT_EQ(unit.uninitialize(), noErr);
    EXPECT_TRUE(plugin.isStarted());
    ASSERT_EQ(unit.setMaxFrames(512), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 0, 2, 96000.0), noErr);
    mark = plugin.calls().size();
    ASSERT_EQ(AudioUnitReset(unit.instance, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(callsSince(plugin, mark), std::vector<std::string>{"start"});
    EXPECT_FALSE(plugin.isOffline());
    EXPECT_EQ(plugin.getBlockSize(), 512);
    EXPECT_EQ(plugin.getSampleRate(), 96000.0f);
    EXPECT_TRUE(plugin.isStarted());
}

// A start that could not prepare the plug-in is no initialisation: a unit that only passed its
// input would be taken for one that plays. Initialize and a Reset that starts answer the failure in
// the format's own terms (memFullErr when memory ran out), and a later Reset that starts answers
// success.
TEST(AUWrapperLifecycle, AFailedStartIsAnsweredAsTheFormatsError) {
    using Failure = FakePluginConfig::StartFailure;
    const struct {
        const char* name;
        Failure failure;
        OSStatus answer;
    } rows[] = {
        {"refused", Failure::Refused, kAudioUnitErr_FailedInitialization},
        {"out of memory", Failure::OutOfMemory, memFullErr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AuHostUnit unit;
        ASSERT_EQ(unit.status, noErr);
        unit.plugin().startFailure = row.failure;
        EXPECT_EQ(unit.initialize(), row.answer);
        EXPECT_FALSE(unit.plugin().isStarted());
        EXPECT_EQ(AudioUnitReset(unit.instance, kAudioUnitScope_Global, 0), row.answer);
        EXPECT_FALSE(unit.plugin().isStarted());
        unit.plugin().startFailure = Failure::None;
        EXPECT_EQ(AudioUnitReset(unit.instance, kAudioUnitScope_Global, 0), noErr);
        EXPECT_TRUE(unit.plugin().isStarted());
    }
}

TEST(AUWrapperLifecycle, ResetResetsThePluginEachTime) {
    setNextPlugin({});
    AuHostUnit unit;
    FinalAuTestPlugin& plugin = *lastTestPlugin();
    ASSERT_EQ(unit.initialize(), noErr);
    // Nothing to reconfigure: the host's reset still reaches the plug-in (tails, delay lines).
    for (int round = 0; round < 2; ++round) {
        const int before = plugin.resets.load();
        ASSERT_EQ(AudioUnitReset(unit.instance, kAudioUnitScope_Global, 0), noErr);
        EXPECT_EQ(plugin.resets.load(), before + 1) << round;
        EXPECT_TRUE(plugin.isStarted());
    }
}

TEST(AUWrapperLifecycle, ALaterInitializeStopsReconfiguresAndStarts) {
    AuHostUnit unit;
    ASSERT_EQ(unit.initialize(), noErr);
    ASSERT_EQ(unit.uninitialize(), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, 0, 1), noErr);
    const std::size_t mark = unit.plugin().calls().size();
    ASSERT_EQ(unit.initialize(), noErr);
    EXPECT_EQ(callsSince(unit.plugin(), mark), (std::vector<std::string>{"setup 4 3 1", "start"}));
}

TEST(AUWrapperLifecycle, TwoInstancesOwnTheirOwnPlugins) {
    AuHostUnit first;
    AuHostUnit second;
    EXPECT_NE(&first.wrapper(), &second.wrapper());
    EXPECT_NE(first.wrapper().plugin(), second.wrapper().plugin());
    ASSERT_EQ(AudioUnitSetParameter(first.instance, 0, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);
    EXPECT_NE(second.plugin().getParameterValue(0), 0.9f);
}

} // namespace au_wrapper_lifecycle_test
