// Buses, their names and the negotiation of speaker arrangements.

#include "EffectHarness.h"
#include "platform/vst3/SpeakerArrangement.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

namespace halvo::test::vst3 {
namespace {

SpeakerArrangement arrangementOf(halvo::vst3::VST3WrapperEffect& effect, int32 dir, int32 index) {
    SpeakerArrangement arrangement = ~SpeakerArrangement{0};
    effect.getBusArrangement(dir, index, arrangement);
    return arrangement;
}

std::string lastSetup(FinalFakePlugin& plugin) {
    std::string last;
    for (const auto& call : plugin.calls())
        if (call.rfind("setup ", 0) == 0)
            last = call;
    return last;
}

TEST(VST3WrapperEffectBusTest, InitialBusesOfAStereoEffect) {
    EffectHarness harness;
    auto& effect = *harness.effect;
    EXPECT_EQ(effect.getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(effect.getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(effect.getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(effect.getBusCount(kEvent, kOutput), 0);
    EXPECT_EQ(busName(effect, kAudio, kInput, 0), u"In 1/2");
    EXPECT_EQ(busName(effect, kAudio, kOutput, 0), u"Out 1/2");
    BusInfo info{};
    ASSERT_EQ(effect.getBusInfo(kAudio, kOutput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, BusInfo::kDefaultActive);
    EXPECT_EQ(arrangementOf(effect, kInput, 0), Speakers::kStereo);
    EXPECT_EQ(effect.getBusInfo(kAudio, kOutput, 1, info), kInvalidArgument);
}

TEST(VST3WrapperEffectBusTest, SideChainsAndMidiBuses) {
    FakePluginConfig config;
    config.sideChains = 2;
    config.midiInputs = 2;
    config.midiOutputs = 1;
    EffectHarness harness(config);
    auto& effect = *harness.effect;
    ASSERT_EQ(effect.getBusCount(kAudio, kInput), 3);
    EXPECT_EQ(busName(effect, kAudio, kInput, 1), u"S/C 1 (Mono)");
    EXPECT_EQ(busName(effect, kAudio, kInput, 2), u"S/C 2 (Mono)");
    BusInfo info{};
    ASSERT_EQ(effect.getBusInfo(kAudio, kInput, 1, info), kResultOk);
    EXPECT_EQ(info.busType, kAux);
    EXPECT_EQ(info.channelCount, 1);
    // A mono side chain is the mono arrangement, not the raw mask.
    EXPECT_EQ(arrangementOf(effect, kInput, 1), Speakers::kSpeakerM);
    EXPECT_EQ(busName(effect, kEvent, kInput, 0), u"MIDI In 1");
    EXPECT_EQ(busName(effect, kEvent, kInput, 1), u"MIDI In 2");
    EXPECT_EQ(busName(effect, kEvent, kOutput, 0), u"Midi Out");
    ASSERT_EQ(effect.getBusInfo(kEvent, kInput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, 16);
    EXPECT_EQ(info.mediaType, kEvent);

    // Side chains may come with the main input; more buses than that are refused.
    SpeakerArrangement ins[4] = {Speakers::kStereo, Speakers::kMono, Speakers::kMono, Speakers::kMono};
    SpeakerArrangement out = Speakers::kStereo;
    EXPECT_EQ(effect.setBusArrangements(ins, 3, &out, 1), kResultOk);
    EXPECT_EQ(effect.setBusArrangements(ins, 4, &out, 1), kResultFalse);
}

struct ArrangementCase {
    const char* name;
    bool refuseMono;
    SpeakerArrangement in;
    SpeakerArrangement out;
    tresult result;
    const char16_t* inName;
    const char16_t* outName;
    const char* pluginSetup; // the plug-in's configuration afterwards
};

class ArrangementTest : public ::testing::TestWithParam<ArrangementCase> {};

TEST_P(ArrangementTest, NegotiatesAsTheHostAsked) {
    const auto& c = GetParam();
    FakePluginConfig config;
    config.refuseMono = c.refuseMono;
    EffectHarness harness(config);
    auto& effect = *harness.effect;
    SpeakerArrangement in = c.in;
    SpeakerArrangement out = c.out;
    EXPECT_EQ(effect.setBusArrangements(&in, 1, &out, 1), c.result);
    EXPECT_EQ(busName(effect, kAudio, kInput, 0), c.inName);
    EXPECT_EQ(busName(effect, kAudio, kOutput, 0), c.outName);
    EXPECT_EQ(lastSetup(harness.plugin()), c.pluginSetup);
    if (c.result == kResultOk) {
        EXPECT_EQ(arrangementOf(effect, kInput, 0), c.in);
        EXPECT_EQ(arrangementOf(effect, kOutput, 0), c.out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArrangementTest,
    ::testing::Values(ArrangementCase{"stereo", false, Speakers::kStereo, Speakers::kStereo, kResultOk,
                                      u"In 1/2", u"Out 1/2", "setup 3 3 1"},
                      ArrangementCase{"monoAccepted", false, Speakers::kMono, Speakers::kStereo, kResultOk,
                                      u"In 1", u"Out 1/2", "setup 4 3 1"},
                      ArrangementCase{"monoFallback", true, Speakers::kMono, Speakers::kStereo, kResultOk,
                                      u"In 1", u"Out 1/2", "setup 3 3 1"},
                      ArrangementCase{"monoMono", false, Speakers::kMono, Speakers::kMono, kResultOk, u"In 1",
                                      u"Out 1", "setup 3 3 1"},
                      ArrangementCase{"surroundRefused", false, Speakers::k51, Speakers::k51, kResultFalse,
                                      u"In 1/2", u"Out 1/2", "setup 3 3 1"},
                      // A two-channel output other than stereo: refused whether the input is mono or
                      // stereo, also when the mono input would run as stereo.
                      ArrangementCase{"stereoToCentreLfe", false, Speakers::kStereo,
                                      Speakers::kSpeakerC | Speakers::kSpeakerLfe, kResultFalse, u"In 1/2",
                                      u"Out 1/2", "setup 3 3 1"},
                      ArrangementCase{"monoToCentreLfe", false, Speakers::kMono,
                                      Speakers::kSpeakerC | Speakers::kSpeakerLfe, kResultFalse, u"In 1/2",
                                      u"Out 1/2", "setup 3 3 1"},
                      ArrangementCase{"monoFallbackToCentreLfe", true, Speakers::kMono,
                                      Speakers::kSpeakerC | Speakers::kSpeakerLfe, kResultFalse, u"In 1/2",
                                      u"Out 1/2", "setup 3 3 1"},
                      ArrangementCase{"stereoToLeftPair", false, Speakers::kStereo,
                                      Speakers::kSpeakerL | Speakers::kSpeakerLs, kResultFalse, u"In 1/2",
                                      u"Out 1/2", "setup 3 3 1"},
                      ArrangementCase{"monoToLeftPair", false, Speakers::kMono,
                                      Speakers::kSpeakerL | Speakers::kSpeakerLs, kResultFalse, u"In 1/2",
                                      u"Out 1/2", "setup 3 3 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VST3WrapperEffectBusTest, SurroundNamesAndSeveralOutputBuses) {
    FakePluginConfig config;
    config.acceptSurround = true;
    config.maxOutputBuses = 2;
    EffectHarness harness(config);
    auto& effect = *harness.effect;
    SpeakerArrangement in = Speakers::k51;
    SpeakerArrangement outs[2] = {Speakers::k51, Speakers::k51};
    ASSERT_EQ(effect.setBusArrangements(&in, 1, outs, 2), kResultOk);
    EXPECT_EQ(busName(effect, kAudio, kInput, 0), u"In 1-6");
    EXPECT_EQ(busName(effect, kAudio, kOutput, 0), u"Out 1-6");
    EXPECT_EQ(busName(effect, kAudio, kOutput, 1), u"Out 7-12");
    EXPECT_EQ(arrangementOf(effect, kOutput, 1), Speakers::k51);

    SpeakerArrangement stereoOuts[2] = {Speakers::kStereo, Speakers::kStereo};
    SpeakerArrangement stereo = Speakers::kStereo;
    ASSERT_EQ(effect.setBusArrangements(&stereo, 1, stereoOuts, 2), kResultOk);
    EXPECT_EQ(busName(effect, kAudio, kOutput, 1), u"Out 3/4");

    SpeakerArrangement different[2] = {Speakers::kStereo, Speakers::k51};
    EXPECT_EQ(effect.setBusArrangements(&stereo, 1, different, 2), kResultFalse);
    EXPECT_EQ(effect.getBusCount(kAudio, kOutput), 2); // a refusal leaves the buses
}

TEST(VST3WrapperEffectBusTest, InstrumentWithoutInputAndTwoInputsWithoutSideChain) {
    FakePluginConfig config;
    config.instrument = true;
    EffectHarness harness(config);
    auto& effect = *harness.effect;
    SpeakerArrangement out = Speakers::kStereo;
    ASSERT_EQ(effect.setBusArrangements(nullptr, 0, &out, 1), kResultOk);
    EXPECT_EQ(effect.getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(effect.getBusCount(kAudio, kOutput), 1);
    SpeakerArrangement ins[2] = {Speakers::kStereo, Speakers::kStereo};
    EXPECT_EQ(effect.setBusArrangements(ins, 2, &out, 1), kResultFalse);
}

} // namespace
} // namespace halvo::test::vst3
