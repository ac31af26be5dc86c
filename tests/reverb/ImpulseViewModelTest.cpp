/*
 * Tests ImpulseViewModel over a data model of three positions, each recognisable by its seed. An
 * equaliser test plug-in's wrapper follows the current position, and a counting notifier records
 * every post. The fixture sets the channel configuration before attaching the list and then clears
 * the notifier, so each test counts only its own posts. The cases check that position view models
 * mirror the list entries in order, and that the equaliser binding moves with the current index,
 * removals and replaced lists. They also check that refused script calls and wrongly typed tree
 * values are logged, not thrown, and leave the model untouched.
 */
#include "reverb/ImpulseViewModel.h"

#include "../toolkit_multiwindow/RecordingObserver.h"
#include "support/CapturedLog.h"
#include "EqTestPlugin.h"
#include "TestPacks.h"
#include "platform/SystemFolders.h"
#include "reverb/EQParameterWrapper.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionList.h"
#include "reverb/PositionRecord.h"
#include "reverb/StateSchema.h"
#include "value/ValueTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace impulse_view_model_test {

namespace {

using halvo::ValueTree;
using halvo::tarrow::EQParameterWrapper;
using halvo::tarrow::view_model::ImpulseViewModel;
using Field = EQParameterWrapper::Field;
namespace model = halvo::tarrow::model;

// Bits 0 and 1, the two stereo channels, used for both the input and the output mask.
constexpr std::uint64_t kStereo = 3;
constexpr int kPosted = ImpulseViewModel::kImpulseModelChanged;

// A data model whose entries carry the equaliser settings of seeds 0, 1, 2, ... and strips placed
// at pack positions 10 + seed, so that every entry can be recognised after the list has moved.
struct DataModel {
    // The list is found or created under the root, then one entry is appended per seed. Each entry
    // gets the seed's equaliser bands, the title "entry <seed>" and two strips at pack position 10
    // + seed with angle 0. For example, seed 2 gives title "entry 2" and strips at position 12.
    explicit DataModel(int count) {
        list = model::ensurePositionList(root);
        for (int seed = 0; seed < count; ++seed) {
            model::appendPosition(list);
            const ValueTree position = model::getPosition(list, seed);
            halvo::test::writeEqBands(position, seed);
            model::setTitle(position, "entry " + std::to_string(seed));
            for (const std::uint64_t bit : {1u, 2u}) {
                model::setPositionIndex(model::getChannel(position, bit), 10 + seed);
                model::setAngle(model::getChannel(position, bit), 0);
            }
        }
    }
    ValueTree position(int index) const { return model::getPosition(list, index); }

    ValueTree root{model::ids::kDataModel};
    ValueTree list;
};

// substr(6) skips the six characters of "entry ", so "entry 12" gives 12. std::stoi throws on a
// title not in that form.
int seedOf(const ValueTree& position) {
    return std::stoi(model::getTitle(position).substr(6));
}

class ImpulseViewModelTest : public ::testing::Test {
  protected:
    // The configuration is set before attaching, so the mirrored view models are built with stereo
    // masks. The notifier is cleared so the posts made by attaching are not counted by the tests.
    ImpulseViewModelTest() {
        viewModel.setChannelConfiguration(kStereo, kStereo);
        viewModel.attachPositionList(data.list);
        notifier.clear();
    }

    EQParameterWrapper& eq() { return plugin->eqWrapper; }
    // Converts the wrapper's parameter index for a band and field to the int that gesture takes.
    int parameter(std::uint32_t band, Field field) {
        return static_cast<int>(eq().parameterIndex(band, field));
    }
    ::testing::AssertionResult eqHolds(int seed) {
        // Succeeds when the plug-in's equaliser parameters hold the settings written for the given
        // seed.
        return halvo::test::eqParametersHold(*plugin, eq(), seed);
    }

    // The view models mirror the list entries one to one and in order.
    void expectMirror() {
        // An assertion, so a count mismatch stops before view models are read by index.
        ASSERT_EQ(viewModel.getNumPositions(), static_cast<std::size_t>(data.list.getNumChildren()));
        for (int i = 0; i < data.list.getNumChildren(); ++i) {
            // Compares the tree handles, so each view model must hold the very list entry at its
            // index, not a copy.
            EXPECT_TRUE(viewModel.getPositionViewModel(i)->getTree() == data.position(i)) << i;
            EXPECT_EQ(viewModel.getPositionViewModel(i)->getChannels().size(), 2u) << i;
        }
    }

    // Members are initialised in declaration order. The pack, plug-in, notifier and data must come
    // before viewModel, whose constructor takes pointers to them.
    halvo::test::LoadedPack pack{halvo::test::completeWriter(1).write()};
    halvo::test::EqPluginPtr plugin = halvo::test::makeEqTestPlugin();
    halvo::test::CountingNotifier notifier;
    DataModel data{3};
    ImpulseViewModel viewModel{&notifier, pack.pack, &plugin->eqWrapper};
};

// With a null pack and no list, the view model holds no tree, no positions and zero masks. Its
// export folder defaults to the user's application data folder. It posts nothing and leaves the
// wrapper unbound.
TEST(ImpulseViewModelConstruction, StartsUnboundWithTheUsersApplicationSupportFolder) {
    halvo::test::EqPluginPtr plugin = halvo::test::makeEqTestPlugin();
    halvo::test::CountingNotifier notifier;
    const ImpulseViewModel viewModel(&notifier, nullptr, &plugin->eqWrapper);
    EXPECT_FALSE(viewModel.getTree().isValid());
    EXPECT_EQ(viewModel.getNumPositions(), 0u);
    EXPECT_EQ(viewModel.getInputMask(), 0u);
    EXPECT_EQ(viewModel.getOutputMask(), 0u);
    EXPECT_EQ(viewModel.getExportFolder(), Toolkit::fileSystemPath(Toolkit::userAppDataFolder()));
    EXPECT_FALSE(viewModel.getExportFolder().empty());
    EXPECT_EQ(notifier.count(), 0);
    EXPECT_FALSE(plugin->eqWrapper.isBound());
}

TEST_F(ImpulseViewModelTest, AttachingBindsTheCurrentPositionAndMirrorsTheEntries) {
    expectMirror();
    EXPECT_TRUE(eq().getPosition() == data.position(0));
    EXPECT_TRUE(eqHolds(0));
}

// Three entries give four posts: one from each new view model's setTree and one when the rebuild
// finishes.
TEST_F(ImpulseViewModelTest, RebuildingThreeEntriesPostsFourTimes) {
    viewModel.rebuildPositions();
    EXPECT_EQ(notifier.posted, std::vector<int>(4, kPosted));
    expectMirror();
}

// Writing index 2 posts once and rebinds the wrapper, so the plug-in's parameters now hold seed
// 2's settings.
TEST_F(ImpulseViewModelTest, ANewCurrentIndexRebindsTheEqualiserAndPostsOnce) {
    model::writeCurrentPositionIndex(data.list, 2);
    EXPECT_EQ(notifier.posted, std::vector<int>{kPosted});
    EXPECT_TRUE(eq().getPosition() == data.position(2));
    EXPECT_TRUE(eqHolds(2));
}

TEST_F(ImpulseViewModelTest, AnotherListPropertyPostsAndBindsNothing) {
    // Any other list property also posts once, but the binding stays on entry 0.
    data.list.setProperty("note", std::string("x"));
    EXPECT_EQ(notifier.posted, std::vector<int>{kPosted});
    EXPECT_TRUE(eq().getPosition() == data.position(0));
    EXPECT_TRUE(eqHolds(0));
}

// With no current position, the wrapper stays on entry 0, and a gesture still writes into that
// entry.
TEST_F(ImpulseViewModelTest, NoCurrentPositionKeepsTheBindingsOnThePreviousOne) {
    model::writeCurrentPositionIndex(data.list, model::kNoPosition);
    EXPECT_TRUE(eqHolds(0));
    plugin->gesture(parameter(1, Field::Gain), 3.0f);
    EXPECT_EQ(model::getEqBandGain(data.position(0), 1), 3.0);
}

TEST_F(ImpulseViewModelTest, AGestureEndWritesTheCurrentPositionOnly) {
    const int eq1frequency = static_cast<int>(eq().getFirstParameterIndex()) + 8;
    // Setting the mapped value directly acts like automation and must leave the entry's frequency
    // at seed 0's setting. Only the gesture writes.
    plugin->setParameterMappedValue(eq1frequency, 900.0f); // automation: no write
    EXPECT_EQ(model::getEqBandFrequency(data.position(0), 1), halvo::test::eqBandSettings(0, 1).frequency);
    plugin->gesture(eq1frequency, 1500.0f);
    EXPECT_EQ(model::getEqBandFrequency(data.position(0), 1), 1500.0);

    // After the index moves to 1, the same gesture writes into entry 1 and leaves entry 0 at 1500.
    model::writeCurrentPositionIndex(data.list, 1);
    plugin->gesture(eq1frequency, 2500.0f);
    EXPECT_EQ(model::getEqBandFrequency(data.position(1), 1), 2500.0);
    EXPECT_EQ(model::getEqBandFrequency(data.position(0), 1), 1500.0);
}

TEST_F(ImpulseViewModelTest, AnAppendedEntryGetsAViewModelListeningToItsStrips) {
    ASSERT_TRUE(viewModel.addPosition());
    // Adding a fourth entry builds a view model with Left and Right strips. A later gain change on
    // that entry posts once, showing the new view model listens to it.
    EXPECT_EQ(notifier.count(), 2); // the new view model's setTree, then the addition
    expectMirror();
    EXPECT_EQ(viewModel.getPositionViewModel(3)->getChannels()[0].getType(), "Left");
    EXPECT_EQ(viewModel.getPositionViewModel(3)->getChannels()[1].getType(), "Right");
    notifier.clear();
    model::setGain(data.position(3), 0.5);
    EXPECT_EQ(notifier.count(), 1);
}

TEST_F(ImpulseViewModelTest, RemovingTheSecondOfThreeKeepsTheOthersInOrder) {
    const ValueTree third = data.position(2);
    ASSERT_TRUE(viewModel.removePosition(1));
    expectMirror();
    // The entry formerly at index 2 now sits at index 1 under the same tree handle.
    EXPECT_TRUE(viewModel.getPositionViewModel(1)->getTree() == third);
}

TEST_F(ImpulseViewModelTest, ChangesInsideAPositionPostThroughItsViewModel) {
    model::setGain(data.position(1), 0.25);
    EXPECT_EQ(notifier.count(), 1);
    notifier.clear();
    // A wet-gain matrix of 9 rows of 51 values on a strip of entry 2 posts once, like a gain
    // change on the entry itself.
    model::setMatrix(model::getChannel(data.position(2), 1), model::ids::kWetGainMatrix,
                     model::Matrix(9, std::vector<double>(51, 0.5)));
    EXPECT_EQ(notifier.count(), 1);
}

TEST_F(ImpulseViewModelTest, PostsReachThePluginsObserversAsScriptNotifications) {
    halvo::test::RecordingObserver observer;
    plugin->addObserver(&observer, Toolkit::ScriptNotification);
    // With the plug-in itself as notifier and no equaliser wrapper, attaching the three entries
    // makes four posts. Each must arrive at the observer as a script notification carrying
    // kImpulseModelChanged.
    ImpulseViewModel throughPlugin(plugin.get(), pack.pack, nullptr);
    throughPlugin.setChannelConfiguration(kStereo, kStereo);
    throughPlugin.attachPositionList(data.list);
    const auto calls = observer.received();
    ASSERT_EQ(calls.size(), 4u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.what, Toolkit::ScriptNotification);
        EXPECT_EQ(call.index, kPosted);
    }
    plugin->removeObserver(&observer, Toolkit::ScriptNotification);
}

// Removing entries keeps the selection on the same position where it can, and the equaliser
// follows the selection so that no gesture lands in a removed node.
TEST_F(ImpulseViewModelTest, RemovalKeepsTheSelectionAndTheBindingsOnALiveEntry) {
    const struct {
        int current;
        int removed;
        int expectedIndex;
        int expectedSeed;
    } cases[] = {
        {2, 0, 1, 2},               // an earlier entry goes: the index moves down with its entry
        {1, 0, 0, 1}, {1, 1, 1, 2}, // the current entry goes: the next one moves up under the same index
        {2, 2, 1, 1},               // the current last entry goes: the index is clamped
        {0, 2, 0, 0},               // a later entry goes: nothing moves
    };
    // Each case uses a fresh three-entry model, since removal alters the list; the fixture's view
    // model is reattached to it. The seed found at the expected index shows which entry the
    // selection landed on.
    for (const auto& c : cases) {
        DataModel fresh(3);
        viewModel.attachPositionList(fresh.list);
        model::writeCurrentPositionIndex(fresh.list, c.current);
        ASSERT_TRUE(viewModel.removePosition(c.removed));

        EXPECT_EQ(model::readCurrentPositionIndex(fresh.list), c.expectedIndex) << c.current << c.removed;
        const ValueTree current = fresh.position(c.expectedIndex);
        EXPECT_EQ(seedOf(current), c.expectedSeed);
        EXPECT_TRUE(eq().getPosition() == current) << c.current << c.removed;
        EXPECT_TRUE(eqHolds(c.expectedSeed)) << c.current << c.removed;
        // A gesture on band 4's Q must land in the entry now current, proving the wrapper is bound
        // to a live node.
        plugin->gesture(parameter(4, Field::Q), 7.0f);
        EXPECT_EQ(model::getEqBandQ(current, 4), 7.0) << c.current << c.removed;
        ASSERT_EQ(viewModel.getNumPositions(), 2u);
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(viewModel.getPositionViewModel(i)->getTree() == fresh.position(i));
    }
}

TEST_F(ImpulseViewModelTest, WrongKindFailuresInTreeCallbacksAreLoggedAndKeepTheBindings) {
    halvo::test::CapturedLog log;
    halvo::test::writeEqBands(data.position(1), 1);
    // Entry 1 gets a text value for a band gain, so binding to it fails. Setting the index to the
    // text "two" then fails too. Each failure logs one error with the given prefix, the notifier
    // still counts both changes, and the wrapper stays on entry 0.
    data.position(1).setProperty("idEq3gain", std::string("loud"));
    notifier.clear();
    EXPECT_NO_THROW(model::writeCurrentPositionIndex(data.list, 1));
    EXPECT_NO_THROW(data.list.setProperty(model::ids::kCurrentPositionIndex, std::string("two")));
    EXPECT_EQ(notifier.count(), 2); // the editor still hears both changes

    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 2u);
    for (const std::string& error : errors)
        EXPECT_EQ(error.rfind("ImpulseViewModel::valueTreePropertyChanged failed", 0), 0u) << error;
    EXPECT_TRUE(eq().getPosition() == data.position(0));
    EXPECT_TRUE(eqHolds(0));
}

TEST_F(ImpulseViewModelTest, ScriptCallsWithAnIndexOutsideTheListFailCleanly) {
    halvo::test::CapturedLog log;
    // Eight calls with indices -1, -2 or 3 on a three-entry list each log one error. They change
    // nothing in the list or the current index, and post nothing.
    const nlohmann::json record = viewModel.getPositionDTO(0);
    EXPECT_FALSE(viewModel.removePosition(-1));
    EXPECT_FALSE(viewModel.removePosition(3));
    EXPECT_FALSE(viewModel.setCurrentPositionIndex(-2));
    EXPECT_FALSE(viewModel.setCurrentPositionIndex(3));
    EXPECT_TRUE(viewModel.getPositionDTO(-1).is_null());
    EXPECT_TRUE(viewModel.getPositionDTO(3).is_null());
    EXPECT_FALSE(viewModel.setPositionDTO(-1, record));
    EXPECT_FALSE(viewModel.setPositionDTO(3, record));
    EXPECT_EQ(log.errors().size(), 8u);

    EXPECT_EQ(data.list.getNumChildren(), 3);
    EXPECT_EQ(viewModel.getCurrentPositionIndex(), 0);
    EXPECT_EQ(notifier.count(), 0);
}

TEST_F(ImpulseViewModelTest, ScriptCallsInsideTheListReachTheModel) {
    EXPECT_TRUE(viewModel.setCurrentPositionIndex(2));
    EXPECT_EQ(viewModel.getCurrentPositionIndex(), 2);
    EXPECT_TRUE(viewModel.setCurrentPositionIndex(model::kNoPosition));
    EXPECT_EQ(viewModel.getCurrentPositionIndex(), model::kNoPosition);

    nlohmann::json record = viewModel.getPositionDTO(1);
    // A read record equals positionToJson for that entry with the fixture's pack and stereo masks.
    EXPECT_EQ(record, model::positionToJson(data.position(1), *pack.pack, kStereo, kStereo));
    record["impulseTitle"] = "Harp 2";
    EXPECT_TRUE(viewModel.setPositionDTO(1, record));
    EXPECT_EQ(model::getTitle(data.position(1)), "Harp 2");

    EXPECT_TRUE(viewModel.addPosition());
    EXPECT_EQ(data.list.getNumChildren(), 4);
    EXPECT_TRUE(viewModel.removePosition(3));
    EXPECT_EQ(data.list.getNumChildren(), 3);
}

TEST_F(ImpulseViewModelTest, ScriptCallsThatTheModelRefusesAreLoggedNotThrown) {
    halvo::test::CapturedLog log;
    // Three refusals log three errors: a text gain in a written record, removing the only entry,
    // and adding to a view model with no attached list.
    nlohmann::json record = viewModel.getPositionDTO(1);
    record["gain"] = "loud";
    EXPECT_FALSE(viewModel.setPositionDTO(1, record));

    DataModel single(1);
    viewModel.attachPositionList(single.list);
    EXPECT_FALSE(viewModel.removePosition(0)); // the last position stays
    EXPECT_EQ(single.list.getNumChildren(), 1);

    halvo::test::CountingNotifier quiet;
    ImpulseViewModel unattached(&quiet, pack.pack, nullptr);
    EXPECT_FALSE(unattached.addPosition());
    EXPECT_EQ(unattached.getCurrentPositionIndex(), model::kNoPosition);
    EXPECT_EQ(log.errors().size(), 3u);
}

TEST_F(ImpulseViewModelTest, AChannelConfigurationRebuildsOnlyWhenAMaskChanged) {
    // Unchanged masks neither rebuild nor post. A new output mask of six bits rebuilds, giving
    // four posts for three entries.
    EXPECT_TRUE(viewModel.setChannelConfiguration(kStereo, kStereo));
    EXPECT_EQ(notifier.count(), 0);
    EXPECT_TRUE(viewModel.setChannelConfiguration(kStereo, 0x3f));
    EXPECT_EQ(notifier.count(), 4);
    EXPECT_EQ(viewModel.getOutputMask(), 0x3fu);
    expectMirror();

    halvo::test::CapturedLog log;
    notifier.clear();
    // An input mask with bit 51 is refused with one logged error. The rebuild stops after the
    // first view model's setTree failed, so only one view model exists and only the closing post
    // is made.
    EXPECT_FALSE(viewModel.setChannelConfiguration(1 | (std::uint64_t{1} << 51), kStereo));
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(viewModel.getNumPositions(), 1u); // the first view model failed in its setTree
    EXPECT_EQ(notifier.count(), 1);             // the rebuild still posts on leaving
}

TEST_F(ImpulseViewModelTest, AReplacedDataModelTakesTheBindingsAlong) {
    DataModel unselected(2);
    model::writeCurrentPositionIndex(unselected.list, model::kNoPosition);
    // A list with no current position leaves the wrapper unbound. A gesture then must not reach
    // the replaced list's entry 0.
    EXPECT_TRUE(viewModel.attachPositionList(unselected.list));
    // Nothing may stay bound to the model that was replaced.
    EXPECT_FALSE(eq().isBound());
    plugin->gesture(parameter(0, Field::Gain), 2.0f);
    EXPECT_EQ(model::getEqBandGain(data.position(0), 0), halvo::test::eqBandSettings(0, 0).gain);

    DataModel selected(3);
    model::writeCurrentPositionIndex(selected.list, 1);
    // A list whose current index is 1 binds the wrapper to that entry. Afterwards, changes in the
    // replaced list post nothing.
    EXPECT_TRUE(viewModel.attachPositionList(selected.list));
    EXPECT_TRUE(eq().getPosition() == selected.position(1));
    EXPECT_TRUE(eqHolds(1));
    notifier.clear();
    model::setGain(data.position(0), 0.1); // the old model is no longer heard
    data.list.setProperty("note", 1);
    EXPECT_EQ(notifier.count(), 0);
}

// Both view models on one data model, as the plug-in wires them: removing the current entry moves
// the engine to the entry that took its place.
TEST_F(ImpulseViewModelTest, TheAudioViewModelFollowsARemovedCurrentEntry) {
    using halvo::tarrow::audioviewmodel::ImpulseAudioViewModel;
    // Read by the audio view model through the lambda. While false, edits are sent only with a
    // change of the current position.
    bool presetCreation = false;
    std::vector<int> sentPositions;
    ImpulseAudioViewModel audio(nullptr, plugin.get(), halvo::test::EqTestPlugin::kWidth,
                                halvo::test::EqTestPlugin::kReverbTime, [&] { return presetCreation; });
    audio.setEngineTap({[&](const ImpulseAudioViewModel::PositionProcessorDTO& dto) {
                            sentPositions.push_back(dto.channels.at(0).positionIndex);
                        },
                        [](float) {}});
    // With index 1 current, attaching sends one record whose first strip sits at pack position 11,
    // seed 1's strip.
    model::writeCurrentPositionIndex(data.list, 1);
    audio.setDataModel(data.list);
    ASSERT_EQ(sentPositions, std::vector<int>{11});

    // Removing the current entry 1 keeps the index at 1, now holding seed 2. The engine is sent a
    // record for position 12.
    ASSERT_TRUE(viewModel.removePosition(1));
    EXPECT_EQ(model::readCurrentPositionIndex(data.list), 1);
    EXPECT_EQ(sentPositions, (std::vector<int>{11, 12}));

    // Edits of the new current entry are heard by both.
    presetCreation = true;
    // With preset creation on, each of the two gestures sends a record, bringing the total to
    // four. The gain lands in the new current entry.
    plugin->gesture(parameter(0, Field::Enabled), 1.0f);
    plugin->gesture(parameter(0, Field::Gain), 4.0f);
    EXPECT_EQ(model::getEqBandGain(data.position(1), 0), 4.0);
    EXPECT_EQ(sentPositions.size(), 4u);
}

} // namespace

} // namespace impulse_view_model_test
