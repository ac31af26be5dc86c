#include "reverb/OutputSpeakerViews.h"

#include "reverb/PositionAccessors.h"
#include "reverb/PositionBuilder.h"
#include "reverb/StateSchema.h"
#include "value/ValueTree.h"
#include "value/ValueVariant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace output_speaker_views_test {

namespace {

using halvo::ValueTree;
using halvo::ValueVariant;
using namespace halvo::tarrow::model;

constexpr std::uint64_t kBit51 = std::uint64_t{1} << 51;
constexpr std::uint64_t kBit50 = std::uint64_t{1} << 50;

// Cell [r][c] = 100 r + c, so every cell says where it came from.
Matrix numberedMatrix(std::size_t rows = 9, std::size_t columns = 51) {
    Matrix matrix(rows, std::vector<double>(columns));
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c)
            matrix[r][c] = 100.0 * static_cast<double>(r) + static_cast<double>(c);
    return matrix;
}

ValueTree numberedPosition() {
    ValueTree position = buildPositionEntry().getChild(0);
    for (std::uint64_t bit : {1u, 2u}) {
        setMatrix(getChannel(position, bit), ids::kWetGainMatrix, numberedMatrix());
        setMatrix(getChannel(position, bit), ids::kDelayMatrix, numberedMatrix());
    }
    std::vector<double> gains(51);
    for (std::size_t i = 0; i < gains.size(); ++i)
        gains[i] = static_cast<double>(i) / 64.0;
    setInputGainVector(position, gains);
    return position;
}

TEST(OutputSpeakerViews, NthSpeakerIndex) {
    struct Case {
        std::uint64_t mask;
        std::uint32_t ordinal;
        std::optional<std::uint32_t> index;
    };
    const Case cases[] = {{0x3, 0, 0},
                          {0x3, 1, 1},
                          {0x3, 2, std::nullopt},
                          {0x4, 0, 2},
                          {0x14, 1, 4},
                          {0, 0, std::nullopt},
                          {kBit50, 0, 50},
                          {kBit51, 0, std::nullopt},
                          {kBit51 | 1, 1, std::nullopt},
                          {~std::uint64_t{0}, 50, 50},
                          {~std::uint64_t{0}, 51, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(nthSpeakerIndex(c.mask, c.ordinal), c.index) << std::hex << c.mask << " #" << c.ordinal;
}

TEST(OutputSpeakerViews, InputChannelBitOrFixedFailure) {
    EXPECT_EQ(inputChannelBit(0x3, 0), 1u);
    EXPECT_EQ(inputChannelBit(0x3, 1), 2u);
    EXPECT_EQ(inputChannelBit(0x4, 0), 4u);
    for (const auto& [mask, ordinal] :
         {std::pair<std::uint64_t, std::uint32_t>{0x3, 2}, {kBit51, 0}, {0, 0}}) {
        try {
            inputChannelBit(mask, ordinal);
            ADD_FAILURE() << "no failure for mask " << mask;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Channel not part of configuration!");
        }
    }
}

struct ReduceCase {
    std::uint64_t outputMask;
    std::vector<int> storedColumns; // -1: a column read as 0
};

class OutputSpeakerReduce : public testing::TestWithParam<ReduceCase> {};

TEST_P(OutputSpeakerReduce, PicksStoredColumnsOfTheOutputSpeakers) {
    const ReduceCase& c = GetParam();
    const ValueTree position = numberedPosition();
    for (const char* key : {ids::kWetGainMatrix, ids::kDelayMatrix}) {
        for (std::uint64_t bit : {1u, 2u}) {
            SCOPED_TRACE(std::string(key) + " strip " + std::to_string(bit));
            const FloatMatrix reduced = getReducedMatrix(position, key, bit, c.outputMask, 9);
            ASSERT_EQ(reduced.size(), 9u);
            for (std::size_t r = 0; r < 9; ++r) {
                ASSERT_EQ(reduced[r].size(), c.storedColumns.size());
                for (std::size_t j = 0; j < c.storedColumns.size(); ++j) {
                    const float expected =
                        c.storedColumns[j] < 0 ? 0.0f : static_cast<float>(100 * r + c.storedColumns[j]);
                    EXPECT_EQ(reduced[r][j], expected) << r << "," << j;
                }
            }
        }
    }
    const std::vector<double> dry = getDryGainVector(position, c.outputMask);
    ASSERT_EQ(dry.size(), c.storedColumns.size());
    for (std::size_t j = 0; j < dry.size(); ++j)
        EXPECT_EQ(dry[j], c.storedColumns[j] < 0 ? 0.0 : c.storedColumns[j] / 64.0) << j;
}

INSTANTIATE_TEST_SUITE_P(Masks, OutputSpeakerReduce,
                         testing::Values(ReduceCase{0x3, {0, 1}}, ReduceCase{0x4, {2}},
                                         ReduceCase{0x3F, {0, 1, 2, 3, 4, 5}}, ReduceCase{0, {}},
                                         ReduceCase{kBit50 | 0x1, {0, 50}},
                                         ReduceCase{kBit51 | 0x2, {1, -1}}, // beyond the model: 0
                                         ReduceCase{(std::uint64_t{1} << 63) | kBit51, {-1, -1}}));

TEST(OutputSpeakerViews, ReducedRowsFollowTheMicrophoneCount) {
    const ValueTree position = numberedPosition();
    const FloatMatrix fewer = getReducedMatrix(position, ids::kWetGainMatrix, 1, 0x3, 4);
    EXPECT_EQ(fewer.size(), 4u);
    const FloatMatrix more = getReducedMatrix(position, ids::kWetGainMatrix, 1, 0x3, 11);
    ASSERT_EQ(more.size(), 11u);
    EXPECT_EQ(more[8], (std::vector<float>{800.0f, 801.0f}));
    EXPECT_EQ(more[10], (std::vector<float>{0.0f, 0.0f})); // rows the tree lacks read as 0
}

TEST(OutputSpeakerViews, ReducedValuesAreNarrowedToFloat) {
    ValueTree position = numberedPosition();
    Matrix matrix = numberedMatrix();
    matrix[3][1] = 0.1;
    setMatrix(getChannel(position, 2), ids::kWetGainMatrix, matrix);
    EXPECT_EQ(getReducedMatrix(position, ids::kWetGainMatrix, 2, 0x3, 9)[3][1], 0.1f);
}

TEST(OutputSpeakerViews, MergeWritesOnlyTheOutputColumns) {
    ValueTree position = numberedPosition();
    const FloatMatrix edit = {{-1.0f, -2.0f}, {0.1f}, {}, {-3.0f, -4.0f, -5.0f}};
    mergeReducedMatrix(position, ids::kDelayMatrix, edit, 2, 0x14); // speakers 2 and 4

    Matrix expected = numberedMatrix();
    expected[0][2] = -1.0;
    expected[0][4] = -2.0;
    expected[1][2] = static_cast<double>(0.1f); // widened from the float
    expected[3][2] = -3.0;
    expected[3][4] = -4.0; // a third column has no speaker in the mask: skipped
    EXPECT_EQ(getMatrix(getChannel(position, 2), ids::kDelayMatrix), expected);
    EXPECT_EQ(getMatrix(getChannel(position, 1), ids::kDelayMatrix), numberedMatrix());
    EXPECT_EQ(getMatrix(getChannel(position, 2), ids::kWetGainMatrix), numberedMatrix());
}

TEST(OutputSpeakerViews, MergeIgnoresRowsAndSpeakersBeyondTheStoredMatrix) {
    ValueTree position = numberedPosition();
    FloatMatrix edit(12, std::vector<float>{7.0f, 8.0f});
    mergeReducedMatrix(position, ids::kWetGainMatrix, edit, 1, kBit51 | 0x1);
    const Matrix stored = getMatrix(getChannel(position, 1), ids::kWetGainMatrix);
    ASSERT_EQ(stored.size(), 9u);
    for (std::size_t r = 0; r < 9; ++r) {
        ASSERT_EQ(stored[r].size(), 51u);
        EXPECT_EQ(stored[r][0], 7.0);
        EXPECT_EQ(stored[r][1], 100.0 * r + 1); // column 1 is not in the mask
    }
}

TEST(OutputSpeakerViews, MissingStripOrMatrixFails) {
    ValueTree position = numberedPosition();
    EXPECT_THROW(getReducedMatrix(position, ids::kWetGainMatrix, 4, 0x3, 9), std::bad_variant_access);
    EXPECT_THROW(mergeReducedMatrix(position, ids::kWetGainMatrix, {{1.0f}}, 4, 0x3),
                 std::bad_variant_access);
    EXPECT_THROW(getReducedMatrix(ValueTree(), ids::kWetGainMatrix, 1, 0x3, 9), std::bad_variant_access);
    position.removeProperty("inputGainVector");
    EXPECT_THROW(getDryGainVector(position, 0x3), std::bad_variant_access);
    EXPECT_THROW(setDryGainVector(position, {1.0}, 0x3), std::bad_variant_access);
}

TEST(OutputSpeakerViews, DryGainVectorMerges) {
    ValueTree position = numberedPosition();
    std::vector<double> expected = getInputGainVector(position);
    setDryGainVector(position, {0.5, 0.25, 9.0}, 0x6 | kBit51); // speakers 1, 2; the third is outside
    expected[1] = 0.5;
    expected[2] = 0.25;
    EXPECT_EQ(getInputGainVector(position), expected);
    setDryGainVector(position, {}, 0x3);
    EXPECT_EQ(getInputGainVector(position), expected);
}

// Stored data from a chunk or a preset may be any shape: what the tree lacks reads as 0 and is
// never written, and the stored shape survives every merge.
TEST(OutputSpeakerViews, ShortStoredShapesReadAsZeroAndStayShort) {
    ValueTree position = numberedPosition();
    ValueTree left = getChannel(position, 1);
    const Matrix ragged = {{1.0, 2.0}, {}, {3.0}};
    setMatrix(left, ids::kWetGainMatrix, ragged);
    setInputGainVector(position, {0.5});

    const FloatMatrix reduced = getReducedMatrix(position, ids::kWetGainMatrix, 1, 0x7, 9);
    const FloatMatrix expectedReduced = {{1.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f},
                                         {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},
                                         {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    EXPECT_EQ(reduced, expectedReduced);
    EXPECT_EQ(getDryGainVector(position, 0x7), (std::vector<double>{0.5, 0.0, 0.0}));

    mergeReducedMatrix(position, ids::kWetGainMatrix, FloatMatrix(9, {9.0f, 9.0f, 9.0f}), 1, 0x7);
    EXPECT_EQ(getMatrix(left, ids::kWetGainMatrix), (Matrix{{9.0, 9.0}, {}, {9.0}}));
    setDryGainVector(position, {8.0, 8.0, 8.0}, 0x7);
    EXPECT_EQ(getInputGainVector(position), std::vector<double>{8.0});
}

} // namespace

} // namespace output_speaker_views_test
