// What a loaded state sets is what plays: Reverb Time and Width saved in a project or a host preset
// shape the reopened instance's impulse response whatever the host's order of activation, state
// and process mode. The saving instance's own response is the reference: its T30 within 0.05 s,
// and its samples within 1e-5 (the same chain, rendered offline).

#include "Vst3HostedReverb.h"

#include "ReverbScenarioSupport.h"
#include "dsp/FadedProcessor.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/Plugin.h"
#include "reverb/PositionList.h"
#include "reverb/StateSchema.h"

#include "support/PollUntil.h"
#include "support/Signals.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vst3_reverb_load_test {

using namespace halvo::test;
using namespace halvo::test::vst3;
using namespace halvo::test::reverb_scenario;

// The host's orders of activation, state and process mode.
struct LoadCase {
    const char* name;
    void (*open)(HostedEffect& host, const std::vector<char>& state);
};

const LoadCase kLoadCases[] = {
    {"StateBeforeActivation",
     [](HostedEffect& host, const std::vector<char>& state) {
         host.restore(state);
         host.activate(kResponseBlock, kResponseRate, kOffline);
     }},
    // A reopened session: activated first, then its state; an export reactivates offline.
    {"StateAfterActivationThenExport",
     [](HostedEffect& host, const std::vector<char>& state) {
         host.activate(kResponseBlock, kResponseRate, kRealtime);
         host.restore(state);
         host.setActive(false);
         host.activate(kResponseBlock, kResponseRate, kOffline);
     }},
    // A host preset loaded into a session that is playing, then bounced.
    {"HostPresetWhilePlaying",
     [](HostedEffect& host, const std::vector<char>& state) {
         host.activate(kResponseBlock, kResponseRate, kRealtime);
         host.play(Planar(2, std::vector<float>(4 * kResponseBlock, 0.0f)), kResponseBlock, kRealtime);
         host.restore(state);
     }},
};

class Vst3ReverbLoadTest : public ReverbScenarioTest {};

// Every order against one reference.
TEST_F(Vst3ReverbLoadTest, TheLoadedReverbTimeAndWidthArePlayedInEveryHostOrder) {
    const ShortNarrow saved = shortNarrowReference();
    ASSERT_GT(saved.reverbTime, 0.0);
    for (const LoadCase& order : kLoadCases) {
        SCOPED_TRACE(order.name);
        HostedEffect host;
        ASSERT_TRUE(host.initialised);
        order.open(host, saved.state);
        // Taken up by the load itself, before any block (a block would take it up too).
        const auto sent = reverb(host.plugin()).getImpulseAudioViewModel().getLastSent();
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->timeStretch, static_cast<double>(kShortReverbTime / 1.8f));
        const Planar response = fromTheImpulse(host.play(impulse(), kResponseBlock, kOffline));
        EXPECT_NEAR(reverbTimeOfResponse(response), saved.reverbTime, kReverbTimeTolerance);
        ASSERT_EQ(response.size(), saved.response.size());
        for (std::size_t c = 0; c < response.size(); ++c) {
            SCOPED_TRACE(c);
            expectNearReference(response[c], saved.response[c]);
        }
    }
}

} // namespace vst3_reverb_load_test

namespace vst3_reverb_load_test {

// A preset loaded while the host plays, as Ardour loads one: the component's state, then the
// controller's copy, on the host's thread between process calls. This preset sits at another
// position with another mix and the bypass on. The host reads the loaded values itself once the
// load returns; nothing of the load calls back into it: no edit (a host takes one for the user's
// own, least of all wanted for its bypass switch) and no restart (Ardour holds the lock its process
// call tries around the load, and a restart there waits for that lock for ever).
TEST_F(Vst3ReverbLoadTest, APresetLoadedWhilePlayingCallsNothingBackAndTheHostReadsItsValues) {
    std::vector<char> preset;
    {
        HostedEffect saving;
        ASSERT_TRUE(saving.initialised);
        editWithGesture(saving.plugin(), "dryWet", 0.5f);
        editWithGesture(saving.plugin(), "bypass", 1.0f);
        const std::vector<char> bytes = saving.save();
        ASSERT_GT(bytes.size(), 8u);
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4, "Size"));
        auto state = nlohmann::json::parse(bytes.begin() + 8, bytes.end());
        state["data"]["custom"]["positionIndex"] = 1;
        const std::string text = state.dump();
        preset = {'S', 'i', 'z', 'e'};
        for (int shift = 0; shift < 32; shift += 8)
            preset.push_back(static_cast<char>((text.size() >> shift) & 0xff));
        preset.insert(preset.end(), text.begin(), text.end());
    }

    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    ComponentHandler handler;
    IEditController* controller = host.effect;
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
    host.activate(kResponseBlock, kResponseRate, kRealtime);
    const Planar music = randomChannels(2, 8 * kResponseBlock, 5, 0.3f);
    host.play(music, kResponseBlock, kRealtime);
    const std::size_t before = handler.calls().size();

    host.restore(preset);
    host.play(music, kResponseBlock, kRealtime);

    const auto calls = handler.calls();
    for (auto call = calls.begin() + static_cast<std::ptrdiff_t>(before); call != calls.end(); ++call)
        ADD_FAILURE() << call->what << " id " << call->id << " value " << call->value;
    EXPECT_EQ(host.effect->getParamNormalized(host.id("bypass")), 1.0);
    EXPECT_EQ(host.plugin().getParameterMappedValue(host.plugin().getParameterIndex("dryWet")), 0.5f);
    ASSERT_EQ(controller->setComponentHandler(nullptr), kResultOk);
}

// A project stored by an earlier build, at the fourth position with edited parameters, the edited
// bands of two other positions and editor data with escaped and non-ASCII text.
const char kStoredChunk[] =
    "{\"data\":{\"custom\":{\"positionBands\":{\"1\":{\"idEq0enabled\":true,\"idEq0frequency"
    "\":40.0,\"idEq0gain\":4.5,\"idEq0q\":0.6399999856948853,\"idEq0type\":0,\"idEq1enabl"
    "ed\":false,\"idEq1frequency\":440.0,\"idEq1gain\":1.0,\"idEq1q\":0.6399999856948853"
    ",\"idEq1type\":0,\"idEq2enabled\":false,\"idEq2frequency\":840.0,\"idEq2gain\":1.0,\""
    "idEq2q\":0.6399999856948853,\"idEq2type\":0,\"idEq3enabled\":false,\"idEq3frequenc"
    "y\":1240.0,\"idEq3gain\":1.0,\"idEq3q\":1.7,\"idEq3type\":0,\"idEq4enabled\":false,\"i"
    "dEq4frequency\":1640.0,\"idEq4gain\":1.0,\"idEq4q\":0.6399999856948853,\"idEq4type"
    "\":0},\"5\":{\"idEq0enabled\":false,\"idEq0frequency\":40.0,\"idEq0gain\":1.0,\"idEq0q"
    "\":0.6399999856948853,\"idEq0type\":0,\"idEq1enabled\":false,\"idEq1frequency\":440"
    ".0,\"idEq1gain\":1.0,\"idEq1q\":0.6399999856948853,\"idEq1type\":2,\"idEq2enabled\":"
    "false,\"idEq2frequency\":840.0,\"idEq2gain\":1.0,\"idEq2q\":0.6399999856948853,\"id"
    "Eq2type\":0,\"idEq3enabled\":false,\"idEq3frequency\":1240.0,\"idEq3gain\":1.0,\"idE"
    "q3q\":0.6399999856948853,\"idEq3type\":0,\"idEq4enabled\":false,\"idEq4frequency\":"
    "12345.6,\"idEq4gain\":1.0,\"idEq4q\":0.6399999856948853,\"idEq4type\":0}},\"positio"
    "nIndex\":3},\"meta\":{\"note\":\"Saal \\\"B\\\" \342\200\223 Reihe 7\\tLinks\\\\\",\"points\":[1,2.5,"
    "-0.0001,1e+300,123456789012345678],\"z\":null},\"parameters\":{\"bypass\":0.0,\"dry"
    "Balance\":0.5,\"dryWet\":0.41999998688697815,\"eq0enabled\":0.0,\"eq0frequency\":40"
    ".0,\"eq0gain\":1.0,\"eq0q\":0.6399999856948853,\"eq0type\":0.0,\"eq1enabled\":0.0,\"e"
    "q1frequency\":440.0,\"eq1gain\":1.0,\"eq1q\":0.6399999856948853,\"eq1type\":0.0,\"eq"
    "2enabled\":1.0,\"eq2frequency\":840.0,\"eq2gain\":3.299999952316284,\"eq2q\":0.6399"
    "999856948853,\"eq2type\":0.0,\"eq3enabled\":0.0,\"eq3frequency\":1240.0,\"eq3gain\":"
    "1.0,\"eq3q\":0.6399999856948853,\"eq3type\":0.0,\"eq4enabled\":0.0,\"eq4frequency\":"
    "1640.0,\"eq4gain\":1.0,\"eq4q\":0.6399999856948853,\"eq4type\":0.0,\"eqEnabled\":1.0"
    ",\"highShelf\":1.0,\"lowShelf\":1.0,\"outputACN0\":1.0,\"outputACN1\":1.0,\"outputACN"
    "10\":1.0,\"outputACN11\":1.0,\"outputACN12\":1.0,\"outputACN13\":1.0,\"outputACN14\":"
    "1.0,\"outputACN15\":1.0,\"outputACN2\":1.0,\"outputACN3\":1.0,\"outputACN4\":1.0,\"ou"
    "tputACN5\":1.0,\"outputACN6\":1.0,\"outputACN7\":1.0,\"outputACN8\":1.0,\"outputACN9"
    "\":1.0,\"outputBFC\":1.0,\"outputBFL\":1.0,\"outputBFR\":1.0,\"outputBRC\":1.0,\"outpu"
    "tBRL\":1.0,\"outputBRR\":1.0,\"outputBSL\":1.0,\"outputBSR\":1.0,\"outputC\":1.0,\"out"
    "putL\":1.0,\"outputLC\":1.0,\"outputLCS\":1.0,\"outputLFE\":1.0,\"outputLFE2\":1.0,\"o"
    "utputLS\":1.0,\"outputLW\":1.0,\"outputPL\":1.0,\"outputPR\":1.0,\"outputR\":1.0,\"out"
    "putRC\":1.0,\"outputRCS\":1.0,\"outputRS\":1.0,\"outputRW\":1.0,\"outputS\":1.0,\"outp"
    "utSL\":1.0,\"outputSR\":1.0,\"outputTC\":1.0,\"outputTFC\":1.0,\"outputTFL\":1.0,\"out"
    "putTFR\":1.0,\"outputTRC\":1.0,\"outputTRL\":1.0,\"outputTRR\":1.0,\"outputTSL\":1.0,"
    "\"outputTSR\":1.0,\"reverbTime\":2.3499999046325684,\"soloACN0\":0.0,\"soloACN1\":0."
    "0,\"soloACN10\":0.0,\"soloACN11\":0.0,\"soloACN12\":0.0,\"soloACN13\":0.0,\"soloACN14"
    "\":0.0,\"soloACN15\":0.0,\"soloACN2\":0.0,\"soloACN3\":0.0,\"soloACN4\":0.0,\"soloACN5"
    "\":0.0,\"soloACN6\":0.0,\"soloACN7\":0.0,\"soloACN8\":0.0,\"soloACN9\":0.0,\"soloBFC\":"
    "0.0,\"soloBFL\":0.0,\"soloBFR\":0.0,\"soloBRC\":0.0,\"soloBRL\":0.0,\"soloBRR\":0.0,\"s"
    "oloBSL\":0.0,\"soloBSR\":0.0,\"soloC\":0.0,\"soloL\":0.0,\"soloLC\":0.0,\"soloLCS\":0.0"
    ",\"soloLFE\":0.0,\"soloLFE2\":0.0,\"soloLS\":0.0,\"soloLW\":0.0,\"soloPL\":0.0,\"soloPR"
    "\":0.0,\"soloR\":0.0,\"soloRC\":0.0,\"soloRCS\":0.0,\"soloRS\":0.0,\"soloRW\":0.0,\"solo"
    "S\":0.0,\"soloSL\":0.0,\"soloSR\":0.0,\"soloTC\":0.0,\"soloTFC\":0.0,\"soloTFL\":0.0,\"s"
    "oloTFR\":0.0,\"soloTRC\":0.0,\"soloTRL\":0.0,\"soloTRR\":0.0,\"soloTSL\":0.0,\"soloTSR"
    "\":0.0,\"sourceCenter\":0.12345679104328156,\"sourceWidth\":1.0,\"width\":0.6999999"
    "88079071}},\"version\":0}";

std::vector<char> sizeForm(const std::string& text) {
    std::vector<char> bytes{'S', 'i', 'z', 'e'};
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((text.size() >> shift) & 0xff));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

std::string textOf(const std::vector<char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Reopened and saved, a stored project gives its own bytes back: also when it is loaded again after
// other values, while the host plays.
TEST_F(Vst3ReverbLoadTest, AStoredProjectIsSavedAgainByteForByte) {
    const std::vector<char> stored = sizeForm(std::string(kStoredChunk, sizeof kStoredChunk - 1));
    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    host.activate(kResponseBlock, kResponseRate, kRealtime);
    const Planar music = randomChannels(2, 4 * kResponseBlock, 7, 0.3f);
    host.play(music, kResponseBlock, kRealtime);
    const std::vector<char> fresh = host.save();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        host.restore(stored);
        EXPECT_EQ(textOf(host.save()), textOf(stored));
        host.play(music, kResponseBlock, kRealtime);
        host.restore(fresh);
        host.play(music, kResponseBlock, kRealtime);
    }
}

// A save keeps the bands of every position that differ from the preset's, however they came to
// differ: an editor's change of a position that is not playing is saved, and so is its undoing.
TEST_F(Vst3ReverbLoadTest, AnEditOfAnotherPositionsBandsIsSavedAndSoIsItsUndoing) {
    namespace model = halvo::tarrow::model;
    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    const std::string untouched = textOf(host.save());
    const halvo::ValueTree list = reverb(host.plugin()).getDataModel().getChildWithType(model::ids::kTarrow);
    halvo::ValueTree position = model::getPosition(list, 7);
    ASSERT_TRUE(position.isValid());
    const std::string gain = model::eqBandPropertyName(2, model::EqField::Gain);
    const halvo::ValueVariant before = position.getProperty(gain);
    position.setProperty(gain, 6.0);
    const std::vector<char> saved = host.save();
    ASSERT_GT(saved.size(), 8u);
    const nlohmann::json edited = nlohmann::json::parse(saved.begin() + 8, saved.end());
    const nlohmann::json::json_pointer saved7("/data/custom/positionBands/7/" + gain);
    EXPECT_EQ(edited.value(saved7, nlohmann::json()), nlohmann::json(6.0));
    position.setProperty(gain, before);
    EXPECT_EQ(textOf(host.save()), untouched);
}

// A host preset at another position whose bands the user had changed (they travel as parameter
// values), loaded while playing: the engine is asked for one chain, the loaded one, not for one per
// part of the load on the way (the position with its preset bands, then each band value as it
// lands), each of which would start a build that the next one abandons.
TEST_F(Vst3ReverbLoadTest, APresetLoadAsksTheEngineForOneChain) {
    std::vector<char> preset;
    {
        HostedEffect saving;
        ASSERT_TRUE(saving.initialised);
        ASSERT_TRUE(reverb(saving.plugin()).getImpulseViewModel().setCurrentPositionIndex(5));
        editWithGesture(saving.plugin(), "eq1enabled", 1.0f);
        editWithGesture(saving.plugin(), "eq1gain", 2.0f);
        editWithGesture(saving.plugin(), "eq3q", 2.5f);
        preset = saving.save();
    }
    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    host.activate(kResponseBlock, kResponseRate, kRealtime);
    const auto* faded = reverb(host.plugin()).getImpulseAudioProcessor().getFadedProcessor();
    ASSERT_NE(faded, nullptr);
    const auto& feeder = faded->getFeeder();
    const Planar music = randomChannels(2, kResponseBlock, 9, 0.3f);
    // Played until the first chain plays alone.
    ASSERT_TRUE(pollUntil([&] {
        host.play(music, kResponseBlock, kRealtime);
        return faded->isSettled() && feeder.getTakenGeneration() == feeder.getRequestedGeneration();
    }));
    const std::uint64_t before = feeder.getRequestedGeneration();
    host.restore(preset);
    host.save();
    EXPECT_EQ(feeder.getRequestedGeneration() - before, 1u);
    const auto sent = reverb(host.plugin()).getImpulseAudioViewModel().getLastSent();
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->eq[1].enabled, 1.0f);
    EXPECT_EQ(sent->eq[1].gain, 2.0f);
    EXPECT_EQ(sent->eq[3].q, 2.5f);
}

} // namespace vst3_reverb_load_test
