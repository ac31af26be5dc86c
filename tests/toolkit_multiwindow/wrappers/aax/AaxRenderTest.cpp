#include "AaxPluginHook.h"
#include "AaxTestHost.h"

#include "support/AllocationCounter.h"
#include "toolkit_multiwindow/wrappers/aax/AaxHostTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// The seam for this executable: the hook's plug-in when one is set, else the kit's FakePlugin.
AudioPluginBase* createPluginInstance() {
    if (auto& hook = halvo::test::aax::pluginFactoryHook())
        return hook();
    return halvo::test::FakePluginKit::create();
}

namespace aax_render_test {

using namespace halvo::test;
using namespace halvo::test::aax;
using halvo::aax::AaxWrapperParameters;

// A FakePlugin that sends the MIDI records a test gives it, once per block, and remembers the
// side-chain channel it was handed.
class MidiSendingPlugin : public FakePlugin {
  public:
    using FakePlugin::FakePlugin;
    const float* lastSideChain = nullptr;
    bool start() override {
        midiOutputEvents.reserve(64);
        return FakePlugin::start();
    }
    void process(float** inputs, float** outputs, int numSamples) override {
        FakePlugin::process(inputs, outputs, numSamples);
        lastSideChain = sideChainActive.load() ? inputs[getNumInputs()] : nullptr;
        midiOutputEvents.clear();
        for (int i = 0; i < toSendCount && static_cast<std::size_t>(i) < midiOutputEvents.capacity(); ++i)
            midiOutputEvents.push_back(toSend[i]);
    }
    Toolkit::MidiEvent toSend[8] = {};
    int toSendCount = 0;
};

struct Session {
    explicit Session(FakePluginConfig config = {}, AAX_EStemFormat in = AAX_eStemFormat_Stereo,
                     AAX_EStemFormat out = AAX_eStemFormat_Stereo)
        : scan(config) {
        FakePluginKit::configure(config);
        const AAX_VComponentDescriptor* component = scan.component(in, out);
        if (component == nullptr)
            component = scan.effect()->Components().back();
        instance = std::make_unique<HostInstance>(*scan.effect(), *component, in, out);
    }
    HostInstance& host() { return *instance; }
    FinalFakePlugin& plugin() { return instance->plugin(); }

    Scan scan;
    std::unique_ptr<HostInstance> instance;
};

struct Buffers {
    Buffers(int channels, int frames, float value = 0.0f)
        : data(static_cast<std::size_t>(channels),
               std::vector<float>(static_cast<std::size_t>(frames), value)) {}
    std::vector<float*> pointers() {
        std::vector<float*> result;
        for (auto& channel : data)
            result.push_back(channel.data());
        return result;
    }
    float* operator[](int channel) { return data[static_cast<std::size_t>(channel)].data(); }
    std::vector<std::vector<float>> data;
};

TEST(AaxRender, StereoChannelsAndBlock) {
    Session session;
    Buffers in(2, 256, 0.5f), out(2, 256);
    session.host().render(in.pointers(), out.pointers(), 256);
    auto& plugin = session.plugin();
    EXPECT_EQ(plugin.processCount.load(), 1);
    EXPECT_EQ(plugin.lastNumSamples.load(), 256);
    EXPECT_EQ(plugin.lastInputs[0], in[0]);
    EXPECT_EQ(plugin.lastInputs[1], in[1]);
    EXPECT_EQ(plugin.lastOutputs[0], out[0]);
    EXPECT_EQ(plugin.lastOutputs[1], out[1]);
    for (auto& channel : out.data)
        for (float sample : channel)
            ASSERT_EQ(sample, 0.25f);
    EXPECT_FALSE(plugin.lastSideChainActive.load());
}

TEST(AaxRender, MonoMonoFeedsBothInputsAndDropsTheSecondOutput) {
    Session session({}, AAX_eStemFormat_Mono, AAX_eStemFormat_Mono);
    Buffers in(1, 128, 0.5f), out(1, 128);
    session.host().render(in.pointers(), out.pointers(), 128);
    auto& plugin = session.plugin();
    EXPECT_EQ(plugin.getNumInputs(), 2);
    EXPECT_EQ(plugin.lastInputs[0], in[0]);
    EXPECT_EQ(plugin.lastInputs[1], in[0]);
    EXPECT_EQ(plugin.lastOutputs[0], out[0]);
    EXPECT_NE(plugin.lastOutputs[1], out[0]);
    EXPECT_EQ(out.data[0][127], 0.25f);
}

TEST(AaxRender, FiveOneTakesTheStemOrder) {
    FakePluginConfig config;
    config.acceptSurround = true;
    Session session(config, AAX_eStemFormat_5_1, AAX_eStemFormat_5_1);
    EXPECT_EQ(session.plugin().countCalls("setup 63 63 1"), 1);
    Buffers in(6, 64), out(6, 64);
    session.host().render(in.pointers(), out.pointers(), 64);
    auto& plugin = session.plugin();
    // Plug-in order L R C LFE LS RS; host order L C R LS RS LFE.
    const int hostOf[6] = {0, 2, 1, 5, 3, 4};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(plugin.lastInputs[c], in[hostOf[c]]) << c;
        EXPECT_EQ(plugin.lastOutputs[c], out[hostOf[c]]) << c;
    }
}

TEST(AaxRender, SeveralBusesUseTheAuxiliaryStems) {
    FakePluginConfig config;
    config.maxOutputBuses = 2;
    Session session(config);
    EXPECT_EQ(session.plugin().countCalls("setup 3 3 2"), 1);
    Buffers in(2, 64), out(4, 64);
    session.host().render(in.pointers(), out.pointers(), 64);
    auto& plugin = session.plugin();
    ASSERT_EQ(plugin.getNumOutputs(), 4);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(plugin.lastOutputs[c], out[c]) << c;
    EXPECT_EQ(plugin.lastInputs[0], in[0]);
    EXPECT_EQ(plugin.lastInputs[1], in[1]);
}

TEST(AaxRender, SideChainFollowsThePluginInputs) {
    FakePluginConfig config;
    config.sideChains = 1;
    MidiSendingPlugin* recorder = nullptr;
    ScopedPluginFactory factory([&] {
        auto* plugin = new AudioPluginFinal<MidiSendingPlugin>(config);
        plugin->init();
        recorder = plugin;
        return plugin;
    });
    Session session(config);
    Buffers in(3, 64), out(2, 64);
    session.host().render(in.pointers(), out.pointers(), 64, 2);
    ASSERT_NE(recorder, nullptr);
    FakePlugin& plugin = *recorder;
    EXPECT_TRUE(plugin.lastSideChainActive.load());
    EXPECT_EQ(recorder->lastSideChain, in[2]);
    EXPECT_EQ(plugin.lastInputs[0], in[0]);
    session.host().render(in.pointers(), out.pointers(), 64, 0);
    EXPECT_FALSE(plugin.lastSideChainActive.load());
    EXPECT_EQ(recorder->lastSideChain, nullptr);
}

TEST(AaxRender, LongBlocksRunInPiecesWithTheirMidi) {
    FakePluginConfig config;
    config.midiInputs = 1;
    Session session(config);
    session.host().midiInputs[0].packets = {midiPacket(0, 3, 0x90, 60, 100), midiPacket(1500, 3, 0x80, 60, 0),
                                            midiPacket(2500, 3, 0xB0, 7, 1), midiPacket(2501, 3, 0xB0, 7, 2)};
    Buffers in(2, 2500, 0.5f), out(2, 2500);
    session.host().render(in.pointers(), out.pointers(), 2500);
    auto& plugin = session.plugin();
    EXPECT_EQ(plugin.processCount.load(), 3);
    EXPECT_EQ(plugin.lastNumSamples.load(), 452);
    EXPECT_EQ(plugin.lastInputs[0], in[0] + 2048);
    EXPECT_EQ(plugin.lastOutputs[1], out[1] + 2048);
    for (auto& channel : out.data)
        for (float sample : channel)
            ASSERT_EQ(sample, 0.25f);
    ASSERT_EQ(plugin.midiReceived.size(), 3u);
    EXPECT_EQ(plugin.midiReceived[0].sampleOffset, 0);
    EXPECT_EQ(plugin.midiReceived[1].sampleOffset, 1500 - 1024);
    EXPECT_EQ(plugin.midiReceived[1].shortMessage.status, 0x80);
    EXPECT_EQ(plugin.midiReceived[2].sampleOffset, 2500 - 2048); // equal to the block's length: passed
    EXPECT_EQ(plugin.midiReceived[2].shortMessage.data2, 1);
}

TEST(AaxRender, ShortMessagesAndTimeStamps) {
    FakePluginConfig config;
    config.midiInputs = 1;
    Session session(config);
    session.host().midiInputs[0].packets = {midiPacket(0, 3, 0x90, 60, 100), midiPacket(10, 2, 0xC0, 5),
                                            midiPacket(64, 3, 0xE0, 1, 2), midiPacket(65, 3, 0xE0, 3, 4)};
    Buffers in(2, 64), out(2, 64);
    session.host().render(in.pointers(), out.pointers(), 64);
    const auto& received = session.plugin().midiReceived;
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].kind, Toolkit::MidiEvent::ShortMessage);
    EXPECT_EQ(received[0].port, 0u);
    EXPECT_EQ(received[0].bytes[0], 0x90);
    EXPECT_EQ(received[0].bytes[1], 60);
    EXPECT_EQ(received[0].bytes[2], 100);
    EXPECT_EQ(received[1].sampleOffset, 10);
    EXPECT_EQ(received[1].bytes[0], 0xC0);
    EXPECT_EQ(received[1].bytes[2], 0); // only its length was copied
    EXPECT_EQ(received[2].sampleOffset, 64);
}

std::vector<std::uint8_t> bytesOf(const Toolkit::MidiEvent& event) {
    return std::vector<std::uint8_t>(event.dataBlock.bytes, event.dataBlock.bytes + event.dataBlock.size);
}

TEST(AaxRender, SysexRunsAreReassembled) {
    struct Case {
        const char* name;
        std::vector<AAX_CMidiPacket> packets;
        std::vector<std::vector<std::uint8_t>> messages;
        std::vector<std::int32_t> offsets;
    };
    const std::vector<Case> cases = {
        {"end in byte 3",
         {midiPacket(4, 4, 0xF0, 0x41, 0x10, 0x42), midiPacket(4, 4, 0x12, 0x00, 0x00, 0xF7)},
         {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0xF7}},
         {4}},
        {"end alone in the next packet",
         {midiPacket(1, 4, 0xF0, 0x7E, 0x7F, 0x09), midiPacket(1, 4, 0x01, 0x02, 0x03, 0x04),
          midiPacket(1, 1, 0xF7, 0, 0, 0)},
         {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x02, 0x03, 0x04, 0xF7}},
         {1}},
        {"short message", {midiPacket(0, 3, 0xF0, 0x01, 0xF7)}, {{0xF0, 0x01, 0xF7}}, {0}},
        {"two messages in one block",
         {midiPacket(2, 4, 0xF0, 0x41, 0x10, 0x42), midiPacket(2, 4, 0x12, 0x00, 0x00, 0xF7),
          midiPacket(9, 4, 0xF0, 0x7E, 0x7F, 0x09), midiPacket(9, 4, 0x01, 0x02, 0x03, 0x04),
          midiPacket(9, 1, 0xF7, 0, 0, 0)},
         {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0xF7},
          {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x02, 0x03, 0x04, 0xF7}},
         {2, 9}},
        {"unterminated run is dropped",
         {midiPacket(0, 3, 0x90, 1, 2), midiPacket(3, 4, 0xF0, 0x01, 0x02, 0x03),
          midiPacket(3, 4, 4, 5, 6, 7)},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePluginConfig config;
        config.midiInputs = 1;
        Session session(config);
        session.host().midiInputs[0].packets = c.packets;
        Buffers in(2, 32), out(2, 32);
        session.host().render(in.pointers(), out.pointers(), 32);
        std::vector<std::vector<std::uint8_t>> messages;
        for (const auto& event : session.plugin().midiReceived)
            if (event.kind == Toolkit::MidiEvent::DataBlock)
                messages.push_back(bytesOf(event));
        EXPECT_EQ(messages, c.messages);
        std::vector<std::int32_t> offsets;
        for (const auto& event : session.plugin().midiReceived)
            if (event.kind == Toolkit::MidiEvent::DataBlock)
                offsets.push_back(event.sampleOffset);
        EXPECT_EQ(offsets, c.offsets); // the time stamp of each run's first packet
    }
}

TEST(AaxRender, MidiOutputPackets) {
    FakePluginConfig config;
    config.midiOutputs = 2;
    FakePluginKit::configure(config);
    MidiSendingPlugin* sender = nullptr;
    ScopedPluginFactory factory([&] {
        auto* plugin = new AudioPluginFinal<MidiSendingPlugin>(config);
        plugin->init();
        sender = plugin;
        return plugin;
    });
    Session session(config);
    ASSERT_NE(sender, nullptr);
    const auto shortEvent = [](std::uint32_t port, std::int32_t offset, std::uint8_t status) {
        Toolkit::MidiEvent event{};
        event.kind = Toolkit::MidiEvent::ShortMessage;
        event.port = port;
        event.sampleOffset = offset;
        event.bytes[0] = status;
        event.bytes[1] = 0x40;
        event.bytes[2] = 0x7F;
        return event;
    };
    sender->toSend[0] = shortEvent(0, 5, 0x90);
    sender->toSend[1] = shortEvent(1, 7, 0x80);
    sender->toSend[2] = shortEvent(0, 9, 0xB0);
    sender->toSend[2].kind = Toolkit::MidiEvent::DataBlock; // other kinds are not sent
    sender->toSend[3] = shortEvent(5, 1, 0xA0);             // a bus the plug-in does not have
    sender->toSendCount = 4;
    Buffers in(2, 64), out(2, 64);
    session.host().render(in.pointers(), out.pointers(), 64);
    const auto& posted0 = session.host().midiOutputs[0].posted;
    const auto& posted1 = session.host().midiOutputs[1].posted;
    ASSERT_EQ(posted0.size(), 1u);
    EXPECT_EQ(posted0[0].mTimestamp, 5u);
    EXPECT_EQ(posted0[0].mLength, 4u);
    EXPECT_EQ(posted0[0].mData[0], 0x90);
    EXPECT_EQ(posted0[0].mData[2], 0x7F);
    EXPECT_EQ(posted0[0].mIsImmediate, 0);
    ASSERT_EQ(posted1.size(), 1u);
    EXPECT_EQ(posted1[0].mTimestamp, 7u);

    // A bus whose output node is missing gets nothing posted.
    session.host().setCell(8263, nullptr);
    session.host().render(in.pointers(), out.pointers(), 64);
    EXPECT_EQ(posted0.size(), 2u);
    EXPECT_EQ(posted1.size(), 1u);
}

TEST(AaxRender, MidiOutputOfLongBlocksKeepsEachPiecesOffset) {
    FakePluginConfig config;
    config.midiOutputs = 1;
    FakePluginKit::configure(config);
    MidiSendingPlugin* sender = nullptr;
    ScopedPluginFactory factory([&] {
        auto* plugin = new AudioPluginFinal<MidiSendingPlugin>(config);
        plugin->init();
        sender = plugin;
        return plugin;
    });
    Session session(config);
    ASSERT_NE(sender, nullptr);
    // Every piece sends the same two records, at its start and at its sample 400.
    for (const std::int32_t offset : {0, 400}) {
        Toolkit::MidiEvent& event = sender->toSend[sender->toSendCount++];
        event.kind = Toolkit::MidiEvent::ShortMessage;
        event.sampleOffset = offset;
        event.bytes[0] = 0x90;
        event.bytes[1] = static_cast<std::uint8_t>(offset / 8);
        event.bytes[2] = 0x40;
    }
    Buffers in(2, 2500), out(2, 2500);
    session.host().render(in.pointers(), out.pointers(), 2500); // pieces at 0, 1024 and 2048
    const auto& posted = session.host().midiOutputs[0].posted;
    const std::uint32_t expected[] = {0, 400, 1024, 1424, 2048, 2448};
    ASSERT_EQ(posted.size(), std::size(expected));
    for (std::size_t i = 0; i < posted.size(); ++i)
        EXPECT_EQ(posted[i].mTimestamp, expected[i]) << i;
}

TEST(AaxRender, NullContextsAreSkipped) {
    Session session;
    Buffers in(2, 16), out(2, 16);
    session.host().render(in.pointers(), out.pointers(), 16);
    void* const contexts[] = {nullptr};
    halvo::aax::aaxRenderAudio(contexts, contexts + 1);
    EXPECT_EQ(session.plugin().processCount.load(), 1);
}

TEST(AaxRender, RenderAllocatesNothing) {
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "sanitizer build";
    FakePluginConfig config;
    config.midiInputs = 1;
    Session session(config);
    session.host().midiInputs[0].packets = {midiPacket(0, 3, 0x90, 60, 100),
                                            midiPacket(1, 4, 0xF0, 1, 2, 0xF7)};
    Buffers in(2, 3000), out(2, 3000);
    const auto inputs = in.pointers();
    const auto outputs = out.pointers();
    session.host().render(inputs, outputs, 3000); // the host's own storage is made here
    session.host().transport.sampleLocation = 48000;
    AllocationCounter counter;
    session.host().render(inputs, outputs, 3000);
    Toolkit::HostTimeInfo info{};
    session.host().effect().notify(Toolkit::HostTimeInfoRequest, &info);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Host time

Toolkit::HostTimeInfo hostTime(Session& session) {
    Toolkit::HostTimeInfo info{};
    EXPECT_TRUE(session.host().effect().notify(Toolkit::HostTimeInfoRequest, &info));
    return info;
}

TEST(AaxHostTime, DefaultsBeforeTheFirstRender) {
    Session session;
    const auto info = hostTime(session);
    EXPECT_EQ(info.state, 0x3E00u);
    EXPECT_EQ(info.tempo, 120.0);
    EXPECT_EQ(info.timeSigNumerator, 4);
    EXPECT_EQ(info.timeSigDenominator, 4);
    EXPECT_EQ(info.projectTimeSamples, 0);
    EXPECT_EQ(info.projectTimeMusic, 0.0);
    EXPECT_EQ(info.barPositionMusic, 0.0);
    EXPECT_EQ(info.frameRate.framesPerSecond, 25u);
    EXPECT_EQ(info.frameRate.flags, 0u);
    EXPECT_EQ(info.sampleRate, 48000.0);
}

TEST(AaxHostTime, TransportValuesAndBarStart) {
    Session session;
    auto& transport = session.host().transport;
    transport.sampleLocation = 200000;
    transport.bars = 3;
    transport.playing = true;
    transport.loop = true;
    transport.loopStartTicks = 960000;
    transport.loopEndTicks = 4 * 960000;
    Buffers in(2, 16), out(2, 16);
    session.host().render(in.pointers(), out.pointers(), 16);
    const auto info = hostTime(session);
    // Bar 3 in 4/4 at 120 beats per minute and 48 kHz: 8 beats of 24,000 samples.
    EXPECT_EQ(transport.lastTickLocation, 192000);
    EXPECT_NEAR(info.barPositionMusic, 8.0, 1e-9);
    EXPECT_NEAR(info.projectTimeMusic, 200000.0 / 24000.0, 1e-6); // ticks rounded by the host
    EXPECT_EQ(info.projectTimeSamples, 200000);
    EXPECT_EQ(info.state, 0x3E00u | 2u | 4u);
    EXPECT_EQ(info.cycleStartMusic, 1.0);
    EXPECT_EQ(info.cycleEndMusic, 4.0);
}

TEST(AaxHostTime, FrameRateCodes) {
    struct Case {
        AAX_EFrameRate code;
        std::uint32_t fps, flags;
    };
    const Case cases[] = {{AAX_eFrameRate_24Frame, 24, 0},         {AAX_eFrameRate_25Frame, 25, 0},
                          {AAX_eFrameRate_2997NonDrop, 30, 1},     {AAX_eFrameRate_2997DropFrame, 30, 3},
                          {AAX_eFrameRate_30NonDrop, 30, 0},       {AAX_eFrameRate_30DropFrame, 30, 2},
                          {AAX_eFrameRate_23976, 24, 1},           {AAX_eFrameRate_Undeclared, 25, 0},
                          {static_cast<AAX_EFrameRate>(42), 25, 0}};
    Toolkit::HostTimeInfo info{};
    HostTransport transport;
    for (const Case& c : cases) {
        transport.frameRate = c.code;
        halvo::aax::fillAaxHostTime(info, &transport, 48000.0);
        EXPECT_EQ(info.frameRate.framesPerSecond, c.fps) << c.code;
        EXPECT_EQ(info.frameRate.flags, c.flags) << c.code;
    }
}

TEST(AaxHostTime, TempoOrTicksPerQuarterNotPositive) {
    HostTransport transport;
    transport.sampleLocation = 96000;
    transport.bars = 3;
    transport.tempo = 0.0;
    Toolkit::HostTimeInfo info{};
    halvo::aax::fillAaxHostTime(info, &transport, 48000.0);
    EXPECT_EQ(info.barPositionMusic, 0.0);
    EXPECT_EQ(info.tempo, 0.0);
    EXPECT_TRUE(std::isfinite(info.projectTimeMusic));
    EXPECT_EQ(transport.lastTickLocation, 96000); // only the current position was asked for

    transport.tempo = -30.0;
    halvo::aax::fillAaxHostTime(info, &transport, 48000.0);
    EXPECT_EQ(info.barPositionMusic, 0.0);

    transport.tempo = 120.0;
    transport.ticksPerQuarter = 0;
    halvo::aax::fillAaxHostTime(info, &transport, 48000.0);
    EXPECT_EQ(info.projectTimeMusic, 0.0);
    EXPECT_EQ(info.barPositionMusic, 0.0);
    EXPECT_EQ(info.cycleStartMusic, 0.0);
    EXPECT_EQ(info.cycleEndMusic, 0.0);
}

} // namespace aax_render_test
