// The equaliser's bands in the state: every position keeps its own while the plug-in runs, and a
// reopened project gets back the bands (and so the sound) of every position the user changed; a
// state loaded at the position the plug-in already has writes its band parameters into that
// position as a load at another one does. A load restores exactly the state: positions it leaves
// out go back to the preset's bands whatever this instance held, and the loaded bands survive a
// layout the host sets after the state.

#include "PluginTestSupport.h"

#include "common/utils/Settings.h"
#include "platform/PropertyList.h"
#include "reverb/EQParameterWrapper.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/PluginParameters.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionList.h"
#include "reverb/StateSchema.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include "support/Signals.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace halvo::test {
namespace equalizer_state_test {
namespace {

namespace model = tarrow::model;
using tarrow::PluginParameters;

void gesture(AudioPluginBase& plugin, int index, float normalised) {
    plugin.setParameterEditing(index, true);
    plugin.setParameterValue(index, normalised);
    plugin.setParameterEditing(index, false);
}

void selectPosition(AudioPluginBase& plugin, int index) {
    ASSERT_TRUE(reverb(plugin).getImpulseViewModel().setCurrentPositionIndex(index));
}

std::vector<float> equaliserParameters(AudioPluginBase& plugin) {
    std::vector<float> values;
    for (int index = PluginParameters::kEqEnabled;
         index <= PluginParameters::eqBandIndex(4, PluginParameters::kEqBandQ); ++index)
        values.push_back(plugin.getParameterMappedValue(index));
    return values;
}

ValueTree positionNode(AudioPluginBase& plugin, int index) {
    return model::getPosition(reverb(plugin).getDataModel().getChildWithType(model::ids::kTarrow), index);
}

class EqualizerStateTest : public PluginFolderTest {
  protected:
    void SetUp() override { installPreset(); }
};

constexpr int kViola = 2;
constexpr int kCello = 3;

// What the engine is handed at a position.
tarrow::audioprocessor::PositionProcessorDTO descriptionAt(AudioPluginBase& plugin, int position) {
    selectPosition(plugin, position);
    return reverb(plugin).getImpulseAudioViewModel().getLastSent().value_or(
        tarrow::audioprocessor::PositionProcessorDTO{});
}

class EqualizerReopeningTest : public EqualizerStateTest, public testing::WithParamInterface<int> {};

// Bands set at a position (the first, a middle one, the last) and at the cello's, saved at the
// cello, reopened in a new instance: both positions have their bands back and hand the engine what
// the first instance hands it (and not what an instance without the edits does), and at the edited
// position both play offline the same samples.
TEST_P(EqualizerReopeningTest, BandsEditedAtTwoPositionsComeBackOnReopening) {
    const int edited = GetParam();
    const PluginPointer first = makePlugin();
    selectPosition(*first, edited);
    gesture(*first, PluginParameters::eqBandIndex(1, PluginParameters::kEqBandOn), 1.0f);
    gesture(*first, PluginParameters::eqBandIndex(1, PluginParameters::kEqBandGain), 0.1f);
    gesture(*first, PluginParameters::eqBandIndex(1, PluginParameters::kEqBandFrequency), 0.4f);
    selectPosition(*first, kCello);
    gesture(*first, PluginParameters::eqBandIndex(3, PluginParameters::kEqBandOn), 1.0f);
    gesture(*first, PluginParameters::eqBandIndex(3, PluginParameters::kEqBandGain), 0.95f);
    gesture(*first, PluginParameters::eqBandIndex(3, PluginParameters::kEqBandQ), 0.3f);
    const std::string text = stateOf(*first);
    const auto bands = nlohmann::json::parse(text)["data"]["custom"]["positionBands"];
    // The cello's bands are the current ones and travel in the parameters; the other's are kept.
    ASSERT_TRUE(bands.is_object()) << text;
    EXPECT_EQ(bands.size(), 1u) << bands.dump();
    EXPECT_TRUE(bands.contains(std::to_string(edited))) << bands.dump();

    const PluginPointer reopened = makePlugin();
    ASSERT_TRUE(loadState(*reopened, text));
    EXPECT_EQ(stateOf(*reopened), text);
    const PluginPointer untouched = makePlugin();
    for (const int position : {kCello, edited}) {
        SCOPED_TRACE(position);
        const auto sent = descriptionAt(*first, position);
        EXPECT_TRUE(descriptionAt(*reopened, position) == sent);
        EXPECT_FALSE(descriptionAt(*untouched, position) == sent);
        EXPECT_EQ(equaliserParameters(*reopened), equaliserParameters(*first));
        EXPECT_NE(equaliserParameters(*untouched), equaliserParameters(*first));
        EXPECT_TRUE(tarrow::EQParameterWrapper::bandsToJson(positionNode(*reopened, position)) ==
                    tarrow::EQParameterWrapper::bandsToJson(positionNode(*first, position)));
    }

    // At the recordings' rate the chain builds convert no impulses (the bands are the subject).
    const Planar input = randomChannels(2, 12 * 512, 5, 0.25f);
    std::vector<Planar> played;
    for (AudioPluginBase* instance : {first.get(), reopened.get()}) {
        startPlugin(*instance, 44100.0f);
        played.push_back(processAll(*instance, input));
    }
    EXPECT_EQ(played[1], played[0]);
}

INSTANTIATE_TEST_SUITE_P(Positions, EqualizerReopeningTest, testing::Values(0, 18, 36));

// An instance with its own edits (bands at the viola's position, the cello selected) loads the
// state of a new instance: it saves that state back, and plays at the viola's position as the new
// instance does.
TEST_F(EqualizerStateTest, ALoadLeavesNoBandsOfTheInstanceBehind) {
    const PluginPointer fresh = makePlugin();
    const std::string text = stateOf(*fresh);
    const PluginPointer edited = makePlugin();
    selectPosition(*edited, kViola);
    gesture(*edited, PluginParameters::eqBandIndex(0, PluginParameters::kEqBandOn), 1.0f);
    gesture(*edited, PluginParameters::eqBandIndex(0, PluginParameters::kEqBandGain), 0.9f);
    selectPosition(*edited, kCello);
    ASSERT_NE(stateOf(*edited).find("positionBands"), std::string::npos);

    ASSERT_TRUE(loadState(*edited, text));
    EXPECT_EQ(stateOf(*edited), text);
    const Planar input = randomChannels(2, 8 * 512, 6, 0.25f);
    std::vector<Planar> played;
    for (AudioPluginBase* instance : {fresh.get(), edited.get()}) {
        selectPosition(*instance, kViola);
        startPlugin(*instance, 44100.0f);
        played.push_back(processAll(*instance, input));
    }
    EXPECT_EQ(played[1], played[0]);
}

// A project whose bands were never changed saves no bands, so its text is what it always was.
TEST_F(EqualizerStateTest, UntouchedBandsAddNothingToTheState) {
    const PluginPointer plugin = makePlugin();
    selectPosition(*plugin, kViola);
    gesture(*plugin, PluginParameters::kDryWet, 0.4f);
    selectPosition(*plugin, kCello);
    const std::string text = stateOf(*plugin);
    EXPECT_EQ(text.find("positionBands"), std::string::npos) << text;
    const PluginPointer reopened = makePlugin();
    ASSERT_TRUE(loadState(*reopened, text));
    EXPECT_EQ(stateOf(*reopened), text);
}

// A state carrying other band values for the position the plug-in is already at (no rebinding
// happens): they reach that position and the engine, at the first position as at any other.
class EqualizerWriteBackTest : public EqualizerStateTest, public testing::WithParamInterface<int> {};

TEST_P(EqualizerWriteBackTest, AStateLoadedAtTheSamePositionWritesItsBandsThere) {
    const int position = GetParam();
    const PluginPointer plugin = makePlugin();
    selectPosition(*plugin, position);
    auto chunk = nlohmann::json::parse(stateOf(*plugin));
    ASSERT_EQ(chunk["data"]["custom"]["positionIndex"], position);
    chunk["data"]["parameters"]["eq1enabled"] = 1.0;
    chunk["data"]["parameters"]["eq1gain"] = 2.0;
    ASSERT_TRUE(loadState(*plugin, chunk.dump()));

    const ValueTree node = positionNode(*plugin, position);
    EXPECT_TRUE(model::getEqBandEnabled(node, 1));
    EXPECT_EQ(model::getEqBandGain(node, 1), 2.0);
    const auto& sent = reverb(*plugin).getImpulseAudioViewModel().getLastSent();
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->eq[1].enabled, 1.0f);
    EXPECT_EQ(sent->eq[1].gain, 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Positions, EqualizerWriteBackTest, testing::Values(0, 5, 36));

// The reverb with a channel rule that also takes quadro and 5.1 outputs (the other layout classes,
// whose data models are made afresh from the preset when a host first sets such a layout).
class WideReverb : public tarrow::Plugin {
  public:
    bool isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask,
                                    std::uint32_t outputCount) override {
        return outputCount == 1 &&
               (inMask == Toolkit::SpeakerLayout::Stereo || inMask == Toolkit::SpeakerLayout::Mono) &&
               (outMask == Toolkit::SpeakerLayout::Stereo || outMask == Toolkit::SpeakerLayout::Quadro ||
                outMask == kFiveOne);
    }
    static constexpr std::uint64_t kFiveOne =
        Toolkit::SpeakerLayout::Quadro | Toolkit::Speaker::C | Toolkit::Speaker::LFE;
};

PluginPointer makeWideReverb() {
    forgetInitPresetTreesIfTheFolderChanged();
    auto plugin = std::make_unique<AudioPluginFinal<WideReverb>>();
    plugin->init();
    plugin->takeABBaseline();
    return PluginPointer(plugin.release());
}

struct LayoutOrder {
    const char* name;
    std::uint64_t output;
    bool stateFirst;
    bool presetCreation = false; // the state then carries the whole data model
};

void PrintTo(const LayoutOrder& row, std::ostream* out) {
    *out << row.name;
}

class EqualizerLayoutOrderTest : public EqualizerStateTest,
                                 public testing::WithParamInterface<LayoutOrder> {};

// Bands at the viola's and the cello's position saved at a layout, reopened with the host setting
// that layout after the state or before it: the state saves back as it was, the cello's switched-on
// band is still on, and the viola keeps its bands.
TEST_P(EqualizerLayoutOrderTest, LoadedBandsSurviveTheHostsLayout) {
    const LayoutOrder& row = GetParam();
    const PluginPointer first = makeWideReverb();
    ASSERT_TRUE(reverb(*first).getSettings().writeValue("presetCreation",
                                                        platform::PropertyList::boolean(row.presetCreation)));
    const auto setLayout = [&](AudioPluginBase& plugin) {
        plugin.setupChannelConfig3D(Toolkit::SpeakerLayout::Stereo, row.output, 1);
        ASSERT_EQ(reverb(plugin).getChannelConfig(), row.output);
    };
    setLayout(*first);
    selectPosition(*first, kViola);
    gesture(*first, PluginParameters::eqBandIndex(1, PluginParameters::kEqBandOn), 1.0f);
    gesture(*first, PluginParameters::eqBandIndex(1, PluginParameters::kEqBandGain), 0.1f);
    selectPosition(*first, kCello);
    gesture(*first, PluginParameters::eqBandIndex(3, PluginParameters::kEqBandOn), 1.0f);
    gesture(*first, PluginParameters::eqBandIndex(3, PluginParameters::kEqBandQ), 0.3f);
    const std::string text = stateOf(*first);

    const PluginPointer reopened = makeWideReverb();
    if (!row.stateFirst)
        setLayout(*reopened);
    ASSERT_TRUE(loadState(*reopened, text));
    if (row.stateFirst)
        setLayout(*reopened);
    EXPECT_EQ(stateOf(*reopened), text);
    EXPECT_EQ(
        reopened->getParameterMappedValue(PluginParameters::eqBandIndex(3, PluginParameters::kEqBandOn)),
        1.0f);
    EXPECT_EQ(equaliserParameters(*reopened), equaliserParameters(*first));
    for (const int position : {kViola, kCello}) {
        SCOPED_TRACE(position);
        EXPECT_TRUE(tarrow::EQParameterWrapper::bandsToJson(positionNode(*reopened, position)) ==
                    tarrow::EQParameterWrapper::bandsToJson(positionNode(*first, position)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, EqualizerLayoutOrderTest,
    testing::Values(LayoutOrder{"StereoStateFirst", Toolkit::SpeakerLayout::Stereo, true},
                    LayoutOrder{"StereoLayoutFirst", Toolkit::SpeakerLayout::Stereo, false},
                    LayoutOrder{"QuadroStateFirst", Toolkit::SpeakerLayout::Quadro, true},
                    LayoutOrder{"QuadroLayoutFirst", Toolkit::SpeakerLayout::Quadro, false},
                    LayoutOrder{"FiveOneStateFirst", WideReverb::kFiveOne, true},
                    LayoutOrder{"FiveOneLayoutFirst", WideReverb::kFiveOne, false},
                    LayoutOrder{"QuadroStateFirstInPresetCreation", Toolkit::SpeakerLayout::Quadro, true,
                                true}),
    [](const testing::TestParamInfo<LayoutOrder>& info) { return std::string(info.param.name); });

} // namespace
} // namespace equalizer_state_test
} // namespace halvo::test
