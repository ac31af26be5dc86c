#include "reverb/PositionViewModel.h"

#include "EqTestPlugin.h"
#include "TestPacks.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionList.h"
#include "reverb/PositionRecord.h"
#include "reverb/StateSchema.h"
#include "value/ValueTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace position_view_model_test {

namespace {

using halvo::ValueTree;
using halvo::tarrow::view_model::PositionViewModel;
namespace model = halvo::tarrow::model;

constexpr std::uint64_t kLeft = 1;
constexpr std::uint64_t kRight = 2;
constexpr std::uint64_t kCentre = 4;
constexpr std::uint64_t kBit51 = std::uint64_t{1} << 51;

// Distinct cells so that a reduced view shows which stored column it came from.
model::Matrix storedMatrix(double base) {
    model::Matrix matrix(model::kNumMicrophones, std::vector<double>(model::kNumSpeakerColumns));
    for (std::size_t r = 0; r < matrix.size(); ++r)
        for (std::size_t c = 0; c < matrix[r].size(); ++c)
            matrix[r][c] = base + static_cast<double>(r) + 0.01 * static_cast<double>(c);
    return matrix;
}

class PositionViewModelTest : public ::testing::Test {
  protected:
    PositionViewModelTest() {
        list = model::ensurePositionList(root);
        model::appendPosition(list);
        model::appendPosition(list);
        notifier.clear();
    }

    ValueTree position(int index) const { return model::getPosition(list, index); }
    ValueTree monoVariant(int index) const { return list.getChild(index).getChild(1); }

    halvo::test::LoadedPack pack{halvo::test::completeWriter(1).write()};
    ValueTree root{model::ids::kDataModel};
    ValueTree list;
    halvo::test::CountingNotifier notifier;
    PositionViewModel viewModel{&notifier, pack.pack};
};

TEST_F(PositionViewModelTest, ConstructionListensToNothing) {
    EXPECT_FALSE(viewModel.getTree().isValid());
    EXPECT_TRUE(viewModel.getChannels().empty());
    model::setGain(position(0), 0.5);
    EXPECT_EQ(notifier.count(), 0);
}

TEST_F(PositionViewModelTest, SetTreeListensToThePositionAndItsInputStripsAndPostsOnce) {
    viewModel.setTree(position(0), model::kStereoInput);
    EXPECT_EQ(notifier.posted, std::vector<int>{PositionViewModel::kImpulseModelChanged});
    EXPECT_TRUE(viewModel.getTree() == position(0));
    ASSERT_EQ(viewModel.getChannels().size(), 2u);
    EXPECT_EQ(viewModel.getChannels()[0].getType(), "Left");
    EXPECT_EQ(viewModel.getChannels()[1].getType(), "Right");
}

TEST_F(PositionViewModelTest, EveryChangeInThePositionOrItsStripsPostsOnce) {
    viewModel.setTree(position(0), model::kStereoInput);
    const ValueTree left = model::getChannel(position(0), kLeft);
    const ValueTree right = model::getChannel(position(0), kRight);
    const struct {
        const char* what;
        std::function<void()> change;
        int posts;
    } cases[] = {
        {"idGain", [&] { model::setGain(position(0), 0.25); }, 1},
        {"equal idGain", [&] { model::setGain(position(0), 0.25); }, 0},
        {"band", [&] { model::setEqBandGain(position(0), 2, 2.0); }, 1},
        {"removed title",
         [&] {
             model::setTitle(position(0), "Harp 1");
             position(0).removeProperty("idTitle");
         },
         2},
        {"left matrix", [&] { model::setMatrix(left, model::ids::kWetGainMatrix, storedMatrix(1.0)); }, 1},
        {"right solo", [&] { model::setWetSolos(right, std::vector<bool>(51, true)); }, 1},
        {"child added", [&] { position(0).addChild(ValueTree("extra"), -1); }, 1},
        {"child removed", [&] { position(0).removeChildAt(2); }, 1},
        {"other position", [&] { model::setGain(position(1), 0.75); }, 0},
        {"mono variant", [&] { model::setDryMute(monoVariant(0), true); }, 0},
        {"list", [&] { model::writeCurrentPositionIndex(list, 1); }, 0},
    };
    for (const auto& c : cases) {
        notifier.clear();
        c.change();
        EXPECT_EQ(notifier.count(), c.posts) << c.what;
    }
}

TEST_F(PositionViewModelTest, SetTreeAgainMovesEverythingToTheNewPosition) {
    viewModel.setTree(position(0), model::kStereoInput);
    notifier.clear();
    viewModel.setTree(position(1), model::kStereoInput);
    // The redirect of the bound handle, then the setTree itself.
    EXPECT_EQ(notifier.count(), 2);
    notifier.clear();
    model::setGain(position(0), 0.1);
    model::setAngle(model::getChannel(position(0), kLeft), 90);
    EXPECT_EQ(notifier.count(), 0);
    model::setAngle(model::getChannel(position(1), kRight), 90);
    EXPECT_EQ(notifier.count(), 1);
}

TEST_F(PositionViewModelTest, InputMasksPickTheStripsTheyName) {
    const struct {
        std::uint64_t mask;
        std::vector<std::string> types;
    } cases[] = {{kLeft, {"Left"}},
                 {kRight, {"Right"}},
                 {model::kStereoInput, {"Left", "Right"}},
                 // Every other speaker names the strip "Mono", which the stereo variant lacks.
                 {kCentre, {}},
                 {kLeft | kCentre, {"Left"}},
                 {0, {}}};
    for (const auto& c : cases) {
        viewModel.setTree(position(0), c.mask);
        std::vector<std::string> types;
        for (const ValueTree& channel : viewModel.getChannels())
            types.push_back(channel.getType());
        EXPECT_EQ(types, c.types) << c.mask;
    }
    viewModel.setTree(monoVariant(0), kCentre);
    ASSERT_EQ(viewModel.getChannels().size(), 1u);
    EXPECT_EQ(viewModel.getChannels()[0].getType(), "Mono");
}

TEST_F(PositionViewModelTest, ASpeakerOutsideTheModelFailsAndKeepsTheStripsTakenBefore) {
    try {
        viewModel.setTree(position(0), kLeft | kBit51);
        FAIL() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Channel not part of configuration!");
    }
    EXPECT_TRUE(viewModel.getTree() == position(0));
    ASSERT_EQ(viewModel.getChannels().size(), 1u);
    notifier.clear();
    model::setAngle(model::getChannel(position(0), kLeft), 45);
    model::setGain(position(0), 0.3);
    EXPECT_EQ(notifier.count(), 2);
}

TEST_F(PositionViewModelTest, OutputViewsReduceAndMergeByOutputSpeaker) {
    viewModel.setTree(position(0), model::kStereoInput);
    const ValueTree left = model::getChannel(position(0), kLeft);
    model::setMatrix(left, model::ids::kWetGainMatrix, storedMatrix(0.0));
    model::setMatrix(left, model::ids::kDelayMatrix, storedMatrix(100.0));

    const auto stereo = viewModel.getWetGainMatrix(kLeft, 3);
    ASSERT_EQ(stereo.size(), pack.pack->getMicrophoneNames().size());
    ASSERT_EQ(stereo[4].size(), 2u);
    EXPECT_EQ(stereo[4][0], static_cast<float>(4.0));
    EXPECT_EQ(stereo[4][1], static_cast<float>(4.01));
    const auto centre = viewModel.getDelayMatrix(kLeft, kCentre);
    ASSERT_EQ(centre[8].size(), 1u);
    EXPECT_EQ(centre[8][0], static_cast<float>(108.02));

    model::FloatMatrix edit(model::kNumMicrophones, std::vector<float>{0.5f});
    viewModel.setWetGainMatrix(edit, kLeft, kCentre);
    viewModel.setDelayMatrix(edit, kLeft, kRight);
    const model::Matrix wet = model::getMatrix(left, model::ids::kWetGainMatrix);
    const model::Matrix delay = model::getMatrix(left, model::ids::kDelayMatrix);
    EXPECT_EQ(wet[3][2], 0.5);
    EXPECT_EQ(wet[3][1], 3.01); // other columns stay
    EXPECT_EQ(delay[3][1], 0.5);
    EXPECT_EQ(delay[3][2], 103.02);

    std::vector<double> gains(model::kNumSpeakerColumns, 0.0);
    gains[0] = 0.25;
    gains[2] = 0.75;
    model::setInputGainVector(position(0), gains);
    EXPECT_EQ(viewModel.getDryGainVector(5), (std::vector<double>{0.25, 0.75}));
}

TEST_F(PositionViewModelTest, TheRecordIsThePositionsExchangeRecord) {
    viewModel.setTree(position(1), model::kStereoInput);
    model::setTitle(position(1), "Cello");
    const nlohmann::json record = viewModel.toJson(model::kStereoInput, 3);
    EXPECT_EQ(record, model::positionToJson(position(1), *pack.pack, model::kStereoInput, 3));

    nlohmann::json edited = record;
    edited["impulseTitle"] = "Viola";
    viewModel.fromJson(edited, model::kStereoInput, 3);
    EXPECT_EQ(model::getTitle(position(1)), "Viola");
}

TEST_F(PositionViewModelTest, DestructionLeavesEveryNode) {
    auto transient = std::make_unique<PositionViewModel>(&notifier, pack.pack);
    transient->setTree(position(0), model::kStereoInput);
    transient.reset();
    notifier.clear();
    model::setGain(position(0), 0.2);
    model::setAngle(model::getChannel(position(0), kRight), 30);
    EXPECT_EQ(notifier.count(), 0);
}

} // namespace

} // namespace position_view_model_test
