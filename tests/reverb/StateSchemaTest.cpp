#include "reverb/StateSchema.h"

#include "reverb/OutputSpeakerViews.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionList.h"
#include "value/ValueTree.h"
#include "value/ValueTreeSerialisation.h"
#include "value/ValueVariant.h"

#include <cereal/archives/binary.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace state_schema_test {

namespace {

using halvo::ValueTree;
using halvo::ValueVariant;
using namespace halvo::tarrow::model;

TEST(StateSchema, IdentifiersAreTheStoredNames) {
    // These strings are the stored data format: a change would orphan every saved state.
    const std::pair<const char*, const char*> names[] = {
        {ids::kDataModel, "dataModel"},
        {ids::kVersion, "version"},
        {ids::kTarrow, "tarrow"},
        {ids::kCurrentPositionIndex, "currentPositionIndex"},
        {ids::kInputConfigImpulse, "inputConfigImpulse"},
        {ids::kPosition, "position"},
        {ids::kLeft, "Left"},
        {ids::kRight, "Right"},
        {ids::kMono, "Mono"},
        {ids::kIdGain, "idGain"},
        {ids::kIdTitle, "idTitle"},
        {ids::kEqEnabled, "eq_enabled"},
        {ids::kDrySolo, "drySolo"},
        {ids::kDryMute, "dryMute"},
        {ids::kDryDelay, "dryDelay"},
        {ids::kInputGainVector, "inputGainVector"},
        {ids::kIdEq, "idEq"},
        {ids::kEnabled, "enabled"},
        {ids::kType, "type"},
        {ids::kFrequency, "frequency"},
        {ids::kGain, "gain"},
        {ids::kQ, "q"},
        {ids::kWetGainMatrix, "wetGainMatrix"},
        {ids::kDelayMatrix, "delayMatrix"},
        {ids::kPositionIndex, "positionIndex"},
        {ids::kAngle, "angle"},
        {ids::kWetSolo, "wetSolo"},
        {ids::kCutOffOverride, "cutOffOverride"},
    };
    for (const auto& [constant, text] : names)
        EXPECT_STREQ(constant, text);
}

TEST(StateSchema, ComposedNames) {
    struct Case {
        std::uint32_t band;
        EqField field;
        const char* name;
    };
    const Case cases[] = {{0, EqField::Enabled, "idEq0enabled"},
                          {0, EqField::Type, "idEq0type"},
                          {1, EqField::Frequency, "idEq1frequency"},
                          {3, EqField::Gain, "idEq3gain"},
                          {4, EqField::Q, "idEq4q"},
                          {12, EqField::Q, "idEq12q"}};
    for (const auto& c : cases)
        EXPECT_EQ(eqBandPropertyName(c.band, c.field), c.name);
    EXPECT_EQ(cutOffOverridePropertyName(0), "cutOffOverride0");
    EXPECT_EQ(cutOffOverridePropertyName(8), "cutOffOverride8");
}

TEST(StateSchema, MicrophoneRowsFollowThePackOrder) {
    const char* order[] = {"L", "C", "R", "SL", "SR", "WA", "WB", "MLL", "MLR"};
    for (std::uint32_t row = 0; row < 9; ++row)
        EXPECT_EQ(microphoneRow(order[row]), row) << order[row];
    for (const char* unknown : {"", "M", "ML", "MLLX", "l", "LFE"})
        EXPECT_EQ(microphoneRow(unknown), std::nullopt) << unknown;
}

TEST(StateSchema, DataModelRootCheck) {
    struct Case {
        ValueTree tree;
        bool accepted;
    };
    const Case cases[] = {{ValueTree("dataModel"), true},
                          {ValueTree("tarrow"), false},
                          {ValueTree("DataModel"), false},
                          {ValueTree(), false}};
    for (const auto& c : cases)
        EXPECT_EQ(isDataModelRoot(c.tree), c.accepted) << c.tree.getType();
}

TEST(StateSchema, WrongRootIsRefusedAndTheDataModelStays) {
    ValueTree dataModel("dataModel");
    ValueTree list = ensurePositionList(dataModel);
    appendPosition(list);
    const ValueTree before = dataModel;

    for (ValueTree loaded : {ValueTree("tarrow"), ValueTree("position"), ValueTree()}) {
        EXPECT_FALSE(replaceDataModel(dataModel, std::move(loaded)));
        EXPECT_TRUE(dataModel == before);
        EXPECT_EQ(dataModel.getChildWithType("tarrow").getNumChildren(), 1);
    }

    ValueTree other("dataModel");
    const ValueTree otherHandle = other;
    EXPECT_TRUE(replaceDataModel(dataModel, std::move(other)));
    EXPECT_TRUE(dataModel == otherHandle);
}

ValueTree throughArchive(const ValueTree& tree) {
    std::stringstream bytes;
    {
        cereal::BinaryOutputArchive out(bytes);
        halvo::saveValueTree(tree, out);
    }
    ValueTree loaded;
    cereal::BinaryInputArchive in(bytes);
    halvo::loadValueTree(loaded, in);
    return loaded;
}

// A stored data model written by anyone: short matrices and vectors must read as 0 and must never
// be written beyond their end, after the tree has travelled through a state chunk's archive.
TEST(StateSchema, LoadedDamagedTreeIsReadAndMergedInBounds) {
    ValueTree stored("dataModel");
    ValueTree list = ensurePositionList(stored);
    appendPosition(list);
    ValueTree position = getPosition(list, 0);
    ValueTree left = getChannel(position, 1);
    setMatrix(left, ids::kWetGainMatrix, Matrix{{0.5}});
    setInputGainVector(position, {});
    left.setProperty(ids::kWetSolo, ValueVariant::Array{true});

    ValueTree dataModel("dataModel");
    ASSERT_TRUE(replaceDataModel(dataModel, throughArchive(stored)));
    const ValueTree loadedPosition = getPosition(dataModel.getChildWithType(ids::kTarrow), 0);
    ASSERT_TRUE(loadedPosition.isValid());

    const FloatMatrix reduced = getReducedMatrix(loadedPosition, ids::kWetGainMatrix, 1, 0x3, 9);
    EXPECT_EQ(reduced[0], (std::vector<float>{0.5f, 0.0f}));
    EXPECT_EQ(reduced[8], (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(getDryGainVector(loadedPosition, 0x3), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(getWetSolos(getChannel(loadedPosition, 1)), std::vector<bool>{true});

    mergeReducedMatrix(loadedPosition, ids::kWetGainMatrix, FloatMatrix(9, {1.0f, 1.0f}), 1, 0x3);
    setDryGainVector(loadedPosition, {1.0, 1.0}, 0x3);
    EXPECT_EQ(getMatrix(getChannel(loadedPosition, 1), ids::kWetGainMatrix), Matrix{{1.0}});
    EXPECT_TRUE(getInputGainVector(loadedPosition).empty());
}

} // namespace

} // namespace state_schema_test
