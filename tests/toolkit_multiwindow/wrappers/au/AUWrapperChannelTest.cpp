// Host scenarios for channels: configurations and tags told to hosts, element names, formats and
// layouts that are refused, Initialize's choice of configuration and host kinds.

#include "AuScriptedHost.h"
#include "AuTestPlugins.h"

#include "platform/audiounit/ProgramName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace au_wrapper_channel_test {

using namespace halvo::test;
using namespace halvo::test::au;
using halvo::au::AuConfiguration;
using halvo::au::AuHostKind;

std::vector<std::pair<int, int>> channelInfo(AuHostUnit& unit) {
    UInt32 size = 0;
    Boolean writable = false;
    AudioUnitGetPropertyInfo(unit.instance, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global,
                             0, &size, &writable);
    std::vector<AUChannelInfo> info(size / sizeof(AUChannelInfo));
    AudioUnitGetProperty(unit.instance, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0,
                         info.data(), &size);
    std::vector<std::pair<int, int>> pairs;
    for (const AUChannelInfo& pair : info)
        pairs.emplace_back(pair.inChannels, pair.outChannels);
    return pairs;
}

std::vector<int> order(const halvo::au::ChannelOrder& map, int count) {
    return std::vector<int>(map.begin(), map.begin() + count);
}

TEST(AUWrapperChannels, MonoOrStereoInStereoOutIsToldAsThreePairsInOrder) {
    AuHostUnit unit;
    ASSERT_EQ(unit.status, noErr);
    EXPECT_EQ(channelInfo(unit), (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {1, 1}}));
    EXPECT_EQ(unit.wrapper().getSupportedConfigurations(),
              (std::vector<AuConfiguration>{{0x4, 0x3, 1}, {0x3, 0x3, 1}, {0x4, 0x4, 1}}));
    EXPECT_EQ(
        unit.layoutTags(kAudioUnitScope_Input, 0),
        (std::vector<AudioChannelLayoutTag>{kAudioChannelLayoutTag_Mono, kAudioChannelLayoutTag_Stereo}));
    EXPECT_EQ(
        unit.layoutTags(kAudioUnitScope_Output, 0),
        (std::vector<AudioChannelLayoutTag>{kAudioChannelLayoutTag_Stereo, kAudioChannelLayoutTag_Mono}));
    // Buses as constructed from the plug-in's own stereo configuration.
    EXPECT_EQ(unit.format(kAudioUnitScope_Input, 0).mChannelsPerFrame, 2u);
    EXPECT_EQ(unit.layoutTag(kAudioUnitScope_Output, 0), kAudioChannelLayoutTag_Stereo);
    EXPECT_EQ(unit.elementName(kAudioUnitScope_Input, 0), "In 1/2");
    EXPECT_EQ(unit.elementName(kAudioUnitScope_Output, 0), "Out 1/2");
}

TEST(AUWrapperChannels, ElementsAreNamedFromChannelCountAndBus) {
    FakePluginConfig config;
    config.acceptSurround = true;
    config.maxOutputBuses = 2;
    AuHostUnit unit(config);
    ASSERT_EQ(unit.setElementCount(kAudioUnitScope_Output, 2), noErr);
    const struct {
        AudioUnitScope scope;
        AudioUnitElement element;
        UInt32 channels;
        const char* name;
    } cases[] = {
        {kAudioUnitScope_Output, 1, 2, "Out 3/4"},  {kAudioUnitScope_Input, 0, 6, "In 1-6"},
        {kAudioUnitScope_Input, 0, 1, "In 1"},      {kAudioUnitScope_Output, 1, 1, "Out 2"},
        {kAudioUnitScope_Output, 1, 8, "Out 9-16"}, {kAudioUnitScope_Output, 0, 12, "Out 1-12"},
    };
    for (const auto& row : cases) {
        ASSERT_EQ(unit.setFormat(row.scope, row.element, row.channels), noErr) << row.name;
        EXPECT_EQ(unit.elementName(row.scope, row.element), row.name);
    }
    // The element's tag is the first configuration's of that count, 5.1 for six channels.
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, 0, 6), noErr);
    EXPECT_EQ(unit.layoutTag(kAudioUnitScope_Input, 0), 0x790006u);
}

TEST(AUWrapperChannels, AFormatNoConfigurationHasIsRefusedAndTheOldOneKept) {
    AuHostUnit unit;
    for (UInt32 channels : {3u, 6u, 64u}) {
        EXPECT_EQ(unit.setFormat(kAudioUnitScope_Input, 0, channels), kAudioUnitErr_FormatNotSupported);
        EXPECT_EQ(unit.setFormat(kAudioUnitScope_Output, 0, channels), kAudioUnitErr_FormatNotSupported);
    }
    EXPECT_EQ(unit.format(kAudioUnitScope_Input, 0).mChannelsPerFrame, 2u);
    EXPECT_EQ(unit.format(kAudioUnitScope_Output, 0).mChannelsPerFrame, 2u);
    EXPECT_EQ(unit.layoutTag(kAudioUnitScope_Input, 0), kAudioChannelLayoutTag_Stereo);
    EXPECT_EQ(unit.elementName(kAudioUnitScope_Input, 0), "In 1/2");
    // Formats stay writable only until Initialize.
    ASSERT_EQ(unit.initialize(), noErr);
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Input, 0, 1), kAudioUnitErr_PropertyNotWritable);
}

TEST(AUWrapperChannels, SideChainKeepsItsMonoFormatWhateverTheMainBusesTake) {
    FakePluginConfig config;
    config.sideChains = 1;
    config.refuseMono = true; // no configuration has a mono input
    AuHostUnit unit(config);
    ASSERT_EQ(unit.status, noErr);
    UInt32 inputs = 0;
    UInt32 size = sizeof inputs;
    AudioUnitGetProperty(unit.instance, kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, &inputs,
                         &size);
    EXPECT_EQ(inputs, 2u);
    EXPECT_EQ(unit.format(kAudioUnitScope_Input, 1).mChannelsPerFrame, 1u);
    EXPECT_EQ(unit.layoutTag(kAudioUnitScope_Input, 1), kAudioChannelLayoutTag_Mono);
    EXPECT_EQ(unit.elementName(kAudioUnitScope_Input, 1), "In 2");
    EXPECT_EQ(unit.layoutTags(kAudioUnitScope_Input, 1),
              std::vector<AudioChannelLayoutTag>{kAudioChannelLayoutTag_Mono});
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Input, 1, 2), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Input, 0, 3), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(unit.initialize(), noErr);
}

TEST(AUWrapperChannels, LayoutsAreRefusedUnlessTheirMaskFitsTheElementAndAConfiguration) {
    FakePluginConfig config;
    config.acceptSurround = true;
    AuHostUnit unit(config);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, 0, 5), noErr);
    const struct {
        AudioChannelLayoutTag tag;
        OSStatus result;
    } cases[] = {
        {0x7A0006, kAudioUnitErr_FormatNotSupported},   // MPEG_5_1_B: six speakers on five channels
        {0xFFFF0005, kAudioUnitErr_FormatNotSupported}, // no mask
        {0x8F0007, kAudioUnitErr_FormatNotSupported},   // seven speakers
        {0x780005, noErr},                              // MPEG_5_0_D
        {0x10005, kAudioUnitErr_FormatNotSupported},
    };
    for (const auto& row : cases)
        EXPECT_EQ(unit.setLayout(kAudioUnitScope_Input, 0, row.tag), row.result) << row.tag;
    EXPECT_EQ(unit.layoutTag(kAudioUnitScope_Input, 0), 0x780005u);

    // The plain fake accepts only mono and stereo: 0xC (C LFE) fits two channels but no configuration.
    AuHostUnit plain;
    EXPECT_EQ(plain.setLayout(kAudioUnitScope_Input, 0, 0x950002), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(plain.setLayout(kAudioUnitScope_Input, 0, kAudioChannelLayoutTag_Mono),
              kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(plain.setLayout(kAudioUnitScope_Input, 0, kAudioChannelLayoutTag_Stereo), noErr);
}

TEST(AUWrapperChannels, MonoInputWithStereoOutputIsSetUpAsIs) {
    AuHostUnit unit;
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, 0, 1), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 0, 2), noErr);
    EXPECT_EQ(unit.layoutTag(kAudioUnitScope_Input, 0), kAudioChannelLayoutTag_Mono);
    ASSERT_EQ(unit.initialize(), noErr);
    EXPECT_EQ(unit.plugin().calls().back(), "start");
    EXPECT_EQ(unit.plugin().countCalls("setup 4 3 1"), 1);
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    unit.plugin().getChannelConfig3D(&in, &out, nullptr);
    EXPECT_EQ(in, 0x4u);
    EXPECT_EQ(out, 0x3u);
    EXPECT_EQ(unit.plugin().getSampleRate(), static_cast<float>(kRate));
    EXPECT_EQ(unit.plugin().getBlockSize(), static_cast<int>(AUBase::kDefaultMaxFramesPerSlice));
}

TEST(AUWrapperChannels, MonoInMonoOutRunsAStereoOnlyPluginAsStereo) {
    FakePluginConfig config;
    config.refuseMono = true;
    AuHostUnit unit(config);
    // Told to hosts although the plug-in only takes stereo: Initialize runs it as stereo.
    EXPECT_EQ(channelInfo(unit), (std::vector<std::pair<int, int>>{{2, 2}, {1, 1}, {1, 2}}));
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, 0, 1), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 0, 1), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    EXPECT_EQ(unit.plugin().countCalls("setup 3 3 1"), 1);

    HostSource source{channels(1, 64, 0.5f)};
    ASSERT_EQ(unit.connect(source), noErr);
    auto out = channels(1, 64);
    ASSERT_EQ(unit.render(out, 64), noErr);
    FinalFakePlugin& plugin = unit.plugin();
    ASSERT_EQ(plugin.processCount.load(), 1);
    EXPECT_EQ(plugin.lastInputs[0], plugin.lastInputs[1]); // one host buffer feeds both inputs
    EXPECT_EQ(plugin.lastInputs[0][0], 0.5f);
    EXPECT_EQ(plugin.lastOutputs[0], out[0].data());
    EXPECT_NE(plugin.lastOutputs[1], out[0].data()); // the second output is discarded
    EXPECT_EQ(out[0][63], plugin.outputValue);
}

TEST(AUWrapperChannels, MpegFiveOneBReachesThePluginInItsOwnOrder) {
    FakePluginConfig config;
    config.acceptSurround = true;
    AuHostUnit unit(config);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, 0, 6), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 0, 6), noErr);
    ASSERT_EQ(unit.setLayout(kAudioUnitScope_Input, 0, 0x7A0006), noErr);
    ASSERT_EQ(unit.setLayout(kAudioUnitScope_Output, 0, 0x7A0006), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    EXPECT_EQ(order(unit.wrapper().getInputChannelOrder(), 6), (std::vector<int>{0, 1, 4, 5, 2, 3}));
    EXPECT_EQ(order(unit.wrapper().getOutputChannelOrder(), 6), (std::vector<int>{0, 1, 4, 5, 2, 3}));

    // Host buffers L R Ls Rs C LFE, each holding its own index.
    HostSource source{};
    for (int c = 0; c < 6; ++c)
        source.channels.emplace_back(32, static_cast<float>(c));
    ASSERT_EQ(unit.connect(source), noErr);
    auto out = channels(6, 32);
    ASSERT_EQ(unit.render(out, 32), noErr);
    // The plug-in sees L R C LFE LS RS.
    const std::vector<float> expected{0, 1, 4, 5, 2, 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(unit.plugin().lastInputs[i][0], expected[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(unit.plugin().lastOutputs[i],
                  out[static_cast<std::size_t>(expected[static_cast<std::size_t>(i)])].data());
    }
}

TEST(AUWrapperChannels, OrderEntriesPastTheHostsBuffersWriteTheDiscardBuffer) {
    FakePluginConfig config;
    config.acceptSurround = true;
    AuHostUnit unit(config);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, 0, 6), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 0, 6), noErr);
    ASSERT_EQ(unit.setLayout(kAudioUnitScope_Output, 0, 0x7A0006), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    HostSource source{channels(6, 32, 0.5f)};
    ASSERT_EQ(unit.connect(source), noErr);
    auto out = channels(3, 32, -1.0f); // a host that takes three of the six outputs
    ASSERT_EQ(unit.render(out, 32), noErr);
    FinalFakePlugin& plugin = unit.plugin();
    EXPECT_EQ(plugin.lastOutputs[0], out[0].data());
    EXPECT_EQ(plugin.lastOutputs[1], out[1].data());
    // C goes to host entry 4 and LFE to 5, which this host does not have; LS and RS come after
    // the host's three buffers.
    for (int i = 2; i < 6; ++i)
        for (const auto& buffer : out)
            EXPECT_NE(plugin.lastOutputs[i], buffer.data()) << i;
    EXPECT_EQ(out[2][0], -1.0f);
}

TEST(AUWrapperChannels, ARefusedInitializeChangesNothing) {
    FakePluginConfig config;
    config.acceptSurround = true;
    config.maxOutputBuses = 2;
    AuHostUnit unit(config);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, 0, 6), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 0, 6), noErr);
    ASSERT_EQ(unit.setLayout(kAudioUnitScope_Input, 0, 0x7A0006), noErr);
    ASSERT_EQ(unit.setLayout(kAudioUnitScope_Output, 0, 0x7C0006), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    const auto inputOrder = unit.wrapper().getInputChannelOrder();
    const auto outputOrder = unit.wrapper().getOutputChannelOrder();
    const auto callsBefore = unit.plugin().calls();
    ASSERT_EQ(unit.uninitialize(), noErr);

    // A new layout, then a second output bus whose format differs from the first.
    ASSERT_EQ(unit.setLayout(kAudioUnitScope_Input, 0, 0x790006), noErr);
    ASSERT_EQ(unit.setElementCount(kAudioUnitScope_Output, 2), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 1, 6, 44100.0), noErr);
    EXPECT_EQ(unit.initialize(), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(unit.wrapper().getInputChannelOrder(), inputOrder);
    EXPECT_EQ(unit.wrapper().getOutputChannelOrder(), outputOrder);
    EXPECT_EQ(unit.plugin().calls(), callsBefore);
    EXPECT_TRUE(unit.plugin().isStarted());
    std::uint64_t in = 0;
    unit.plugin().getChannelConfig3D(&in, nullptr, nullptr);
    EXPECT_EQ(in, 0x3Fu);
}

TEST(AUWrapperChannels, InitializeRefusesMoreChannelsThanThePointerArraysHold) {
    const struct {
        int sideChains;
        OSStatus result;
    } cases[] = {{31, noErr}, {32, kAudioUnitErr_FormatNotSupported}};
    for (const auto& row : cases) {
        FakePluginConfig config;
        config.sideChains = row.sideChains;
        config.sideChainMask = Toolkit::SpeakerLayout::Stereo; // 2 + 2 per side chain
        AuHostUnit unit(config);
        EXPECT_EQ(unit.initialize(), row.result) << row.sideChains;
    }
}

TEST(AUWrapperChannels, InitializeRefusesInputsThePluginCannotHaveAndSearchesOutputCounts) {
    AuHostUnit unit;
    ASSERT_EQ(unit.setElementCount(kAudioUnitScope_Input, 2), noErr); // no side chain to take it
    EXPECT_EQ(unit.initialize(), kAudioUnitErr_FormatNotSupported);
    ASSERT_EQ(unit.setElementCount(kAudioUnitScope_Input, 1), noErr);
    // Two output buses for a plug-in of one: the largest count it takes is chosen instead.
    ASSERT_EQ(unit.setElementCount(kAudioUnitScope_Output, 2), noErr);
    EXPECT_EQ(unit.initialize(), noErr);
    EXPECT_EQ(unit.plugin().countCalls("setup 3 3 1"), 1);
}

class HostIdentity {
  public:
    HostIdentity(const char* bundle, const char* process) : previous(getprogname()) {
        platform::au::setMainBundleIdentifier(bundle);
        setprogname(process);
    }
    ~HostIdentity() {
        platform::au::setMainBundleIdentifier(nullptr);
        setprogname(previous.c_str());
    }
    HostIdentity(const HostIdentity&) = delete;
    HostIdentity& operator=(const HostIdentity&) = delete;

  private:
    std::string previous;
};

TEST(AUWrapperHostKinds, DigitalPerformerGetsItsOwnTagsAndCandidates) {
    const HostIdentity host(nullptr, "Digital Performer 11");
    FakePluginConfig config;
    config.acceptSurround = true;
    AuHostUnit unit(config);
    EXPECT_EQ(unit.wrapper().getHostKind(), AuHostKind::DigitalPerformer);
    // No 3-channel candidates, no C LFE pair and only one tag per mask.
    for (const AuConfiguration& configuration : unit.wrapper().getSupportedConfigurations()) {
        EXPECT_NE(std::popcount(configuration.inputMask), 3);
        EXPECT_NE(configuration.outputMask, 0xCu);
    }
    EXPECT_EQ(
        unit.layoutTags(kAudioUnitScope_Output, 0),
        (std::vector<AudioChannelLayoutTag>{0x640001, 0x650002, 0x6C0004, 0x790006, 0x7D0007, 0x7E0008}));
}

TEST(AUWrapperHostKinds, WorkstationAndDigitalPerformerTakeOutputsOfDifferentFormats) {
    const struct {
        const char* bundle;
        const char* process;
        AuHostKind kind;
        OSStatus result;
    } cases[] = {
        {"com.apple.logic10", "Logic Pro", AuHostKind::AppleWorkstation, noErr},
        {nullptr, "Digital Performer", AuHostKind::DigitalPerformer, noErr},
        {"com.example.daw", "auval", AuHostKind::Validator, kAudioUnitErr_FormatNotSupported},
        {nullptr, "somehost", AuHostKind::Other, kAudioUnitErr_FormatNotSupported},
    };
    for (const auto& row : cases) {
        const HostIdentity host(row.bundle, row.process);
        FakePluginConfig config;
        config.maxOutputBuses = 2;
        AuHostUnit unit(config);
        EXPECT_EQ(unit.wrapper().getHostKind(), row.kind) << row.process;
        ASSERT_EQ(unit.setElementCount(kAudioUnitScope_Output, 2), noErr);
        ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 1, 2, 96000.0), noErr);
        EXPECT_EQ(unit.initialize(), row.result) << row.process;
    }
}

TEST(AUWrapperHostKinds, FinaleIsToldAnInstrumentsCurrentConfigurationOnly) {
    const HostIdentity host(nullptr, "Finale");
    FakePluginConfig config;
    config.instrument = true;
    setNextPlugin(config, {{}, true});
    AuHostUnit unit;
    ASSERT_EQ(unit.status, noErr);
    EXPECT_EQ(unit.wrapper().getHostKind(), AuHostKind::Finale);
    EXPECT_EQ(unit.wrapper().getSupportedConfigurations(), (std::vector<AuConfiguration>{{0x0, 0x3, 1}}));
    EXPECT_EQ(channelInfo(unit), (std::vector<std::pair<int, int>>{{0, 2}}));
}

} // namespace au_wrapper_channel_test
