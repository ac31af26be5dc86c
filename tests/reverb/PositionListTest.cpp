#include "reverb/PositionList.h"

#include "reverb/StateSchema.h"
#include "value/ValueTree.h"
#include "value/ValueVariant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace position_list_test {

namespace {

using halvo::ValueTree;
using halvo::ValueVariant;
using namespace halvo::tarrow::model;

// Records what a list's listeners hear, in order.
class Recorder : public ValueTree::Listener {
  public:
    void valueTreePropertyChanged(ValueTree&, const std::string& name) override {
        events.push_back("set " + name);
    }
    void valueTreeChildAdded(ValueTree&, ValueTree& child) override {
        events.push_back("add " + child.getType());
    }
    void valueTreeChildRemoved(ValueTree&, ValueTree&, std::int32_t index) override {
        events.push_back("remove " + std::to_string(index));
    }
    std::vector<std::string> events;
};

ValueTree makeList(int positions) {
    ValueTree dataModel("dataModel");
    ValueTree list = ensurePositionList(dataModel);
    for (int i = 0; i < positions; ++i)
        appendPosition(list);
    return list;
}

TEST(PositionList, EnsureCreatesListOnceWithVersionAndNoPosition) {
    ValueTree dataModel("dataModel");
    const ValueTree list = ensurePositionList(dataModel);
    ASSERT_TRUE(list.isValid());
    EXPECT_EQ(list.getType(), "tarrow");
    EXPECT_TRUE(dataModel.getProperty("version") == ValueVariant(std::int32_t{1}));
    EXPECT_EQ(readCurrentPositionIndex(list), -1);
    EXPECT_EQ(list.getNumChildren(), 0);

    EXPECT_TRUE(ensurePositionList(dataModel) == list);
    EXPECT_EQ(dataModel.getNumChildren(), 1);
    EXPECT_FALSE(ensurePositionList(ValueTree()).isValid());
}

TEST(PositionList, FirstAppendSelectsItLaterAppendsKeepSelection) {
    ValueTree list = makeList(0);
    Recorder recorder;
    list.addListener(&recorder);

    appendPosition(list);
    EXPECT_EQ(readCurrentPositionIndex(list), 0);
    appendPosition(list);
    EXPECT_EQ(readCurrentPositionIndex(list), 0);
    EXPECT_EQ(list.getNumChildren(), 2);
    const std::vector<std::string> expected = {"add inputConfigImpulse", "set currentPositionIndex",
                                               "add inputConfigImpulse"};
    EXPECT_EQ(recorder.events, expected);
    list.removeListener(&recorder);
}

TEST(PositionList, AppendKeepsAnyOtherIndex) {
    ValueTree list = makeList(0);
    writeCurrentPositionIndex(list, 7);
    appendPosition(list);
    EXPECT_EQ(readCurrentPositionIndex(list), 7);
}

TEST(PositionList, AppendWithoutIndexFailsAndChangesNothing) {
    ValueTree bare("tarrow");
    EXPECT_THROW(appendPosition(bare), std::bad_variant_access);
    EXPECT_EQ(bare.getNumChildren(), 0);
    bare.setProperty("currentPositionIndex", 0.0);
    EXPECT_THROW(appendPosition(bare), std::bad_variant_access);
    EXPECT_EQ(bare.getNumChildren(), 0);
    EXPECT_THROW(appendPosition(ValueTree()), std::bad_variant_access);
}

TEST(PositionList, CurrentIndexReadWriteReset) {
    ValueTree list = makeList(1);
    writeCurrentPositionIndex(list, 42); // no range check
    EXPECT_EQ(readCurrentPositionIndex(list), 42);
    resetCurrentPositionIndex(list);
    EXPECT_EQ(readCurrentPositionIndex(list), -1);
    EXPECT_THROW(readCurrentPositionIndex(ValueTree()), std::bad_variant_access);
    EXPECT_THROW(readCurrentPositionIndex(ValueTree("tarrow")), std::bad_variant_access);
}

struct RemoveCase {
    int positions;
    std::int32_t current;
    std::int32_t removed;
    int positionsAfter;
    std::int32_t currentAfter;
    char currentTitle; // title of the current position afterwards; 0 for none
};

std::ostream& operator<<(std::ostream& out, const RemoveCase& c) {
    return out << c.positions << " positions, current " << c.current << ", remove " << c.removed;
}

class PositionListRemove : public testing::TestWithParam<RemoveCase> {};

TEST_P(PositionListRemove, KeepsSelectionOnTheSamePosition) {
    const RemoveCase& c = GetParam();
    ValueTree list = makeList(c.positions);
    // Tag each entry so that we can tell which ones survived.
    for (int i = 0; i < c.positions; ++i)
        list.getChild(i).getChild(0).setProperty("idTitle", std::string(1, static_cast<char>('a' + i)));
    writeCurrentPositionIndex(list, c.current);

    removePositionAt(list, c.removed);

    EXPECT_EQ(list.getNumChildren(), c.positionsAfter);
    EXPECT_EQ(readCurrentPositionIndex(list), c.currentAfter);
    const ValueTree current = getPosition(list, readCurrentPositionIndex(list));
    if (c.currentTitle == 0) {
        EXPECT_FALSE(current.isValid());
    } else {
        EXPECT_TRUE(current.getProperty("idTitle") == ValueVariant(std::string(1, c.currentTitle)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionListRemove,
    testing::Values(RemoveCase{1, 0, 0, 1, 0, 'a'},   // the last position is never removed
                    RemoveCase{3, 2, 0, 2, 1, 'c'},   // an earlier entry goes: index follows its position
                    RemoveCase{3, 1, 0, 2, 0, 'b'},   //   likewise
                    RemoveCase{3, 2, 1, 2, 1, 'c'},   //   likewise
                    RemoveCase{3, 0, 2, 2, 0, 'a'},   // a later entry goes: index stays
                    RemoveCase{3, 1, 1, 2, 1, 'c'},   // the current entry goes: its successor is current
                    RemoveCase{3, 2, 2, 2, 1, 'b'},   // the current last entry goes: clamped
                    RemoveCase{2, 0, 0, 1, 0, 'b'},   // down to one
                    RemoveCase{3, -1, 1, 2, -1, 0},   // no current position stays none
                    RemoveCase{3, 1, 5, 3, 1, 'b'},   // out of range: nothing removed
                    RemoveCase{3, 1, -1, 3, 1, 'b'},  //   likewise
                    RemoveCase{3, 9, 7, 3, 2, 'c'})); // an index behind the list is clamped anyway

TEST(PositionList, RemoveWithoutIndexFailsAndChangesNothing) {
    ValueTree list = makeList(2);
    list.removeProperty("currentPositionIndex");
    EXPECT_THROW(removePositionAt(list, 0), std::bad_variant_access);
    EXPECT_EQ(list.getNumChildren(), 2);
    EXPECT_THROW(removePositionAt(ValueTree(), 0), std::bad_variant_access);
}

TEST(PositionList, RemoveNotifiesRemovalThenIndex) {
    ValueTree list = makeList(3);
    writeCurrentPositionIndex(list, 2);
    Recorder recorder;
    list.addListener(&recorder);
    removePositionAt(list, 0);
    const std::vector<std::string> expected = {"remove 0", "set currentPositionIndex"};
    EXPECT_EQ(recorder.events, expected);
    list.removeListener(&recorder);
}

// Selects the first position whenever an entry goes, as an editor might.
class SelectFirstOnRemoval : public ValueTree::Listener {
  public:
    void valueTreeChildRemoved(ValueTree& parent, ValueTree&, std::int32_t) override {
        writeCurrentPositionIndex(parent, 0);
    }
};

TEST(PositionList, RemoveKeepsAPositionChosenByAListener) {
    ValueTree list = makeList(3);
    writeCurrentPositionIndex(list, 2);
    SelectFirstOnRemoval selector;
    list.addListener(&selector);
    removePositionAt(list, 1); // without the listener the index would follow to 1
    EXPECT_EQ(readCurrentPositionIndex(list), 0);
    list.removeListener(&selector);
}

TEST(PositionList, RemoveChildAtIgnoresBadIndicesAndNodes) {
    ValueTree list = makeList(2);
    removeChildAt(list, 2);
    removeChildAt(list, -1);
    removeChildAt(ValueTree(), 0);
    EXPECT_EQ(list.getNumChildren(), 2);
    removeChildAt(list, 1);
    EXPECT_EQ(list.getNumChildren(), 1);
}

TEST(PositionList, GetPositionGivesStereoVariantOrInvalid) {
    ValueTree list = makeList(2);
    list.addChild(ValueTree("inputConfigImpulse"), -1); // an entry without variants
    list.addChild(ValueTree("other"), -1);              // a stray node with one child
    list.getChild(3).addChild(ValueTree("x"), -1);

    struct Case {
        std::int32_t index;
        bool valid;
    };
    const Case cases[] = {{-1, false}, {0, true}, {1, true}, {2, false}, {3, true}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const ValueTree position = getPosition(list, c.index);
        EXPECT_EQ(position.isValid(), c.valid);
        if (c.valid) {
            EXPECT_TRUE(position == list.getChild(c.index).getChild(0));
        }
    }
    EXPECT_FALSE(getPosition(ValueTree(), 0).isValid());
}

TEST(PositionList, PositionTreesSkipOtherTypes) {
    ValueTree list = makeList(2);
    list.addChild(ValueTree("other"), 1);
    list.addChild(ValueTree("inputConfigImpulse"), -1);

    const std::vector<ValueTree> trees = getPositionTrees(list);
    ASSERT_EQ(trees.size(), 3u);
    EXPECT_TRUE(trees[0] == list.getChild(0).getChild(0));
    EXPECT_TRUE(trees[1] == list.getChild(2).getChild(0));
    EXPECT_EQ(trees[0].getType(), "position");
    EXPECT_FALSE(trees[2].isValid());
    EXPECT_TRUE(getPositionTrees(ValueTree()).empty());
}

} // namespace

} // namespace position_list_test
