// Host scenarios for rendering: buffers to plug-in channels, side chain, bypass, instruments,
// MIDI in and out, and a render path that allocates nothing after Initialize.

#include "AuScriptedHost.h"
#include "AuTestPlugins.h"

#include "platform/audiounit/MIDIServices.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace au_wrapper_render_test {

using namespace halvo::test;
using namespace halvo::test::au;

constexpr UInt32 kFrames = 128;

TEST(AUWrapperRender, StereoInputsAndOutputsReachTheirHostBuffers) {
    AuHostUnit unit;
    ASSERT_EQ(unit.initialize(), noErr);
    HostSource source{{std::vector<float>(kFrames, 0.1f), std::vector<float>(kFrames, 0.2f)}};
    ASSERT_EQ(unit.connect(source), noErr);
    auto out = channels(2, kFrames);
    AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_OutputIsSilence;
    ASSERT_EQ(unit.render(out, kFrames, timeStamp(), &flags), noErr);
    FinalFakePlugin& plugin = unit.plugin();
    EXPECT_EQ(plugin.lastNumSamples.load(), static_cast<int>(kFrames));
    EXPECT_EQ(plugin.lastInputs[0][0], 0.1f);
    EXPECT_EQ(plugin.lastInputs[1][kFrames - 1], 0.2f);
    EXPECT_EQ(plugin.lastOutputs[0], out[0].data());
    EXPECT_EQ(plugin.lastOutputs[1], out[1].data());
    EXPECT_EQ(flags & kAudioUnitRenderAction_OutputIsSilence, 0u);
    EXPECT_EQ(source.pulls, 1);
}

TEST(AUWrapperRender, SurplusOutputsAreDiscardedAndMissingInputsAreSilent) {
    AuHostUnit unit;
    ASSERT_EQ(unit.initialize(), noErr);
    HostSource source{channels(2, kFrames, 0.7f)};
    ASSERT_EQ(unit.connect(source), noErr);
    auto out = channels(1, kFrames);
    ASSERT_EQ(unit.render(out, kFrames), noErr);
    FinalFakePlugin& plugin = unit.plugin();
    EXPECT_EQ(plugin.lastOutputs[0], out[0].data());
    EXPECT_NE(plugin.lastOutputs[1], out[0].data());
    EXPECT_EQ(out[0][0], plugin.outputValue);
}

TEST(AUWrapperRender, SideChainIsPulledOnlyWhenTheHostFeedsIt) {
    FakePluginConfig config;
    config.sideChains = 1;
    setNextPlugin(config);
    AuHostUnit unit;
    FinalAuTestPlugin& plugin = *lastTestPlugin();
    ASSERT_EQ(unit.initialize(), noErr);
    HostSource main{channels(2, kFrames, 0.1f)};
    ASSERT_EQ(unit.connect(main), noErr);
    auto out = channels(2, kFrames);
    ASSERT_EQ(unit.render(out, kFrames), noErr);
    EXPECT_FALSE(plugin.lastSideChainActive.load());
    EXPECT_EQ(plugin.lastSideChain, nullptr);

    HostSource sideChain{channels(1, kFrames, 0.9f)};
    ASSERT_EQ(unit.connect(sideChain, 1), noErr);
    ASSERT_EQ(unit.render(out, kFrames), noErr);
    EXPECT_TRUE(plugin.lastSideChainActive.load());
    EXPECT_EQ(sideChain.pulls, 1);
    // The side chain follows the plug-in's two main inputs.
    ASSERT_NE(plugin.lastSideChain, nullptr);
    EXPECT_EQ(plugin.lastSideChain[0], 0.9f);
    EXPECT_EQ(plugin.lastInputs[0][0], 0.1f);
}

TEST(AUWrapperRender, BypassResetsOnceAndCopiesInputWithoutCallingThePlugin) {
    setNextPlugin({});
    AuHostUnit unit;
    FinalAuTestPlugin& plugin = *lastTestPlugin();
    ASSERT_EQ(unit.initialize(), noErr);
    HostSource source{{std::vector<float>(kFrames, 0.3f), std::vector<float>(kFrames, -0.4f)}};
    ASSERT_EQ(unit.connect(source), noErr);
    auto out = channels(2, kFrames);

    const int resetsBefore = plugin.resets.load();
    ASSERT_EQ(unit.setUInt32(kAudioUnitProperty_BypassEffect, 1), noErr);
    EXPECT_EQ(plugin.resets.load(), resetsBefore + 1);
    ASSERT_EQ(unit.setUInt32(kAudioUnitProperty_BypassEffect, 7), noErr); // on again: nothing
    EXPECT_EQ(plugin.resets.load(), resetsBefore + 1);
    UInt32 bypass = 0;
    UInt32 size = sizeof bypass;
    AudioUnitGetProperty(unit.instance, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &bypass,
                         &size);
    EXPECT_EQ(bypass, 1u);

    ASSERT_EQ(unit.render(out, kFrames), noErr);
    EXPECT_EQ(plugin.processCount.load(), 0);
    EXPECT_EQ(out[0][5], 0.3f);
    EXPECT_EQ(out[1][5], -0.4f);

    ASSERT_EQ(unit.setUInt32(kAudioUnitProperty_BypassEffect, 0), noErr);
    EXPECT_EQ(plugin.resets.load(), resetsBefore + 1);
    ASSERT_EQ(unit.render(out, kFrames), noErr);
    EXPECT_EQ(plugin.processCount.load(), 1);
    EXPECT_EQ(out[0][5], plugin.outputValue);
}

TEST(AUWrapperRender, InstrumentRendersItsOutputWithoutInputs) {
    FakePluginConfig config;
    config.instrument = true;
    setNextPlugin(config, {{}, true});
    AuHostUnit unit;
    ASSERT_EQ(unit.status, noErr);
    UInt32 inputs = 9;
    UInt32 size = sizeof inputs;
    AudioUnitGetProperty(unit.instance, kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, &inputs,
                         &size);
    EXPECT_EQ(inputs, 0u);
    ASSERT_EQ(unit.initialize(), noErr);
    auto out = channels(2, kFrames);
    ASSERT_EQ(unit.render(out, kFrames), noErr);
    EXPECT_EQ(lastTestPlugin()->processCount.load(), 1);
    EXPECT_EQ(out[1][kFrames - 1], lastTestPlugin()->outputValue);
}

TEST(AUWrapperRender, MidiInputReachesTheNextProcessAndSysExOutlivesTheHostsBuffer) {
    FakePluginConfig config;
    config.midiInputs = 1;
    AuHostUnit unit(config);
    ASSERT_EQ(unit.initialize(), noErr);
    HostSource source{channels(2, kFrames)};
    ASSERT_EQ(unit.connect(source), noErr);

    ASSERT_EQ(MusicDeviceMIDIEvent(unit.instance, 0x91, 60, 100, 7), noErr);
    std::vector<UInt8> message{0xF0, 0x7E, 0x01, 0x02, 0x03, 0xF7};
    const std::vector<UInt8> sent = message;
    ASSERT_EQ(MusicDeviceSysEx(unit.instance, message.data(), static_cast<UInt32>(message.size())), noErr);
    // The host reuses its buffer as soon as the call returns.
    std::fill(message.begin(), message.end(), UInt8{0xAA});
    std::vector<UInt8> tooLong(halvo::au::AUWrapper::kSysExRoom + 1, 0xF0);
    ASSERT_EQ(MusicDeviceSysEx(unit.instance, tooLong.data(), static_cast<UInt32>(tooLong.size())), noErr);

    auto out = channels(2, kFrames);
    ASSERT_EQ(unit.render(out, kFrames), noErr);
    const auto& received = unit.plugin().midiReceived;
    ASSERT_EQ(received.size(), 2u); // the message that does not fit is dropped
    EXPECT_EQ(received[0].kind, Toolkit::MidiEvent::ShortMessage);
    EXPECT_EQ(received[0].sampleOffset, 7);
    EXPECT_EQ(received[0].shortMessage.status, 0x91);
    EXPECT_EQ(received[0].shortMessage.data1, 60);
    EXPECT_EQ(received[0].shortMessage.data2, 100);
    EXPECT_EQ(received[1].kind, Toolkit::MidiEvent::DataBlock);
    ASSERT_EQ(received[1].dataBlock.size, sent.size());
    EXPECT_EQ(std::vector<UInt8>(received[1].dataBlock.bytes, received[1].dataBlock.bytes + sent.size()),
              sent);
}

TEST(AUWrapperRender, MidiIsDroppedByAPluginWithoutMidiInputs) {
    AuHostUnit unit;
    ASSERT_EQ(unit.initialize(), noErr);
    const UInt8 message[] = {0xF0, 0x01, 0xF7};
    EXPECT_EQ(MusicDeviceMIDIEvent(unit.instance, 0x90, 1, 2, 0), noErr);
    EXPECT_EQ(MusicDeviceSysEx(unit.instance, message, sizeof message), noErr);
    HostSource source{channels(2, kFrames)};
    ASSERT_EQ(unit.connect(source), noErr);
    auto out = channels(2, kFrames);
    ASSERT_EQ(unit.render(out, kFrames), noErr);
    EXPECT_TRUE(unit.plugin().midiReceived.empty());
}

struct MidiOutRecorder {
    std::vector<std::vector<MIDIPacket>> lists;

    static OSStatus receive(void* self, const AudioTimeStamp*, UInt32 output, const MIDIPacketList* packets) {
        EXPECT_EQ(output, 0u);
        std::vector<MIDIPacket> copy;
        const MIDIPacket* packet = &packets->packet[0];
        for (UInt32 i = 0; i < packets->numPackets; ++i, packet = MIDIPacketNext(packet))
            copy.push_back(*packet);
        static_cast<MidiOutRecorder*>(self)->lists.push_back(std::move(copy));
        return noErr;
    }
};

TEST(AUWrapperRender, MidiOutputIsSentEachRenderFromTheRoomReservedBeforehand) {
    FakePluginConfig config;
    config.midiOutputs = 1;
    setNextPlugin(config);
    AuHostUnit unit;
    FinalAuTestPlugin& plugin = *lastTestPlugin();
    MidiOutRecorder recorder;
    const AUMIDIOutputCallbackStruct callback{&MidiOutRecorder::receive, &recorder};
    EXPECT_EQ(AudioUnitSetProperty(unit.instance, kAudioUnitProperty_MIDIOutputCallback,
                                   kAudioUnitScope_Global, 0, &callback, 8),
              kAudioUnitErr_InvalidPropertyValue);
    ASSERT_EQ(AudioUnitSetProperty(unit.instance, kAudioUnitProperty_MIDIOutputCallback,
                                   kAudioUnitScope_Global, 0, &callback, sizeof callback),
              noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    HostSource source{channels(2, kFrames)};
    ASSERT_EQ(unit.connect(source), noErr);
    auto out = channels(2, kFrames);

    ASSERT_EQ(unit.render(out, kFrames), noErr);
    ASSERT_EQ(recorder.lists.size(), 1u);
    EXPECT_TRUE(recorder.lists[0].empty());

    constexpr int kEvents = 300;
    for (int i = 0; i < kEvents; ++i) {
        Toolkit::MidiEvent event{};
        event.kind = i == 5 ? Toolkit::MidiEvent::DataBlock : Toolkit::MidiEvent::ShortMessage;
        event.sampleOffset = i % static_cast<int>(kFrames);
        event.shortMessage = {static_cast<std::uint8_t>(0x90 | (i % 16)), static_cast<std::uint8_t>(i % 128),
                              64, 0, 0.0f};
        plugin.midiOutput().push_back(event);
    }
    ASSERT_EQ(unit.render(out, kFrames), noErr);
    ASSERT_EQ(recorder.lists.size(), 2u);
    const auto& packets = recorder.lists[1];
    ASSERT_EQ(packets.size(), static_cast<std::size_t>(kEvents - 1)); // the data block is skipped
    EXPECT_EQ(packets[0].length, 4);
    EXPECT_EQ(packets[0].data[0], 0x90);
    EXPECT_EQ(packets.back().timeStamp, static_cast<MIDITimeStamp>((kEvents - 1) % kFrames));
    EXPECT_EQ(packets.back().data[1], (kEvents - 1) % 128);
    EXPECT_EQ(packets[5].data[1], 6); // event 5 was not a short message

    // More than the reserved room in one block: the room's worth is sent, nothing grows.
    plugin.midiOutput().assign(static_cast<std::size_t>(halvo::au::AUWrapper::kMidiOutCapacity) + 10,
                               plugin.midiOutput().front());
    ASSERT_EQ(unit.render(out, kFrames), noErr);
    ASSERT_EQ(recorder.lists.size(), 3u);
    EXPECT_EQ(recorder.lists[2].size(), static_cast<std::size_t>(halvo::au::AUWrapper::kMidiOutCapacity));

    CFArrayRef names = nullptr;
    UInt32 size = sizeof names;
    ASSERT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitProperty_MIDIOutputCallbackInfo,
                                   kAudioUnitScope_Global, 0, &names, &size),
              noErr);
    ASSERT_EQ(CFArrayGetCount(names), 1);
    char name[32] = {};
    CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(names, 0)), name, sizeof name,
                       kCFStringEncodingUTF8);
    EXPECT_STREQ(name, "MIDI Callback");
    CFRelease(names);
}

TEST(AUWrapperRender, MidiOutputPropertiesExistOnlyWithMidiOutputs) {
    AuHostUnit unit;
    UInt32 size = 0;
    Boolean writable = false;
    for (AudioUnitPropertyID id :
         {kAudioUnitProperty_MIDIOutputCallbackInfo, kAudioUnitProperty_MIDIOutputCallback})
        EXPECT_EQ(AudioUnitGetPropertyInfo(unit.instance, id, kAudioUnitScope_Global, 0, &size, &writable),
                  kAudioUnitErr_InvalidProperty);
}

TEST(AUWrapperRender, RenderingAllocatesNothingAfterInitialize) {
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "the sanitizer keeps its own allocator";
    FakePluginConfig config;
    config.midiInputs = 1;
    config.midiOutputs = 1;
    config.sideChains = 1;
    AuHostUnit unit(config);
    MidiOutRecorder recorder;
    recorder.lists.reserve(16);
    const AUMIDIOutputCallbackStruct callback{
        [](void*, const AudioTimeStamp*, UInt32, const MIDIPacketList*) { return noErr; }, nullptr};
    ASSERT_EQ(AudioUnitSetProperty(unit.instance, kAudioUnitProperty_MIDIOutputCallback,
                                   kAudioUnitScope_Global, 0, &callback, sizeof callback),
              noErr);
    ASSERT_EQ(unit.setMaxFrames(512), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    HostSource main{channels(2, 512, 0.1f)};
    HostSource sideChain{channels(1, 512, 0.2f)};
    ASSERT_EQ(unit.connect(main), noErr);
    ASSERT_EQ(unit.connect(sideChain, 1), noErr);
    auto out = channels(2, 512);
    HostBufferList list(out);
    const AudioTimeStamp stamp = timeStamp();
    const UInt8 message[] = {0xF0, 0x01, 0x02, 0xF7};
    ASSERT_EQ(AudioUnitRender(unit.instance, nullptr, &stamp, 0, 512, &list.get()), noErr); // warm-up
    const AllocationCounter counter;
    for (int block = 0; block < 8; ++block) {
        // More notes than a block's first MIDI output room held: the plug-in echoes them all.
        for (int note = 0; note < 300; ++note)
            MusicDeviceMIDIEvent(unit.instance, 0x90, static_cast<UInt32>(note % 128), 100,
                                 static_cast<UInt32>(note));
        MusicDeviceSysEx(unit.instance, message, sizeof message);
        AudioUnitSetParameter(unit.instance, 0, kAudioUnitScope_Global, 0, 0.1f * static_cast<float>(block),
                              0);
        ASSERT_EQ(AudioUnitRender(unit.instance, nullptr, &stamp, 0, 512, &list.get()), noErr);
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
    EXPECT_EQ(unit.plugin().processCount.load(), 9);
}

TEST(AUWrapperRender, AHostBeyondItsMaximumIsRefusedByTheSdk) {
    AuHostUnit unit;
    ASSERT_EQ(unit.setMaxFrames(64), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    HostSource source{channels(2, 128)};
    ASSERT_EQ(unit.connect(source), noErr);
    auto out = channels(2, 128);
    EXPECT_EQ(unit.render(out, 128), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(unit.render(out, 64), noErr);
}

} // namespace au_wrapper_render_test
