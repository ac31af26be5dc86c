// What the kit's plug-in starts from and records: parameter defaults at creation, the
// "compatiblePluginIDs" list, the side-chain channels it was handed and the MIDI it echoes, the
// last two through the VST 3 effect as a host drives it.

#include "EffectHarness.h"
#include "support/FakePlugin.h"
#include "toolkit_multiwindow/PluginFactories.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace fake_plugin_records_test {
namespace {

using namespace halvo::test;
using namespace halvo::test::vst3;

constexpr int32 kFrames = 64;

TEST(FakePluginRecordsTest, ParametersStartAtTheirDefaults) {
    FakePluginConfig config;
    config.parameters = {
        {"a", "A", "", true, 0.0f}, {"b", "B", "", true, 0.25f}, {"c", "C", "", false, 1.0f}};
    AudioPluginBase* plugin = FakePluginKit::create(config);
    for (int i = 0; i < 3; ++i) {
        // Exact: the linear 0..1 format maps the default onto itself.
        EXPECT_EQ(plugin->getParameterValue(i), config.parameters[static_cast<std::size_t>(i)].defaultValue)
            << "parameter " << i;
        EXPECT_EQ(plugin->getParameterValue(i), plugin->getParameterDefaultValue(i)) << "parameter " << i;
    }
    plugin->destroy();
}

TEST(FakePluginRecordsTest, CompatibleIdsAreAListNeverBytes) {
    const struct Case {
        const char* what;
        std::vector<std::uint32_t> ids;
        bool answered;
    } cases[] = {
        {"configured ids replace the list", {0x74617266, 7}, true},
        {"without ids the list is emptied", {}, false},
    };
    for (const auto& row : cases) {
        FakePluginConfig config;
        config.compatibleIds = row.ids;
        // A byte answer for the key would overwrite the vector object itself; it is never used.
        config.propertyAnswers["compatiblePluginIDs"] = std::vector<std::uint8_t>(64, 0xAB);
        AudioPluginBase* plugin = FakePluginKit::create(config);
        std::vector<std::uint32_t> list{9, 9, 9};
        EXPECT_EQ(plugin->queryProperty("compatiblePluginIDs", &list, static_cast<int>(sizeof list)),
                  row.answered)
            << row.what;
        EXPECT_EQ(list, row.ids) << row.what;
        EXPECT_FALSE(plugin->queryProperty("compatiblePluginIDs", nullptr, 0)) << row.what;
        plugin->destroy();
    }
}

TEST(FakePluginRecordsTest, TheMidiBundleConfiguration) {
    const FakePluginConfig config = FakePluginKit::withMidiAndSideChain();
    AudioPluginBase* plugin = FakePluginKit::create(config);
    EXPECT_EQ(plugin->getNumMidiInputs(), 1);
    EXPECT_EQ(plugin->getNumMidiOutputs(), 1);
    EXPECT_EQ(plugin->getNumSideChainInputs(), 1);
    EXPECT_EQ(plugin->getSideChainConfig3D(), Toolkit::SpeakerLayout::Stereo);
    plugin->destroy();
}

class FakePluginThroughEffectTest : public testing::Test {
  protected:
    void SetUp() override { harness.activate(kFrames); }

    Event note(Event::EventTypes type, int32 offset, int16 pitch) {
        Event event{};
        event.type = type;
        event.sampleOffset = offset;
        if (type == Event::kNoteOnEvent)
            event.noteOn = {0, pitch, 0.0f, 0.5f, 0, pitch};
        else
            event.noteOff = {0, pitch, 0.5f, pitch, 0.0f};
        return event;
    }

    EffectHarness harness{FakePluginKit::withMidiAndSideChain()};
    std::vector<float> mainL = std::vector<float>(kFrames, 0.5f), mainR = std::vector<float>(kFrames, -0.5f);
    std::vector<float> sideL = std::vector<float>(kFrames, 0.1f), sideR = std::vector<float>(kFrames, -0.1f);
    std::vector<float> outL = std::vector<float>(kFrames), outR = std::vector<float>(kFrames);
    std::vector<std::vector<float*>> inputs{{mainL.data(), mainR.data()}, {sideL.data(), sideR.data()}};
    std::vector<std::vector<float*>> outputs{{outL.data(), outR.data()}};
};

TEST_F(FakePluginThroughEffectTest, SideChainChannelsFollowTheMainInputs) {
    ASSERT_EQ(harness.process(inputs, outputs, kFrames), kResultOk);
    const FinalFakePlugin& plugin = harness.plugin();
    EXPECT_EQ(plugin.lastInputs[0], mainL.data());
    EXPECT_EQ(plugin.lastInputs[1], mainR.data());
    ASSERT_EQ(plugin.lastSideChainChannels.load(), 2);
    EXPECT_EQ(plugin.lastSideChainInputs[0], sideL.data());
    EXPECT_EQ(plugin.lastSideChainInputs[1], sideR.data());

    // An inactive side chain is not recorded.
    ASSERT_EQ(harness.effect->activateBus(kAudio, kInput, 1, false), kResultOk);
    ASSERT_EQ(harness.process(inputs, outputs, kFrames), kResultOk);
    EXPECT_EQ(plugin.lastSideChainChannels.load(), 0);
}

TEST_F(FakePluginThroughEffectTest, OutputCarriesTheSideChainAndTheBlocksMidi) {
    EventList events;
    events.events = {note(Event::kNoteOnEvent, 0, 60), note(Event::kNoteOnEvent, 1, 62)};
    ASSERT_EQ(harness.process(inputs, outputs, kFrames, nullptr, &events), kResultOk);
    const float base = harness.plugin().outputValue + 2.0f * FakePlugin::kMidiEventShare;
    // Float sums of three terms: a few units in the last place.
    constexpr float kTolerance = 1e-6f;
    EXPECT_NEAR(outL[kFrames - 1], base + FakePlugin::kSideChainShare * 0.1f, kTolerance);
    EXPECT_NEAR(outR[kFrames - 1], base - FakePlugin::kSideChainShare * 0.1f, kTolerance);
}

TEST_F(FakePluginThroughEffectTest, EachBlocksMidiInputIsEchoedInOrder) {
    EventList events;
    // Out of order on purpose: the framework sorts by sample offset before the plug-in sees them.
    events.events = {note(Event::kNoteOffEvent, 40, 60), note(Event::kNoteOnEvent, 3, 60),
                     note(Event::kNoteOnEvent, 20, 64)};
    ASSERT_EQ(harness.process(inputs, outputs, kFrames, nullptr, &events), kResultOk);
    FinalFakePlugin& plugin = harness.plugin();
    ASSERT_EQ(plugin.getNumMidiOutputEvents(), 3);
    const Toolkit::MidiEvent* echoed = plugin.getMidiOutputEvents();
    ASSERT_NE(echoed, nullptr);
    const int expectedOffsets[] = {3, 20, 40};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(echoed[i].sampleOffset, expectedOffsets[i]) << "event " << i;
    ASSERT_EQ(plugin.midiReceived.size(), 3u);

    // The next block without MIDI echoes nothing.
    ASSERT_EQ(harness.process(inputs, outputs, kFrames), kResultOk);
    EXPECT_EQ(plugin.getNumMidiOutputEvents(), 0);
}

TEST(FakePluginRecordsTest, WithoutMidiOutputsNothingIsEchoed) {
    FakePluginConfig config;
    config.midiInputs = 1;
    EffectHarness harness(config);
    harness.activate(kFrames);
    std::vector<float> samples(kFrames, 0.0f);
    std::vector<std::vector<float*>> inputs{{samples.data(), samples.data()}};
    std::vector<std::vector<float*>> outputs{{samples.data(), samples.data()}};
    EventList events;
    Event on{};
    on.type = Event::kNoteOnEvent;
    on.noteOn = {0, 60, 0.0f, 0.5f, 0, 1};
    events.events = {on};
    ASSERT_EQ(harness.process(inputs, outputs, kFrames, nullptr, &events), kResultOk);
    EXPECT_EQ(harness.plugin().midiReceived.size(), 1u);
    EXPECT_EQ(harness.plugin().getNumMidiOutputEvents(), 0);
}

} // namespace
} // namespace fake_plugin_records_test
