// The block entry: automation, hidden MIDI parameters, events, channel lining-up and side chains.

#include "EffectHarness.h"
#include "platform/vst3/SpeakerArrangement.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace halvo::test::vst3 {
namespace {

constexpr int32 kFrames = 64;

struct Buffers {
    std::vector<float> inL = std::vector<float>(kFrames, 0.5f);
    std::vector<float> inR = std::vector<float>(kFrames, -0.5f);
    std::vector<float> outL = std::vector<float>(kFrames, 9.0f);
    std::vector<float> outR = std::vector<float>(kFrames, 9.0f);
    std::vector<std::vector<float*>> inputs{{inL.data(), inR.data()}};
    std::vector<std::vector<float*>> outputs{{outL.data(), outR.data()}};
};

TEST(VST3WrapperEffectProcessTest, AutomationUsesTheLastPointWithoutEcho) {
    EffectHarness harness;
    ComponentHandler handler;
    harness.effect->setComponentHandler(&handler);
    harness.activate(kFrames);
    Buffers buffers;
    ParameterChanges changes;
    changes.add(0, {{0, 0.2}, {100, 0.8}});
    changes.add(5000, {{0, 0.3}}); // names no parameter: skipped
    EXPECT_EQ(harness.process(buffers.inputs, buffers.outputs, kFrames, &changes), kResultOk);
    EXPECT_FLOAT_EQ(harness.plugin().getParameterValue(0), 0.8f);
    EXPECT_EQ(handler.count("perform"), 0);
    EXPECT_EQ(harness.plugin().processCount.load(), 1);
    EXPECT_TRUE(std::all_of(buffers.outL.begin(), buffers.outL.end(), [](float s) { return s == 0.25f; }));
    harness.effect->setComponentHandler(nullptr);
}

TEST(VST3WrapperEffectProcessTest, HiddenParametersAndEventsBecomeMidi) {
    FakePluginConfig config;
    config.midiInputs = 1;
    EffectHarness harness(config);
    harness.activate(kFrames);
    auto& plugin = harness.plugin();
    const int32 p = 3;
    const int32 base = harness.effect->getProgramChangeParameterBase();
    Buffers buffers;
    ParameterChanges changes;
    changes.add(static_cast<ParamID>(base + 3), {{1, 0.0}, {7, 1.0}}); // program change, channel 4
    changes.add(static_cast<ParamID>(p + 129), {{2, 0.5}});            // pitch bend, channel 1
    changes.add(static_cast<ParamID>(p + 130 + 7), {{3, 1.0}});        // CC 7, channel 2
    changes.add(static_cast<ParamID>(base + 16), {{4, 1.0}});          // past the lists: skipped
    EventList events;
    Event noteOn{};
    noteOn.type = Event::kNoteOnEvent;
    noteOn.sampleOffset = 5;
    noteOn.noteOn = {3, 60, 0.0f, 1.0f, 0, 1};
    events.events.push_back(noteOn);
    noteOn.noteOn.velocity = 0.0f;
    events.events.push_back(noteOn);
    Event chord{};
    chord.type = Event::kChordEvent; // not passed on
    events.events.push_back(chord);
    ASSERT_EQ(harness.process(buffers.inputs, buffers.outputs, kFrames, &changes, &events), kResultOk);

    const auto& midi = plugin.midiReceived;
    ASSERT_EQ(midi.size(), 6u);
    EXPECT_EQ(midi[0].shortMessage.status, 0xC3);
    EXPECT_EQ(midi[0].shortMessage.data1, 0);
    EXPECT_EQ(midi[0].sampleOffset, 1);
    EXPECT_EQ(midi[1].shortMessage.data1, 127);
    EXPECT_EQ(midi[1].sampleOffset, 7);
    EXPECT_EQ(midi[2].shortMessage.status, 0xE0);
    EXPECT_EQ(midi[2].shortMessage.data1, 0x00);
    EXPECT_EQ(midi[2].shortMessage.data2, 0x40);
    EXPECT_EQ(midi[3].shortMessage.status, 0xB1);
    EXPECT_EQ(midi[3].shortMessage.data1, 7);
    EXPECT_EQ(midi[3].shortMessage.data2, 127);
    EXPECT_EQ(midi[4].shortMessage.status, 0x93);
    EXPECT_EQ(midi[4].shortMessage.data2, 127);
    EXPECT_EQ(midi[4].sampleOffset, 5);
    EXPECT_EQ(midi[5].shortMessage.data2, 0);
}

TEST(VST3WrapperEffectProcessTest, MonoHostBusFeedsBothInputsAndSurplusOutputIsDiscarded) {
    FakePluginConfig config;
    config.refuseMono = true;
    EffectHarness harness(config);
    SpeakerArrangement in = Speakers::kMono;
    SpeakerArrangement out = Speakers::kMono;
    ASSERT_EQ(harness.effect->setBusArrangements(&in, 1, &out, 1), kResultOk);
    harness.activate(kFrames);
    auto& plugin = harness.plugin();
    ASSERT_EQ(plugin.getNumInputs(), 2);
    ASSERT_EQ(plugin.getNumOutputs(), 2);
    std::vector<float> mono(kFrames, 0.5f), output(kFrames, 9.0f);
    std::vector<std::vector<float*>> inputs{{mono.data()}};
    std::vector<std::vector<float*>> outputs{{output.data()}};
    ASSERT_EQ(harness.process(inputs, outputs, kFrames), kResultOk);
    EXPECT_EQ(plugin.lastInputs[0], mono.data());
    EXPECT_EQ(plugin.lastInputs[1], mono.data());
    EXPECT_EQ(plugin.lastOutputs[0], output.data());
    EXPECT_NE(plugin.lastOutputs[1], output.data());
    EXPECT_NE(plugin.lastOutputs[1], nullptr);
    EXPECT_EQ(output[0], 0.25f);
}

TEST(VST3WrapperEffectProcessTest, BusesWithoutBuffersReadSilenceAndWriteTheDiscardBuffer) {
    EffectHarness harness;
    harness.activate(kFrames);
    auto& plugin = harness.plugin();
    // Buses that claim channels but hand no channel array.
    std::vector<AudioBusBuffers> in(1), out(1);
    in[0].numChannels = 2;
    in[0].channelBuffers32 = nullptr;
    out[0].numChannels = 2;
    out[0].channelBuffers32 = nullptr;
    ProcessData data = blockOver(in, out, kFrames);
    ASSERT_EQ(harness.effect->process(data), kResultOk);
    ASSERT_NE(plugin.lastInputs[0], nullptr);
    EXPECT_EQ(plugin.lastInputs[0], plugin.lastInputs[1]);
    EXPECT_TRUE(
        std::all_of(plugin.lastInputs[0], plugin.lastInputs[0] + kFrames, [](float s) { return s == 0.0f; }));
    EXPECT_EQ(plugin.lastOutputs[0], plugin.lastOutputs[1]);

    // The mono branch reads through the silent buffer as well.
    in[0].numChannels = 1;
    ASSERT_EQ(harness.effect->process(data), kResultOk);
    EXPECT_TRUE(
        std::all_of(plugin.lastInputs[1], plugin.lastInputs[1] + kFrames, [](float s) { return s == 0.0f; }));

    // No buses at all: every plug-in channel still gets a buffer.
    data.numInputs = 0;
    data.numOutputs = 0;
    data.inputs = nullptr;
    data.outputs = nullptr;
    data.numSamples = 0;
    ASSERT_EQ(harness.effect->process(data), kResultOk);
    EXPECT_EQ(plugin.lastNumSamples.load(), 0);
}

TEST(VST3WrapperEffectProcessTest, ChannelsBeyondThePointerArraysAreNotTaken) {
    EffectHarness harness;
    harness.activate(kFrames);
    std::vector<float> samples(kFrames, 0.5f);
    std::vector<float*> many(1500, samples.data()); // more channels than one block carries
    std::vector<AudioBusBuffers> in(2), out(2);
    for (auto* buses : {&in, &out})
        for (auto& bus : *buses) {
            bus.numChannels = static_cast<int32>(many.size());
            bus.channelBuffers32 = many.data();
        }
    ProcessData data = blockOver(in, out, kFrames);
    ASSERT_EQ(harness.effect->process(data), kResultOk);
    EXPECT_EQ(harness.plugin().lastInputs[0], samples.data());
    EXPECT_EQ(harness.plugin().lastOutputs[1], samples.data());
}

TEST(VST3WrapperEffectProcessTest, SideChainFollowsTheSecondInputBus) {
    FakePluginConfig config;
    config.sideChains = 1;
    EffectHarness harness(config);
    harness.activate(kFrames);
    Buffers buffers;
    std::vector<float> side(kFrames, 0.1f);
    buffers.inputs.push_back({side.data()});
    ASSERT_EQ(harness.process(buffers.inputs, buffers.outputs, kFrames), kResultOk);
    EXPECT_TRUE(harness.plugin().lastSideChainActive.load());
    ASSERT_EQ(harness.effect->activateBus(kAudio, kInput, 1, false), kResultOk);
    ASSERT_EQ(harness.process(buffers.inputs, buffers.outputs, kFrames), kResultOk);
    EXPECT_FALSE(harness.plugin().lastSideChainActive.load());
}

// The output silence flags answer every channel of every bus from its samples alone, whatever the
// host preset: a bit for a channel whose every sample is 0, none for one with any other sample
// (only its first, only its last, or a tiny one). Two stereo output buses; the fake plays its
// stereo side chain's left channel on each bus's first channel and its right on the second.
struct SilenceFlagsCase {
    const char* name;
    int leftAt; // the one non-zero sample of the left channel, or -1
    float leftValue;
    bool rightSounds; // the right channel carries a steady level throughout
    uint64 expected;  // per bus
};

class VST3WrapperEffectSilenceFlagsTest : public testing::TestWithParam<SilenceFlagsCase> {};

TEST_P(VST3WrapperEffectSilenceFlagsTest, EachBitSaysWhetherItsChannelIsAllZeros) {
    const SilenceFlagsCase& item = GetParam();
    FakePluginConfig config;
    config.sideChains = 1;
    config.sideChainMask = Toolkit::SpeakerLayout::Stereo;
    config.outputFollowsSideChainAndMidi = true;
    config.maxOutputBuses = 2;
    EffectHarness harness(config);
    SpeakerArrangement ins[2] = {Speakers::kStereo, Speakers::kStereo};
    SpeakerArrangement outs[2] = {Speakers::kStereo, Speakers::kStereo};
    ASSERT_EQ(harness.effect->setBusArrangements(ins, 2, outs, 2), kResultOk);
    harness.activate(kFrames);
    ASSERT_EQ(harness.plugin().getNumOutputs(), 4);
    harness.plugin().outputValue = 0.0f;

    std::vector<float> main(kFrames, 0.0f), sideLeft(kFrames, 0.0f), sideRight(kFrames, 0.0f);
    if (item.leftAt >= 0)
        sideLeft[static_cast<std::size_t>(item.leftAt)] = item.leftValue;
    if (item.rightSounds)
        std::fill(sideRight.begin(), sideRight.end(), 0.5f);
    float* mainChannels[2] = {main.data(), main.data()};
    float* sideChannels[2] = {sideLeft.data(), sideRight.data()};
    std::vector<std::vector<float>> outputs(4, std::vector<float>(kFrames, 9.0f));
    float* busOne[2] = {outputs[0].data(), outputs[1].data()};
    float* busTwo[2] = {outputs[2].data(), outputs[3].data()};
    std::vector<AudioBusBuffers> in(2), out(2);
    in[0].numChannels = in[1].numChannels = out[0].numChannels = out[1].numChannels = 2;
    in[0].channelBuffers32 = mainChannels;
    in[1].channelBuffers32 = sideChannels;
    out[0].channelBuffers32 = busOne;
    out[1].channelBuffers32 = busTwo;
    for (const uint64 preset : {~uint64{0}, uint64{0}}) {
        SCOPED_TRACE(preset);
        out[0].silenceFlags = out[1].silenceFlags = preset;
        ProcessData data = blockOver(in, out, kFrames);
        ASSERT_EQ(harness.effect->process(data), kResultOk);
        EXPECT_EQ(out[0].silenceFlags, item.expected);
        EXPECT_EQ(out[1].silenceFlags, item.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, VST3WrapperEffectSilenceFlagsTest,
    testing::Values(SilenceFlagsCase{"BothSilent", -1, 0.0f, false, 0b11},
                    SilenceFlagsCase{"RightSounds", -1, 0.0f, true, 0b01},
                    SilenceFlagsCase{"LeftOnlyInItsFirstSample", 0, 0.5f, false, 0b10},
                    SilenceFlagsCase{"LeftOnlyInItsLastSample", kFrames - 1, -0.5f, false, 0b10},
                    SilenceFlagsCase{"LeftTiny", kFrames / 2, 1e-30f, true, 0b00}),
    [](const testing::TestParamInfo<SilenceFlagsCase>& info) { return std::string(info.param.name); });

TEST(VST3WrapperEffectProcessTest, OfflineFlagFollowsEachBlocksProcessMode) {
    EffectHarness harness;
    harness.activate(kFrames); // a real-time set-up
    Buffers buffers;
    std::vector<AudioBusBuffers> in(1), out(1);
    in[0].numChannels = 2;
    in[0].channelBuffers32 = buffers.inputs[0].data();
    out[0].numChannels = 2;
    out[0].channelBuffers32 = buffers.outputs[0].data();
    // A host that renders a bounce between real-time blocks, and one that goes back and forth.
    const int32 modes[] = {kOffline, kOffline, kRealtime, kOffline, kPrefetch, kRealtime, kOffline};
    for (std::size_t block = 0; block < std::size(modes); ++block) {
        ProcessData data = blockOver(in, out, kFrames);
        data.processMode = modes[block];
        ASSERT_EQ(harness.effect->process(data), kResultOk);
        EXPECT_EQ(harness.plugin().lastProcessOffline.load(), modes[block] == kOffline) << block;
    }
    EXPECT_EQ(harness.plugin().processCount.load(), static_cast<int>(std::size(modes)));
}

// Offline with the project's position a block is played in pieces cut at the automation grid of
// the project, each grid point taking up the automation's value there (on the line between the
// points around it); a last point past the block's last grid point waits for the next grid point,
// or for real time to resume. Here a block of 1024 from project sample 100: grid points at 156,
// 412, 668 and 924.
TEST(VST3WrapperEffectProcessTest, OfflineAlongTheProjectAutomationFollowsTheProjectsGrid) {
    constexpr int32 kBlock = 1024;
    EffectHarness harness;
    harness.activate(kBlock);
    std::vector<float> in(kBlock, 0.5f);
    std::vector<float> outL(kBlock, 9.0f);
    std::vector<float> outR(kBlock, 9.0f);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    std::vector<AudioBusBuffers> inBus(1), outBus(1);
    inBus[0].numChannels = 2;
    inBus[0].channelBuffers32 = inputs;
    outBus[0].numChannels = 2;
    outBus[0].channelBuffers32 = outputs;
    ProcessContext context{};
    context.projectTimeSamples = 100;
    ParameterChanges changes;
    changes.add(0, {{0, 0.0}, {kBlock, 1.0}});
    ProcessData data = blockOver(inBus, outBus, kBlock);
    data.processMode = kOffline;
    data.processContext = &context;
    data.inputParameterChanges = &changes;
    ASSERT_EQ(harness.effect->process(data), kResultOk);
    FinalFakePlugin& plugin = harness.plugin();
    EXPECT_EQ(plugin.processCount.load(), 5);
    EXPECT_EQ(plugin.lastNumSamples.load(), 100);
    EXPECT_EQ(plugin.lastOutputs[0], outL.data() + 924);
    EXPECT_TRUE(std::all_of(outL.begin(), outL.end(), [](float s) { return s == 0.25f; }));
    EXPECT_FLOAT_EQ(plugin.getParameterValue(0), 924.0f / 1024.0f);

    // Real time again: the held last point is set, and blocks are whole.
    ProcessData next = blockOver(inBus, outBus, kBlock);
    next.processMode = kRealtime;
    next.processContext = &context;
    ASSERT_EQ(harness.effect->process(next), kResultOk);
    EXPECT_EQ(plugin.processCount.load(), 6);
    EXPECT_FLOAT_EQ(plugin.getParameterValue(0), 1.0f);
}

TEST(VST3WrapperEffectProcessTest, NoAllocationPerBlock) {
    if (!AllocationCounter::kCounting)
        GTEST_SKIP() << "sanitizer builds keep their own allocator";
    FakePluginConfig config;
    config.midiInputs = 1;
    EffectHarness harness(config);
    harness.activate(kFrames);
    Buffers buffers;
    ParameterChanges changes;
    changes.add(0, {{0, 0.3}});
    changes.add(3 + 5, {{0, 0.7}});
    EventList events;
    Event noteOn{};
    noteOn.type = Event::kNoteOnEvent;
    noteOn.noteOn = {0, 64, 0.0f, 0.5f, 0, 1};
    events.events.assign(64, noteOn);
    // Prepare the vectors the harness builds per call outside the counted block.
    std::vector<AudioBusBuffers> in(1), out(1);
    in[0].numChannels = 2;
    in[0].channelBuffers32 = buffers.inputs[0].data();
    out[0].numChannels = 2;
    out[0].channelBuffers32 = buffers.outputs[0].data();
    ProcessData data = blockOver(in, out, kFrames);
    data.inputParameterChanges = &changes;
    data.inputEvents = &events;
    harness.effect->process(data); // the first block may size the plug-in's own lists
    AllocationCounter counter;
    for (int block = 0; block < 10; ++block)
        harness.effect->process(data);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
}

} // namespace
} // namespace halvo::test::vst3
