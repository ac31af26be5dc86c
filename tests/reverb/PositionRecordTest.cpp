#include "reverb/PositionRecord.h"

#include "TestPacks.h"
#include "reverb/ImpulseDecoder.h"
#include "reverb/OutputSpeakerViews.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionBuilder.h"
#include "reverb/PositionList.h"
#include "reverb/StateSchema.h"
#include "value/ValueTree.h"
#include "value/ValueTreeSerialisation.h"
#include "value/ValueVariant.h"

#include <cereal/archives/binary.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace position_record_test {

namespace {

using halvo::ValueTree;
using Json = nlohmann::json;
using namespace halvo::tarrow::model;
using halvo::tarrow::data::QPackData;

constexpr std::uint64_t kLeft = 1;
constexpr std::uint64_t kRight = 2;

// Pack with nine microphones at position 0, angle 0; microphone m's onset is 10 + 3 m samples.
const QPackData& completePack() {
    static const halvo::test::LoadedPack loaded(halvo::test::completeWriter().write());
    return *loaded.pack;
}

// Position 0 with all nine microphones, position 1 without "C", so that the microphones after
// it are not at their ordinals. Microphone m's onset is 100 + 10 m samples, above a millisecond.
std::unique_ptr<halvo::test::LoadedPack> onsetPack() {
    halvo::tools::QPackWriter writer(7);
    for (int position = 0; position < 2; ++position) {
        for (int m = 0; m < 9; ++m) {
            if (position == 1 && m == 1)
                continue;
            writer.add(halvo::test::packEntry(
                halvo::test::microphoneOrder()[static_cast<std::size_t>(m)], position, 0,
                halvo::test::flacOf(halvo::test::clickSamples(100 + 10 * m, 200, 20000))));
        }
    }
    return std::make_unique<halvo::test::LoadedPack>(writer.write());
}

void decodeEverything(const QPackData& pack) {
    for (const auto& entry : pack.getEntries())
        ASSERT_TRUE(halvo::tarrow::data::decodeImpulse(pack, entry, 0, false).has_value());
}

float onsetSeconds(int microphone) {
    return static_cast<float>(static_cast<double>(100 + 10 * microphone) / 44100.0);
}

ValueTree newPosition() {
    return buildPositionEntry().getChild(0);
}

// Cell [r][c] = 100 r + c + 0.1, so every cell says where it came from and is not a float.
Matrix numberedMatrix(double offset) {
    Matrix matrix(kNumMicrophones, std::vector<double>(kNumSpeakerColumns));
    for (std::size_t r = 0; r < kNumMicrophones; ++r)
        for (std::size_t c = 0; c < kNumSpeakerColumns; ++c)
            matrix[r][c] = offset + 100.0 * static_cast<double>(r) + static_cast<double>(c) + 0.1;
    return matrix;
}

// A position with something distinct in every field the record carries.
ValueTree editedPosition() {
    ValueTree position = newPosition();
    setGain(position, 0.75);
    setTitle(position, "Stage left");
    setDrySolo(position, true);
    setDryMute(position, true);
    setDryDelay(position, 0.125);
    std::vector<double> gains(kNumSpeakerColumns);
    for (std::size_t i = 0; i < gains.size(); ++i)
        gains[i] = 0.5 * static_cast<double>(i);
    setInputGainVector(position, gains);
    for (std::uint32_t b = 0; b < kNumEqBands; ++b) {
        setEqBandEnabled(position, b, b % 2 == 0);
        setEqBandType(position, b, static_cast<std::int32_t>(b + 1));
        setEqBandFrequency(position, b, 100.0 * (b + 1));
        setEqBandGain(position, b, 0.5 + b);
        setEqBandQ(position, b, 1.5);
    }
    for (std::uint64_t bit : {kLeft, kRight}) {
        ValueTree strip = getChannel(position, bit);
        setPositionIndex(strip, 0);
        setAngle(strip, bit == kLeft ? 0 : 30);
        setMatrix(strip, ids::kWetGainMatrix, numberedMatrix(0.0));
        setMatrix(strip, ids::kDelayMatrix, numberedMatrix(1000.0));
        setCutOffOverride(strip, 3, 0.25);
        std::vector<bool> solos(kNumSpeakerColumns, false);
        solos[bit] = true;
        setWetSolos(strip, solos);
    }
    return position;
}

std::string snapshot(const ValueTree& tree) {
    std::stringstream bytes;
    {
        cereal::BinaryOutputArchive out(bytes);
        halvo::saveValueTree(tree, out);
    }
    return bytes.str();
}

void expectJsonError(const std::function<void()>& call, int id, const std::string& text) {
    try {
        call();
        ADD_FAILURE() << "no error, expected " << id;
    } catch (const Json::exception& error) {
        EXPECT_EQ(error.id, id);
        EXPECT_NE(std::string(error.what()).find(text), std::string::npos) << error.what();
    }
}

Json zeroMatrix(std::size_t columns) {
    return Json(std::vector<std::vector<float>>(kNumMicrophones, std::vector<float>(columns, 0.0f)));
}

Json defaultChannel(std::size_t columns) {
    return Json{{"angle", 0},
                {"cutOffOverrides", std::vector<float>(kNumMicrophones, 0.0f)},
                {"delayMatrix", zeroMatrix(columns)},
                {"dryDelay", 0.0},
                {"dryGainVector", std::vector<double>(columns, 0.0)},
                {"dryMute", false},
                {"drySolo", false},
                {"isImpulseAvailable", false},
                {"positionIndex", -1},
                {"wetGainMatrix", zeroMatrix(columns)},
                {"wetSolos", std::vector<bool>(kNumSpeakerColumns, false)}};
}

// Building.

TEST(PositionRecordTest, DefaultPositionGivesTheGoldenRecord) {
    const Json record = positionToJson(newPosition(), completePack(), kStereoInput, kStereoInput);

    Json bands = Json::array();
    for (std::uint32_t b = 0; b < kNumEqBands; ++b)
        bands.push_back({{"enabled", false},
                         {"frequency", defaultEqBandFrequency(b)},
                         {"gain", 1.0},
                         {"q", kDefaultEqBandQ},
                         {"type", 0}});
    const Json expected{{"eq", bands},
                        {"gain", 1.0},
                        {"impulseTitle", ""},
                        {"impulses", {defaultChannel(2), defaultChannel(2)}}};
    EXPECT_EQ(record, expected);

    // Exact text of the parts whose spelling matters to the script: key order and number kinds.
    EXPECT_EQ(record["eq"][0].dump(),
              R"({"enabled":false,"frequency":40.0,"gain":1.0,"q":0.6399999856948853,"type":0})");
    const std::string text = record.dump();
    EXPECT_EQ(text.rfind(R"({"eq":[)", 0), 0u);
    EXPECT_NE(text.find(R"(],"gain":1.0,"impulseTitle":"","impulses":[{"angle":0,"cutOffOverrides":[0.0,)"),
              std::string::npos);
    EXPECT_NE(text.find(R"("delayMatrix":[[0.0,0.0],)"), std::string::npos);
    EXPECT_NE(text.find(R"("dryDelay":0.0,"dryGainVector":[0.0,0.0],"dryMute":false,"drySolo":false,)"
                        R"("isImpulseAvailable":false,"positionIndex":-1,"wetGainMatrix":[[0.0,0.0],)"),
              std::string::npos);
    EXPECT_TRUE(record["impulses"][0]["positionIndex"].is_number_integer());
    EXPECT_TRUE(record["impulses"][0]["angle"].is_number_integer());
    EXPECT_TRUE(record["eq"][4]["type"].is_number_integer());
}

TEST(PositionRecordTest, ColumnsFollowTheOutputSpeakers) {
    struct Case {
        std::uint64_t outputMask;
        std::size_t columns;
    };
    const Case cases[] = {{3, 2}, {4, 1}, {0, 0}, {(std::uint64_t{1} << 50) | 1, 2}, {0x3F, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputMask);
        const Json record = positionToJson(newPosition(), completePack(), kStereoInput, c.outputMask);
        ASSERT_EQ(record["impulses"].size(), 2u);
        for (const Json& channel : record["impulses"]) {
            for (const char* key : {"wetGainMatrix", "delayMatrix"}) {
                ASSERT_EQ(channel[key].size(), kNumMicrophones);
                for (const Json& row : channel[key])
                    EXPECT_EQ(row.size(), c.columns);
            }
            EXPECT_EQ(channel["dryGainVector"].size(), c.columns);
            EXPECT_EQ(channel["wetSolos"].size(), kNumSpeakerColumns);
            EXPECT_EQ(channel["cutOffOverrides"].size(), kNumMicrophones);
        }
    }
}

TEST(PositionRecordTest, InputMaskDecidesTheChannelObjects) {
    EXPECT_TRUE(positionToJson(newPosition(), completePack(), 0, kStereoInput)["impulses"].is_null());
    try {
        (void)positionToJson(newPosition(), completePack(), std::uint64_t{1} << 51, kStereoInput);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Channel not part of configuration!");
    }
}

TEST(PositionRecordTest, ValuesAreReducedToTheOutputSpeakersInSinglePrecision) {
    const ValueTree position = editedPosition();
    const std::uint64_t outputMask = 0b101; // speakers 0 and 2
    const Json record = positionToJson(position, completePack(), kStereoInput, outputMask);

    EXPECT_EQ(record["gain"], 0.75);
    EXPECT_EQ(record["impulseTitle"], "Stage left");
    for (std::size_t i = 0; i < 2; ++i) {
        const Json& channel = record["impulses"][i];
        for (std::size_t r = 0; r < kNumMicrophones; ++r) {
            for (std::size_t j = 0; j < 2; ++j) {
                const double column = j == 0 ? 0.0 : 2.0;
                EXPECT_EQ(channel["wetGainMatrix"][r][j].get<double>(),
                          static_cast<double>(static_cast<float>(100.0 * r + column + 0.1)));
                EXPECT_EQ(channel["delayMatrix"][r][j].get<double>(),
                          static_cast<double>(static_cast<float>(1000.0 + 100.0 * r + column + 0.1)));
            }
        }
        EXPECT_EQ(channel["dryGainVector"], Json({0.0, 1.0}));
        EXPECT_EQ(channel["dryDelay"], 0.125);
        EXPECT_EQ(channel["drySolo"], true);
        EXPECT_EQ(channel["dryMute"], true);
        EXPECT_EQ(channel["positionIndex"], 0);
        EXPECT_EQ(channel["wetSolos"][i + 1], true);
        EXPECT_EQ(channel["wetSolos"][0], false);
    }
    EXPECT_EQ(record["impulses"][0]["angle"], 0);
    EXPECT_EQ(record["impulses"][0]["isImpulseAvailable"], true);
    EXPECT_EQ(record["impulses"][1]["angle"], 30);
    EXPECT_EQ(record["impulses"][1]["isImpulseAvailable"], false); // the pack has angle 0 only
    EXPECT_EQ(record["eq"][3],
              Json({{"enabled", false}, {"frequency", 400.0}, {"gain", 3.5}, {"q", 1.5}, {"type", 4}}));
}

TEST(PositionRecordTest, OverridesWinAndCachedOnsetsFillTheRest) {
    const auto fresh = onsetPack();
    ValueTree position = newPosition();
    ValueTree left = getChannel(position, kLeft);
    setPositionIndex(left, 0);
    setCutOffOverride(left, 2, 0.3);

    Json record = positionToJson(position, *fresh->pack, kStereoInput, kStereoInput);
    std::vector<float> expected(kNumMicrophones, 0.0f); // nothing cached yet
    expected[2] = 0.3f;
    EXPECT_EQ(record["impulses"][0]["cutOffOverrides"], Json(expected));

    decodeEverything(*fresh->pack);
    record = positionToJson(position, *fresh->pack, kStereoInput, kStereoInput);
    for (int m = 0; m < 9; ++m)
        expected[static_cast<std::size_t>(m)] = m == 2 ? 0.3f : onsetSeconds(m);
    EXPECT_EQ(record["impulses"][0]["cutOffOverrides"], Json(expected));
    // The unplaced right strip has no impulses, so no onsets.
    EXPECT_EQ(record["impulses"][1]["cutOffOverrides"], Json(std::vector<float>(kNumMicrophones, 0.0f)));
}

TEST(PositionRecordTest, OnsetsFollowMicrophoneNamesWhenOneIsMissing) {
    const auto fresh = onsetPack();
    const QPackData& pack = *fresh->pack;
    decodeEverything(pack);
    ASSERT_EQ(pack.getImpulseAvailability(1, 0).size(), 8u);
    ValueTree position = newPosition();
    setPositionIndex(getChannel(position, kLeft), 1);

    const Json overrides =
        positionToJson(position, pack, kStereoInput, kStereoInput)["impulses"][0]["cutOffOverrides"];
    ASSERT_EQ(overrides.size(), kNumMicrophones);
    EXPECT_EQ(overrides[0].get<float>(), onsetSeconds(0));
    EXPECT_EQ(overrides[1].get<float>(), 0.0f); // "C" is not in the pack
    for (int m = 2; m < 9; ++m)
        EXPECT_EQ(overrides[static_cast<std::size_t>(m)].get<float>(), onsetSeconds(m)) << m;
}

// Round trips.

// Only the dry values the builder leaves out ("dryMute", "dryDelay") become explicit.
TEST(PositionRecordTest, NewPositionRoundTripKeepsItUnplaced) {
    ValueTree position = newPosition();
    const Json before = positionToJson(position, completePack(), kStereoInput, kStereoInput);
    const ValueTree left = getChannel(position, kLeft);
    const Matrix wetBefore = getMatrix(left, ids::kWetGainMatrix);
    positionFromJson(position, before, kStereoInput, kStereoInput);
    EXPECT_EQ(positionToJson(position, completePack(), kStereoInput, kStereoInput), before);
    EXPECT_EQ(getMatrix(left, ids::kWetGainMatrix), wetBefore);
    EXPECT_EQ(getWetSolos(left).size(), kNumSpeakerColumns);
    EXPECT_FALSE(getPositionIndex(getChannel(position, kLeft)).has_value());
    EXPECT_FALSE(getPositionIndex(getChannel(position, kRight)).has_value());
}

TEST(PositionRecordTest, RecordCopiesOnePositionIntoAnother) {
    for (std::uint64_t outputMask : {std::uint64_t{3}, std::uint64_t{0x3F}}) {
        SCOPED_TRACE(outputMask);
        const Json record = positionToJson(editedPosition(), completePack(), kStereoInput, outputMask);
        ValueTree target = newPosition();
        positionFromJson(target, record, kStereoInput, outputMask);
        EXPECT_EQ(positionToJson(target, completePack(), kStereoInput, outputMask), record);
        EXPECT_EQ(getWetSolos(getChannel(target, kRight)).size(), kNumSpeakerColumns);
        // Columns outside the output layout keep what they held.
        EXPECT_EQ(getMatrix(getChannel(target, kLeft), ids::kWetGainMatrix)[4][40], 0.0);
    }
}

TEST(PositionRecordTest, RoundTripStoresCachedOnsetsAsOverrides) {
    const auto fresh = onsetPack();
    decodeEverything(*fresh->pack);
    ValueTree position = newPosition();
    ValueTree left = getChannel(position, kLeft);
    setPositionIndex(left, 0);
    positionFromJson(position, positionToJson(position, *fresh->pack, kStereoInput, kStereoInput),
                     kStereoInput, kStereoInput);
    for (std::uint32_t m = 0; m < kNumMicrophones; ++m)
        EXPECT_EQ(getCutOffOverride(left, m), std::optional<float>(onsetSeconds(static_cast<int>(m)))) << m;
    EXPECT_FALSE(getCutOffOverride(getChannel(position, kRight), 0).has_value());
}

// Reading rules.

Json editedRecord() {
    return positionToJson(editedPosition(), completePack(), kStereoInput, kStereoInput);
}

TEST(PositionRecordTest, PositionIndexMinusOneUnplacesOnlyWhatWasPlaced) {
    ValueTree position = editedPosition();
    Json record = editedRecord();
    record["impulses"][0]["positionIndex"] = -1;
    positionFromJson(position, record, kStereoInput, kStereoInput);
    EXPECT_EQ(getPositionIndex(getChannel(position, kLeft)), -1);

    ValueTree fresh = newPosition();
    positionFromJson(fresh, record, kStereoInput, kStereoInput);
    EXPECT_FALSE(getPositionIndex(getChannel(fresh, kLeft)).has_value());
    EXPECT_EQ(getPositionIndex(getChannel(fresh, kRight)), 0);
}

TEST(PositionRecordTest, AngleIsStoredOnlyFromZeroTo360) {
    struct Case {
        Json angle;
        std::int32_t stored;
    };
    const Case cases[] = {
        {-1, 7},   {400, 7},   {360, 360}, {0, 0},   {std::uint64_t{4294967295u}, 7},
        {1e20, 7}, {12.7, 12}, {-0.5, 0},  {NAN, 7}, {std::numeric_limits<std::int64_t>::min(), 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle.dump());
        ValueTree position = editedPosition();
        setAngle(getChannel(position, kLeft), 7);
        Json record = editedRecord();
        record["impulses"][0]["angle"] = c.angle;
        positionFromJson(position, record, kStereoInput, kStereoInput);
        EXPECT_EQ(getAngle(getChannel(position, kLeft)), c.stored);
    }
    ValueTree position = editedPosition();
    Json record = editedRecord();
    record["impulses"][0]["angle"] = "north";
    expectJsonError([&] { positionFromJson(position, record, kStereoInput, kStereoInput); }, 302,
                    "type must be number, but is string");
}

TEST(PositionRecordTest, CutOffOverridesAboveAMillisecondAreKept) {
    struct Case {
        Json value;
        std::optional<float> stored;
    };
    const Case cases[] = {{0.001, std::nullopt},
                          {0.0011, 0.0011f},
                          {nullptr, std::nullopt},
                          {false, std::nullopt},
                          {-5, std::nullopt},
                          {NAN, std::nullopt},
                          {2, 2.0f},
                          {0, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        ValueTree position = editedPosition();
        Json record = editedRecord();
        record["impulses"][0]["cutOffOverrides"][3] = c.value;
        positionFromJson(position, record, kStereoInput, kStereoInput);
        EXPECT_EQ(getCutOffOverride(getChannel(position, kLeft), 3), c.stored);
    }
    for (const Json& wrong : {Json("soon"), Json::array(), Json::object()}) {
        ValueTree position = editedPosition();
        Json record = editedRecord();
        record["impulses"][0]["cutOffOverrides"][3] = wrong;
        expectJsonError([&] { positionFromJson(position, record, kStereoInput, kStereoInput); }, 302,
                        "type must be number");
    }
}

TEST(PositionRecordTest, ShortCutOffOverridesRemoveTheRest) {
    ValueTree position = editedPosition();
    Json record = editedRecord();
    record["impulses"][0]["cutOffOverrides"] = {0.5, 0.6};
    positionFromJson(position, record, kStereoInput, kStereoInput);
    const ValueTree left = getChannel(position, kLeft);
    EXPECT_EQ(getCutOffOverride(left, 0), 0.5f);
    EXPECT_EQ(getCutOffOverride(left, 1), 0.6f);
    for (std::uint32_t m = 2; m < kNumMicrophones; ++m)
        EXPECT_FALSE(getCutOffOverride(left, m).has_value()) << m;
}

TEST(PositionRecordTest, OneImpulseEntryWritesTheDryValuesAndLeftOnly) {
    ValueTree position = newPosition();
    const std::string rightBefore = snapshot(getChannel(position, kRight));
    Json record = editedRecord();
    record["impulses"].erase(1);
    positionFromJson(position, record, kStereoInput, kStereoInput);
    EXPECT_TRUE(snapshot(getChannel(position, kRight)) == rightBefore);
    EXPECT_EQ(getPositionIndex(getChannel(position, kLeft)), 0);
    EXPECT_TRUE(getDrySolo(position));
    EXPECT_EQ(getDryDelay(position), 0.125);
}

TEST(PositionRecordTest, DryValuesComeFromTheFirstEntryOnly) {
    ValueTree position = newPosition();
    Json record = editedRecord();
    record["impulses"][0]["dryDelay"] = 0.1;
    record["impulses"][1]["dryDelay"] = 0.9;
    record["impulses"][1]["drySolo"] = false;
    record["impulses"][0]["dryGainVector"] = {0.25, 0.5, 0.75}; // one more than the layout has
    positionFromJson(position, record, kStereoInput, kStereoInput);
    EXPECT_EQ(getDryDelay(position), static_cast<double>(0.1f));
    EXPECT_TRUE(getDrySolo(position));
    const std::vector<double> gains = getInputGainVector(position);
    ASSERT_EQ(gains.size(), kNumSpeakerColumns);
    EXPECT_EQ(gains[0], 0.25);
    EXPECT_EQ(gains[1], 0.5);
    EXPECT_EQ(gains[2], 0.0);

    record["impulses"][0]["dryGainVector"] = Json::array();
    positionFromJson(position, record, kStereoInput, kStereoInput);
    EXPECT_EQ(getInputGainVector(position), gains);
}

TEST(PositionRecordTest, MissingCutOffOverridesFailAfterTheMatrices) {
    ValueTree position = newPosition();
    const std::string eqBefore =
        positionToJson(position, completePack(), kStereoInput, kStereoInput)["eq"].dump();
    Json record = editedRecord();
    record["impulses"][0].erase("cutOffOverrides");
    expectJsonError([&] { positionFromJson(position, record, kStereoInput, kStereoInput); }, 305,
                    "cannot use operator[] with a numeric argument with null");
    const ValueTree left = getChannel(position, kLeft);
    EXPECT_EQ(getGain(position), 0.75);
    EXPECT_EQ(getTitle(position), "Stage left");
    EXPECT_TRUE(getDryMute(position));
    EXPECT_EQ(getPositionIndex(left), 0);
    EXPECT_NE(getMatrix(left, ids::kDelayMatrix)[0][0], 0.0);
    EXPECT_EQ(getWetSolos(left), std::vector<bool>(kNumSpeakerColumns, false));
    EXPECT_FALSE(getPositionIndex(getChannel(position, kRight)).has_value());
    EXPECT_EQ(positionToJson(position, completePack(), kStereoInput, kStereoInput)["eq"].dump(), eqBefore);
}

TEST(PositionRecordTest, MissingOrShortEqFailsAtTheFirstMissingBand) {
    ValueTree position = newPosition();
    Json record = editedRecord();
    record.erase("eq");
    expectJsonError([&] { positionFromJson(position, record, kStereoInput, kStereoInput); }, 302,
                    "type must be boolean, but is null");
    EXPECT_EQ(getPositionIndex(getChannel(position, kRight)), 0); // every channel was written

    ValueTree shortEq = newPosition();
    record = editedRecord();
    record["eq"].erase(2);
    record["eq"].erase(2);
    record["eq"].erase(2);
    expectJsonError([&] { positionFromJson(shortEq, record, kStereoInput, kStereoInput); }, 302,
                    "type must be boolean, but is null");
    EXPECT_EQ(getEqBandType(shortEq, 1), 2);
    EXPECT_EQ(getEqBandGain(shortEq, 1), 1.5);
    EXPECT_EQ(getEqBandType(shortEq, 2), 0);
}

TEST(PositionRecordTest, ImpulsesOfOtherKinds) {
    // An object or a single value counts as entries, but cannot be indexed.
    for (const Json& impulses : {Json{{"a", 1}}, Json(5), Json("x")}) {
        SCOPED_TRACE(impulses.dump());
        ValueTree position = newPosition();
        Json record = editedRecord();
        record["impulses"] = impulses;
        expectJsonError([&] { positionFromJson(position, record, kStereoInput, kStereoInput); }, 305,
                        "cannot use operator[] with a numeric argument");
        EXPECT_EQ(getGain(position), 0.75);
        EXPECT_FALSE(getDrySolo(position));
    }
    // Null has no entries: the channels are skipped and the bands still written.
    ValueTree position = newPosition();
    Json record = editedRecord();
    record["impulses"] = nullptr;
    positionFromJson(position, record, kStereoInput, kStereoInput);
    EXPECT_FALSE(getPositionIndex(getChannel(position, kLeft)).has_value());
    EXPECT_EQ(getEqBandType(position, 4), 5);
}

TEST(PositionRecordTest, WrongKindsFailWithTheLibraryErrors) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        int id;
        const char* text;
    };
    const Case cases[] = {
        {"gain text", [](Json& r) { r["gain"] = "loud"; }, 302, "type must be number, but is string"},
        {"gain missing", [](Json& r) { r.erase("gain"); }, 302, "type must be number, but is null"},
        {"record array", [](Json& r) { r = Json::array({1}); }, 305, "with a string argument with array"},
        {"record null", [](Json& r) { r = nullptr; }, 302, "type must be number, but is null"},
        {"title number", [](Json& r) { r["impulseTitle"] = 3; }, 302, "type must be string, but is number"},
        {"entry number", [](Json& r) { r["impulses"][0] = 4; }, 305, "with a string argument with number"},
        {"dry gains scalar", [](Json& r) { r["impulses"][0]["dryGainVector"] = 5; }, 302,
         "type must be array, but is number"},
        {"dry gain text", [](Json& r) { r["impulses"][0]["dryGainVector"][0] = "x"; }, 302,
         "type must be number, but is string"},
        {"dry solo number", [](Json& r) { r["impulses"][0]["drySolo"] = 1; }, 302,
         "type must be boolean, but is number"},
        {"matrix row scalar", [](Json& r) { r["impulses"][1]["wetGainMatrix"][2] = 1.0; }, 302,
         "type must be array, but is number"},
        {"matrix missing", [](Json& r) { r["impulses"][1].erase("delayMatrix"); }, 302,
         "type must be array, but is null"},
        {"matrix cell text", [](Json& r) { r["impulses"][1]["delayMatrix"][0][1] = "x"; }, 302,
         "type must be number, but is string"},
        {"overrides object", [](Json& r) { r["impulses"][1]["cutOffOverrides"] = Json::object(); }, 305,
         "with a numeric argument with object"},
        {"solo number", [](Json& r) { r["impulses"][1]["wetSolos"][0] = 1; }, 302,
         "type must be boolean, but is number"},
        {"band number", [](Json& r) { r["eq"][1] = 1; }, 305, "with a string argument with number"},
        {"band type text", [](Json& r) { r["eq"][0]["type"] = "peak"; }, 302,
         "type must be number, but is string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValueTree position = newPosition();
        Json record = editedRecord();
        c.edit(record);
        expectJsonError([&] { positionFromJson(position, record, kStereoInput, kStereoInput); }, c.id,
                        c.text);
    }
}

TEST(PositionRecordTest, IntegersOutsideThirtyTwoBitsFailWithAFixedText) {
    const std::function<void(Json&)> edits[] = {
        [](Json& r) { r["impulses"][0]["positionIndex"] = 1e10; },
        [](Json& r) { r["impulses"][0]["positionIndex"] = std::uint64_t{3000000000u}; },
        [](Json& r) { r["impulses"][0]["positionIndex"] = NAN; },
        [](Json& r) { r["eq"][2]["type"] = -3e9; },
    };
    for (const auto& edit : edits) {
        ValueTree position = newPosition();
        Json record = editedRecord();
        edit(record);
        try {
            positionFromJson(position, record, kStereoInput, kStereoInput);
            ADD_FAILURE() << "no error";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "Number out of range for a 32-bit integer");
        }
    }
}

TEST(PositionRecordTest, OddShapesStayInsideTheStoredData) {
    ValueTree position = editedPosition();
    const Matrix before = getMatrix(getChannel(position, kLeft), ids::kWetGainMatrix);
    Json record = editedRecord();
    // Fewer rows and cells than the layout, and more rows and cells than stored.
    record["impulses"][0]["wetGainMatrix"] = {{5.0}, Json::array()};
    record["impulses"][0]["delayMatrix"] = std::vector<std::vector<float>>(20, std::vector<float>(60, 9.0f));
    record["impulses"][0]["wetSolos"] = {true, false, true};
    positionFromJson(position, record, kStereoInput, kStereoInput);

    const ValueTree left = getChannel(position, kLeft);
    Matrix expectedWet = before;
    expectedWet[0][0] = 5.0;
    EXPECT_EQ(getMatrix(left, ids::kWetGainMatrix), expectedWet);
    const Matrix delay = getMatrix(left, ids::kDelayMatrix);
    ASSERT_EQ(delay.size(), kNumMicrophones);
    for (const auto& row : delay) {
        ASSERT_EQ(row.size(), kNumSpeakerColumns);
        EXPECT_EQ(row[0], 9.0);
        EXPECT_EQ(row[1], 9.0);
        EXPECT_NE(row[2], 9.0);
    }
    EXPECT_EQ(getWetSolos(left), (std::vector<bool>{true, false, true}));
}

TEST(PositionRecordTest, NumbersBeyondSinglePrecisionBecomeInfinite) {
    ValueTree position = editedPosition();
    Json record = editedRecord();
    record["impulses"][0]["wetGainMatrix"][0][0] = 1e300;
    record["impulses"][0]["wetGainMatrix"][0][1] = -1e300;
    positionFromJson(position, record, kStereoInput, kStereoInput);
    const Matrix wet = getMatrix(getChannel(position, kLeft), ids::kWetGainMatrix);
    EXPECT_EQ(wet[0][0], std::numeric_limits<double>::infinity());
    EXPECT_EQ(wet[0][1], -std::numeric_limits<double>::infinity());
}

TEST(PositionRecordTest, IndexedCallsCheckTheIndex) {
    ValueTree dataModel(ids::kDataModel);
    ValueTree list = ensurePositionList(dataModel);
    appendPosition(list);
    const std::string before = snapshot(dataModel);
    const Json record = editedRecord();
    for (std::int32_t index : {-1, 1, 1000, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(index);
        try {
            positionFromJsonAt(list, index, record, kStereoInput, kStereoInput);
            ADD_FAILURE() << "no error";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "No position at this index");
        }
        EXPECT_THROW((void)positionToJsonAt(list, index, completePack(), kStereoInput, kStereoInput),
                     std::out_of_range);
        EXPECT_TRUE(snapshot(dataModel) == before);
    }
    positionFromJsonAt(list, 0, record, kStereoInput, kStereoInput);
    EXPECT_EQ(positionToJsonAt(list, 0, completePack(), kStereoInput, kStereoInput), record);
}

} // namespace

} // namespace position_record_test
