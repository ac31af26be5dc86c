// Reopening, as a property over random states: a state saved by one instance, loaded into a new
// one and saved again reads byte for byte the same, both instances hold the same parameters and
// hand their engines the same description, and (for a seeded subset) they then play the same
// samples. Random states: a position, every parameter edited, data-model edits, A/B contents; in
// normal mode and in preset creation (where the data model travels in the state). Mutated data
// models that a state accepts must reload to the same text as well.

#include "PluginTestSupport.h"

#include "common/utils/Settings.h"
#include "platform/PropertyList.h"
#include "reverb/DataModelCodec.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionList.h"
#include "reverb/StateSchema.h"
#include "toolkit_multiwindow/StateChunkWriter.h"
#include "value/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace halvo::test {
namespace state_round_trip_test {
namespace {

namespace model = tarrow::model;

// The optimised tree runs the property as its own executable over 100 random states per mode
// (10 s of audio for every 50th); HALVO_STATE_ROUND_TRIPS=1000 runs the full count (there about
// 25 s in normal mode and two minutes in preset creation, where every state carries the data
// model). The sanitizer tree runs the same code on a seeded sample, with 2 s of audio: a new
// instance costs about a tenth of a second there, and a second of audio about half a second.
#if defined(HALVO_FULL_STATE_PROPERTY)
constexpr int kStates = 100;
constexpr int kAudioEvery = 50;
constexpr int kMutatedStates = 4;
constexpr std::size_t kAudioFrames = 480000; // 10 s at 48 kHz
#else
constexpr int kStates = 2;
constexpr int kAudioEvery = 2;
constexpr int kMutatedStates = 1;
constexpr std::size_t kAudioFrames = 96000; // 2 s at 48 kHz
#endif
constexpr int kBlock = 512;
constexpr std::uint32_t kSeed = 20261215;

// A new instance as a host makes one, over the init preset already read.
PluginPointer newInstance() {
    return PluginPointer(createPluginInstance());
}

float uniform(std::mt19937& random, float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random);
}

int pick(std::mt19937& random, int count) {
    return std::uniform_int_distribution<int>(0, count - 1)(random);
}

bool coin(std::mt19937& random) {
    return pick(random, 2) == 1;
}

// An edit as the editor or a host with edit gestures makes it.
void editWithGesture(AudioPluginBase& plugin, int index, float normalised) {
    plugin.setParameterEditing(index, true);
    plugin.setParameterValue(index, normalised);
    plugin.setParameterEditing(index, false);
}

// Edits the data model of preset creation: band settings, gains and solos of random positions
// (doubles that no float parameter holds among them), and now and then a position less. (A new
// position has no strips placed until the editor places them, and its engine keeps playing what
// played before, which a reopened instance cannot know.)
void editDataModel(tarrow::Plugin& plugin, std::mt19937& random) {
    auto& positions = plugin.getImpulseViewModel();
    const int edits = pick(random, 6);
    for (int edit = 0; edit < edits; ++edit) {
        const int count = static_cast<int>(positions.getNumPositions());
        if (count == 0)
            return;
        const ValueTree list = plugin.getDataModel().getChildWithType(model::ids::kTarrow);
        ValueTree node = model::getPosition(list, pick(random, count));
        const auto band = static_cast<std::uint32_t>(pick(random, static_cast<int>(model::kNumEqBands)));
        switch (pick(random, 8)) {
        case 0:
            node.setProperty(model::eqBandPropertyName(band, model::EqField::Enabled), coin(random));
            break;
        case 1:
            node.setProperty(model::eqBandPropertyName(band, model::EqField::Type),
                             static_cast<std::int32_t>(pick(random, 7)));
            break;
        case 2:
            node.setProperty(model::eqBandPropertyName(band, model::EqField::Frequency),
                             std::uniform_real_distribution<double>(20.0, 20000.0)(random));
            break;
        case 3:
            node.setProperty(model::eqBandPropertyName(band, model::EqField::Gain),
                             std::uniform_real_distribution<double>(0.13, 7.9)(random));
            break;
        case 4:
            node.setProperty(model::eqBandPropertyName(band, model::EqField::Q),
                             std::uniform_real_distribution<double>(0.1, 10.0)(random));
            break;
        case 5:
            node.setProperty(model::ids::kIdGain, std::uniform_real_distribution<double>(0.2, 1.5)(random));
            break;
        case 6:
            model::setDrySolo(node, coin(random));
            break;
        default:
            if (count > 1)
                positions.removePosition(pick(random, count));
            break;
        }
    }
}

// The A/B side: copied, switched to and back, or left as made, at a random moment.
void touchAB(tarrow::Plugin& plugin, std::mt19937& random) {
    switch (pick(random, 4)) {
    case 0:
        plugin.copyABState();
        break;
    case 1:
        plugin.switchABState();
        break;
    case 2:
        plugin.switchABState();
        plugin.switchABState();
        break;
    default:
        break;
    }
}

void randomise(AudioPluginBase& plugin, std::mt19937& random, bool presetCreation) {
    tarrow::Plugin& r = reverb(plugin);
    touchAB(r, random);
    if (presetCreation)
        editDataModel(r, random);
    const int positions = static_cast<int>(r.getImpulseViewModel().getNumPositions());
    ASSERT_GT(positions, 0);
    ASSERT_TRUE(r.getImpulseViewModel().setCurrentPositionIndex(pick(random, positions)));
    touchAB(r, random);
    for (int index = 0; index < plugin.getParameterCount(); ++index)
        editWithGesture(plugin, index, uniform(random, 0.0f, 1.0f));
    if (presetCreation)
        editDataModel(r, random);
    touchAB(r, random);
}

// What an engine gets at its next start: the description from the current tree and parameters.
tarrow::audioprocessor::PositionProcessorDTO engineDescription(AudioPluginBase& plugin) {
    tarrow::Plugin& r = reverb(plugin);
    r.getImpulseAudioViewModel().setDataModel(r.getDataModel().getChildWithType(model::ids::kTarrow));
    return r.getImpulseAudioViewModel().getLastSent().value_or(
        tarrow::audioprocessor::PositionProcessorDTO{});
}

Planar renderAudio(AudioPluginBase& plugin, std::uint32_t seed) {
    std::mt19937 random(seed);
    Planar input(2, std::vector<float>(kAudioFrames));
    for (auto& channel : input)
        for (float& sample : channel)
            sample = uniform(random, -0.5f, 0.5f);
    startPlugin(plugin, 48000.0f, kBlock);
    return processAll(plugin, input, kBlock);
}

// Loads a chunk into a new instance; when it is accepted, the text saved from there must reload
// into another instance to the same text. False when the chunk was refused.
bool acceptedChunkReloadsToTheSameText(const std::string& chunk) {
    const PluginPointer first = newInstance();
    if (!loadState(*first, chunk))
        return false;
    const std::string text = stateOf(*first);
    const PluginPointer second = newInstance();
    EXPECT_TRUE(loadState(*second, text));
    EXPECT_EQ(stateOf(*second), text);
    return true;
}

class StateRoundTripTest : public PluginFolderTest, public testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        installPreset();
        const PluginPointer first = makePlugin(); // reads the preset once for every instance below
        ASSERT_TRUE(reverb(*first).getSettings().writeValue("presetCreation",
                                                            platform::PropertyList::boolean(GetParam())));
    }
};

// Saved, reopened, saved again: every byte, every parameter (its plain value, which the state
// carries) and the engine's description agree;
// for a seeded subset, so does their output (tolerance 0: same code, same state, same blocks).
TEST_P(StateRoundTripTest, ReopenedStateReadsAndPlaysTheSame) {
    const bool presetCreation = GetParam();
    const char* requested = std::getenv("HALVO_STATE_ROUND_TRIPS");
    const int states = requested != nullptr ? std::max(std::atoi(requested), 1) : kStates;
    PluginPointer saved;
    for (int state = 0; state < states; ++state) {
        SCOPED_TRACE(state);
        std::mt19937 random(kSeed + static_cast<std::uint32_t>(state));
        const bool withAudio = state % kAudioEvery == 0;
        // One instance goes on from state to state (its A/B side and data model pile up edits); a
        // state that is played starts from a new one, since playing starts its engine.
        if (!saved || withAudio)
            saved = newInstance();
        randomise(*saved, random, presetCreation);
        const std::string text = stateOf(*saved);
        ASSERT_EQ(text.find("\"dataModel\"") != std::string::npos, presetCreation);

        const PluginPointer reopened = newInstance();
        ASSERT_TRUE(loadState(*reopened, text));
        ASSERT_EQ(stateOf(*reopened), text);
        for (int index = 0; index < saved->getParameterCount(); ++index)
            ASSERT_EQ(reopened->getParameterMappedValue(index), saved->getParameterMappedValue(index))
                << index;
        ASSERT_TRUE(engineDescription(*reopened) == engineDescription(*saved));

        if (withAudio) {
            const auto seed = kSeed + static_cast<std::uint32_t>(state);
            ASSERT_EQ(renderAudio(*reopened, seed), renderAudio(*saved, seed));
            saved.reset();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, StateRoundTripTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "PresetCreation" : "Normal";
                         });

class StateRoundTripFuzzTest : public StateRoundTripTest {};

// A saved state at position 5 with one bit of its data model's archive flipped (seeded): whatever
// such a state loads must save to a text that reloads to the same text.
TEST_P(StateRoundTripFuzzTest, AcceptedMutatedDataModelsReloadToTheSameText) {
    std::mt19937 random(kSeed);
    const PluginPointer saved = newInstance();
    randomise(*saved, random, true);
    nlohmann::json state = nlohmann::json::parse(stateOf(*saved));
    state["data"]["custom"]["positionIndex"] = 5;
    const std::string archive = state["data"]["custom"]["dataModel"].get<std::string>();
    std::string bytes;
    ASSERT_TRUE(decodeBase64(archive.data(), archive.size(), bytes));
    int accepted = 0;
    for (int round = 0; round < 8 * kMutatedStates && accepted < kMutatedStates; ++round) {
        SCOPED_TRACE(round);
        std::string mutated = bytes;
        const auto at = static_cast<std::size_t>(pick(random, static_cast<int>(mutated.size())));
        mutated[at] = static_cast<char>(mutated[at] ^ (1 << pick(random, 8)));
        std::string encoded;
        encodeBase64(mutated.data(), mutated.size(), encoded);
        state["data"]["custom"]["dataModel"] = encoded;
        if (acceptedChunkReloadsToTheSameText(state.dump()))
            ++accepted;
    }
    EXPECT_GT(accepted, 0);
}

// Data models made by hand the way a damaged or edited chunk could carry them, at position 5 with
// "meta" and "parameters": each that a state accepts must reload to the same text.
struct HandMadeCase {
    const char* name;
    // Edits the decoded data model and the chunk; the model is encoded into the chunk afterwards
    // unless the edit wrote "dataModel" itself.
    void (*edit)(ValueTree& root, nlohmann::json& custom);
};

ValueTree positionList(ValueTree& root) {
    return root.getChildWithType(model::ids::kTarrow);
}

const HandMadeCase kHandMadeCases[] = {
    {"position 5 missing (3 positions)",
     [](ValueTree& root, nlohmann::json&) {
         ValueTree list = positionList(root);
         while (list.getNumChildren() > 3)
             list.removeChildAt(list.getNumChildren() - 1);
     }},
    {"position 5 without its bands",
     [](ValueTree& root, nlohmann::json&) {
         ValueTree node = model::getPosition(positionList(root), 5);
         for (std::uint32_t band = 0; band < model::kNumEqBands; ++band)
             for (const auto field : {model::EqField::Enabled, model::EqField::Type,
                                      model::EqField::Frequency, model::EqField::Gain, model::EqField::Q})
                 node.removeProperty(model::eqBandPropertyName(band, field));
     }},
    {"index past the positions", [](ValueTree&, nlohmann::json& custom) { custom["positionIndex"] = 40; }},
    {"negative index", [](ValueTree&, nlohmann::json& custom) { custom["positionIndex"] = -1; }},
    {"position 5 with bands out of range",
     [](ValueTree& root, nlohmann::json&) {
         ValueTree node = model::getPosition(positionList(root), 5);
         node.setProperty(model::eqBandPropertyName(0, model::EqField::Enabled), std::int32_t{7});
         node.setProperty(model::eqBandPropertyName(0, model::EqField::Gain), 1e30);
         node.setProperty(model::eqBandPropertyName(1, model::EqField::Frequency), -5.0);
         node.setProperty(model::eqBandPropertyName(2, model::EqField::Q),
                          std::numeric_limits<double>::quiet_NaN());
         node.setProperty(model::eqBandPropertyName(3, model::EqField::Type), std::string("peak"));
     }},
    {"position 5 an empty entry",
     [](ValueTree& root, nlohmann::json&) {
         ValueTree entry = positionList(root).getChild(5);
         while (entry.getNumChildren() > 0)
             entry.removeChildAt(0);
     }},
    {"no position list",
     [](ValueTree& root, nlohmann::json&) {
         for (std::int32_t i = root.getNumChildren() - 1; i >= 0; --i)
             if (root.getChild(i).getType() == model::ids::kTarrow)
                 root.removeChildAt(i);
     }},
    {"an empty position list",
     [](ValueTree& root, nlohmann::json&) {
         ValueTree list = positionList(root);
         while (list.getNumChildren() > 0)
             list.removeChildAt(0);
     }},
    {"current index of another type",
     [](ValueTree& root, nlohmann::json&) {
         positionList(root).setProperty(model::ids::kCurrentPositionIndex, std::string("5"));
     }},
    {"current index past the positions in the model",
     [](ValueTree& root, nlohmann::json&) {
         positionList(root).setProperty(model::ids::kCurrentPositionIndex, std::int32_t{99});
     }},
    {"an archive that is no data model",
     [](ValueTree&, nlohmann::json& custom) { custom["dataModel"] = "AAAAAAAAAAAAAAAA"; }},
};

// A new instance costs about a second under the sanitizers: that tree takes the first two cases.
#if defined(HALVO_FULL_STATE_PROPERTY)
constexpr std::size_t kHandMadeCasesRun = std::size(kHandMadeCases);
#else
constexpr std::size_t kHandMadeCasesRun = 2;
#endif

TEST_P(StateRoundTripFuzzTest, HandMadeDataModelsAtPosition5ReloadToTheSameText) {
    std::mt19937 random(kSeed);
    const PluginPointer saved = newInstance();
    randomise(*saved, random, true);
    nlohmann::json base = nlohmann::json::parse(stateOf(*saved));
    ASSERT_TRUE(base["data"].contains("parameters"));
    // What an open editor leaves in a saved state.
    if (!base["data"].contains("meta"))
        base["data"]["meta"] = {{"editor", {{"page", 2}, {"zoom", 1.5}}}};
    int accepted = 0;
    for (std::size_t index = 0; index < kHandMadeCasesRun; ++index) {
        const HandMadeCase& c = kHandMadeCases[index];
        SCOPED_TRACE(c.name);
        nlohmann::json state = base;
        nlohmann::json& custom = state["data"]["custom"];
        custom["positionIndex"] = 5;
        ValueTree root = tarrow::DataModelCodec::fromBase64(custom["dataModel"].get<std::string>());
        ASSERT_GT(model::getPosition(positionList(root), 5).isValid(), 0);
        const std::string before = custom["dataModel"].get<std::string>();
        c.edit(root, custom);
        if (custom["dataModel"].get<std::string>() == before)
            custom["dataModel"] = tarrow::DataModelCodec::toBase64(root);
        if (acceptedChunkReloadsToTheSameText(state.dump()))
            ++accepted;
    }
    EXPECT_GT(accepted, 0);
}

#if defined(HALVO_FULL_STATE_PROPERTY)
// The same chunk with a key given twice: the text reads the same whichever of the two is kept.
TEST_P(StateRoundTripFuzzTest, DuplicatedKeysReloadToTheSameText) {
    std::mt19937 random(kSeed);
    const PluginPointer saved = newInstance();
    randomise(*saved, random, true);
    nlohmann::json state = nlohmann::json::parse(stateOf(*saved));
    state["data"]["custom"]["positionIndex"] = 5;
    std::string chunk = state.dump();
    const std::string key = "\"positionIndex\":5";
    const auto at = chunk.find(key);
    ASSERT_NE(at, std::string::npos);
    chunk.insert(at, "\"positionIndex\":3,");
    acceptedChunkReloadsToTheSameText(chunk);
}
#endif

INSTANTIATE_TEST_SUITE_P(PresetCreation, StateRoundTripFuzzTest, testing::Values(true));

} // namespace
} // namespace state_round_trip_test
} // namespace halvo::test
