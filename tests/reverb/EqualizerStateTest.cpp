// The equaliser's bands in the state: every position keeps its own while the plug-in runs, and a
// reopened project gets back the bands (and so the sound) of every position the user changed; a
// state loaded at the position the plug-in already has writes its band parameters into that
// position as a load at another one does.

#include "PluginTestSupport.h"

#include "reverb/EQParameterWrapper.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/PluginParameters.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionList.h"
#include "reverb/StateSchema.h"

#include "support/Signals.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace halvo::test {
namespace equalizer_state_test {
namespace {

namespace model = tarrow::model;
using tarrow::PluginParameters;

constexpr int kBandParameters = 5;

// The parameter of one band field (1 on, 2 type, 3 frequency, 4 gain, 5 q) after "eqEnabled".
constexpr int bandParameter(int band, int field) {
    return PluginParameters::kEqEnabled + kBandParameters * band + field;
}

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
    for (int index = PluginParameters::kEqEnabled; index <= bandParameter(4, 5); ++index)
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

// Bands set at the viola's and the cello's positions, saved at the cello, reopened in a new
// instance: both positions have their bands back, and both play offline as the first instance
// does, sample for sample (and unlike an instance without the edits).
TEST_F(EqualizerStateTest, BandsEditedAtTwoPositionsComeBackOnReopening) {
    const PluginPointer edited = makePlugin();
    selectPosition(*edited, kViola);
    gesture(*edited, bandParameter(1, 1), 1.0f);
    gesture(*edited, bandParameter(1, 4), 0.1f);
    gesture(*edited, bandParameter(1, 3), 0.4f);
    selectPosition(*edited, kCello);
    gesture(*edited, bandParameter(3, 1), 1.0f);
    gesture(*edited, bandParameter(3, 4), 0.95f);
    gesture(*edited, bandParameter(3, 5), 0.3f);
    const std::string text = stateOf(*edited);
    const auto bands = nlohmann::json::parse(text)["data"]["custom"]["positionBands"];
    // The cello's bands are the current ones and travel in the parameters; the viola's are kept.
    ASSERT_TRUE(bands.is_object()) << text;
    EXPECT_EQ(bands.size(), 1u) << bands.dump();
    EXPECT_TRUE(bands.contains(std::to_string(kViola))) << bands.dump();

    const PluginPointer reopened = makePlugin();
    ASSERT_TRUE(loadState(*reopened, text));
    EXPECT_EQ(stateOf(*reopened), text);
    const PluginPointer untouched = makePlugin();
    AudioPluginBase* const instances[] = {edited.get(), reopened.get(), untouched.get()};
    // At the recordings' rate the six chain builds convert no impulses (the bands are the subject).
    for (AudioPluginBase* instance : instances)
        startPlugin(*instance, 44100.0f);

    const Planar input = randomChannels(2, 12 * 512, 5, 0.25f);
    for (const int position : {kCello, kViola}) {
        SCOPED_TRACE(position);
        std::vector<Planar> played;
        for (AudioPluginBase* instance : instances) {
            selectPosition(*instance, position);
            played.push_back(processAll(*instance, input));
        }
        EXPECT_EQ(equaliserParameters(*reopened), equaliserParameters(*edited));
        EXPECT_NE(equaliserParameters(*untouched), equaliserParameters(*edited));
        EXPECT_TRUE(tarrow::EQParameterWrapper::bandsToJson(positionNode(*reopened, position)) ==
                    tarrow::EQParameterWrapper::bandsToJson(positionNode(*edited, position)));
        EXPECT_EQ(played[1], played[0]);
        EXPECT_NE(played[2], played[0]);
    }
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

} // namespace
} // namespace equalizer_state_test
} // namespace halvo::test
