#include "reverb/PositionAccessors.h"

#include "reverb/PositionBuilder.h"
#include "reverb/StateSchema.h"
#include "value/ValueTree.h"
#include "value/ValueVariant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace position_accessors_test {

namespace {

using halvo::ValueTree;
using halvo::ValueVariant;
using namespace halvo::tarrow::model;

// Counts property notifications of one node.
class ChangeCounter : public ValueTree::Listener {
  public:
    void valueTreePropertyChanged(ValueTree&, const std::string& name) override { names.push_back(name); }
    std::vector<std::string> names;
};

ValueTree builtStereoPosition() {
    return buildPositionEntry().getChild(0);
}

TEST(PositionAccessors, ChannelBySpeakerBit) {
    const ValueTree entry = buildPositionEntry();
    const ValueTree stereo = entry.getChild(0);
    const ValueTree mono = entry.getChild(1);
    struct Case {
        ValueTree position;
        std::uint64_t speakerBit;
        const char* type; // nullptr: invalid
    };
    const Case cases[] = {
        {stereo, 1, "Left"}, {stereo, 2, "Right"}, {stereo, 4, nullptr}, {stereo, 3, nullptr},
        {mono, 4, "Mono"},   {mono, 0, "Mono"},    {mono, 1, nullptr},   {ValueTree(), 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speakerBit);
        const ValueTree channel = getChannel(c.position, c.speakerBit);
        ASSERT_EQ(channel.isValid(), c.type != nullptr);
        if (c.type) {
            EXPECT_EQ(channel.getType(), c.type);
        }
    }
}

TEST(PositionAccessors, SpeakerBitOfChannel) {
    struct Case {
        ValueTree channel;
        std::optional<std::uint64_t> bit;
    };
    const Case cases[] = {{ValueTree("Left"), 1},
                          {ValueTree("Right"), 2},
                          {ValueTree("Mono"), 4},
                          {ValueTree("position"), std::nullopt},
                          {ValueTree("left"), std::nullopt},
                          {ValueTree(), std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(channelSpeakerBit(c.channel), c.bit) << c.channel.getType();
}

TEST(PositionAccessors, DefaultsForInvalidNodeOrMissingProperty) {
    for (const ValueTree& position : {ValueTree(), ValueTree("position")}) {
        SCOPED_TRACE(position.isValid());
        EXPECT_EQ(getGain(position), 1.0);
        EXPECT_EQ(getTitle(position), "");
        EXPECT_FALSE(getDrySolo(position));
        EXPECT_FALSE(getDryMute(position));
        EXPECT_EQ(getDryDelay(position), 0.0);
        EXPECT_THROW(getInputGainVector(position), std::bad_variant_access);
        EXPECT_THROW(getEqBandEnabled(position, 0), std::bad_variant_access);
        EXPECT_THROW(getEqBandType(position, 0), std::bad_variant_access);
        EXPECT_THROW(getEqBandFrequency(position, 0), std::bad_variant_access);
        EXPECT_THROW(getEqBandGain(position, 0), std::bad_variant_access);
        EXPECT_THROW(getEqBandQ(position, 0), std::bad_variant_access);
    }
    for (const ValueTree& channel : {ValueTree(), ValueTree("Left")}) {
        SCOPED_TRACE(channel.isValid());
        EXPECT_EQ(getPositionIndex(channel), std::nullopt);
        EXPECT_EQ(getAngle(channel), std::nullopt);
        EXPECT_EQ(getWetSolos(channel), std::vector<bool>(9, false));
        EXPECT_EQ(getCutOffOverride(channel, 0u), std::nullopt);
        EXPECT_THROW(getMatrix(channel, ids::kWetGainMatrix), std::bad_variant_access);
        EXPECT_THROW(getMatrix(channel, ids::kDelayMatrix), std::bad_variant_access);
    }
}

TEST(PositionAccessors, BuiltPositionReadsItsDefaults) {
    const ValueTree position = builtStereoPosition();
    EXPECT_EQ(getGain(position), 1.0);
    EXPECT_EQ(getDryDelay(position), 0.0); // not built, read as 0
    EXPECT_EQ(getInputGainVector(position), std::vector<double>(51, 0.0));
    for (std::uint32_t band = 0; band < 5; ++band) {
        EXPECT_FALSE(getEqBandEnabled(position, band));
        EXPECT_EQ(getEqBandType(position, band), 0);
        EXPECT_EQ(getEqBandFrequency(position, band), 40.0 + 400.0 * band);
        EXPECT_EQ(getEqBandGain(position, band), 1.0);
        EXPECT_EQ(getEqBandQ(position, band), 0.63999998569488525);
    }
    const ValueTree left = getChannel(position, 1);
    EXPECT_EQ(getAngle(left), 0);
    EXPECT_EQ(getPositionIndex(left), std::nullopt);
    EXPECT_EQ(getWetSolos(left), std::vector<bool>(51, false));
    EXPECT_EQ(getMatrix(left, ids::kWetGainMatrix), Matrix(9, std::vector<double>(51, 0.0)));
}

// Each reader fed a property of the wrong kind must fail, never convert.
struct WrongKindCase {
    const char* what;
    bool onChannel;
    std::string property;
    ValueVariant stored;
    std::function<void(const ValueTree&)> read;
};

TEST(PositionAccessors, WrongKindFails) {
    const std::vector<WrongKindCase> cases = {
        {"gain as int", false, "idGain", std::int32_t{1}, [](auto& n) { getGain(n); }},
        {"title as bool", false, "idTitle", true, [](auto& n) { getTitle(n); }},
        {"dry solo as int", false, "drySolo", std::int32_t{1}, [](auto& n) { getDrySolo(n); }},
        {"dry mute as double", false, "dryMute", 1.0, [](auto& n) { getDryMute(n); }},
        {"dry delay as int", false, "dryDelay", std::int32_t{0}, [](auto& n) { getDryDelay(n); }},
        {"gains not a list", false, "inputGainVector", 0.0, [](auto& n) { getInputGainVector(n); }},
        {"gain element as int", false, "inputGainVector", ValueVariant::Array{0.0, std::int32_t{1}},
         [](auto& n) { getInputGainVector(n); }},
        {"band enabled as int", false, "idEq2enabled", std::int32_t{1},
         [](auto& n) { getEqBandEnabled(n, 2); }},
        {"band type as double", false, "idEq2type", 1.0, [](auto& n) { getEqBandType(n, 2); }},
        {"band frequency as int", false, "idEq2frequency", std::int32_t{1},
         [](auto& n) { getEqBandFrequency(n, 2); }},
        {"band gain as string", false, "idEq2gain", std::string("1"), [](auto& n) { getEqBandGain(n, 2); }},
        {"band q as bool", false, "idEq2q", true, [](auto& n) { getEqBandQ(n, 2); }},
        {"position index as double", true, "positionIndex", 1.0, [](auto& n) { getPositionIndex(n); }},
        {"angle as double", true, "angle", 0.0, [](auto& n) { getAngle(n); }},
        {"solos not a list", true, "wetSolo", false, [](auto& n) { getWetSolos(n); }},
        {"solo as int", true, "wetSolo", ValueVariant::Array{false, std::int32_t{1}},
         [](auto& n) { getWetSolos(n); }},
        {"override as int", true, "cutOffOverride3", std::int32_t{0},
         [](auto& n) { getCutOffOverride(n, 3u); }},
        {"matrix not a list", true, "wetGainMatrix", 0.0, [](auto& n) { getMatrix(n, ids::kWetGainMatrix); }},
        {"matrix row not a list", true, "delayMatrix", ValueVariant::Array{0.0},
         [](auto& n) { getMatrix(n, ids::kDelayMatrix); }},
        {"matrix cell as int", true, "wetGainMatrix",
         ValueVariant::Array{ValueVariant::Array{0.0}, ValueVariant::Array{std::int32_t{0}}},
         [](auto& n) { getMatrix(n, ids::kWetGainMatrix); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ValueTree position = builtStereoPosition();
        ValueTree node = c.onChannel ? getChannel(position, 1) : position;
        node.setProperty(c.property, c.stored);
        EXPECT_THROW(c.read(node), std::bad_variant_access);
    }
}

TEST(PositionAccessors, VariantSettersRoundTripAndNotifyOnlyChanges) {
    ValueTree position = builtStereoPosition();
    ChangeCounter counter;
    position.addListener(&counter);

    setGain(position, 0.5);
    setGain(position, 0.5); // equal: nobody is told
    setTitle(position, "Hall");
    setDrySolo(position, true);
    setDryMute(position, true);
    setDryDelay(position, 0.25);
    std::vector<double> gains(51, 0.0);
    gains[50] = 0.75;
    setInputGainVector(position, gains);
    setEqBandEnabled(position, 4, true);
    setEqBandType(position, 4, 6);
    setEqBandFrequency(position, 4, 9000.0);
    setEqBandGain(position, 4, 2.0);
    setEqBandQ(position, 4, 3.0);

    EXPECT_EQ(getGain(position), 0.5);
    EXPECT_EQ(getTitle(position), "Hall");
    EXPECT_TRUE(getDrySolo(position));
    EXPECT_TRUE(getDryMute(position));
    EXPECT_EQ(getDryDelay(position), 0.25);
    EXPECT_EQ(getInputGainVector(position), gains);
    EXPECT_TRUE(getEqBandEnabled(position, 4));
    EXPECT_EQ(getEqBandType(position, 4), 6);
    EXPECT_EQ(getEqBandFrequency(position, 4), 9000.0);
    EXPECT_EQ(getEqBandGain(position, 4), 2.0);
    EXPECT_EQ(getEqBandQ(position, 4), 3.0);
    const std::vector<std::string> expected = {
        "idGain",       "idTitle",   "drySolo",        "dryMute",   "dryDelay", "inputGainVector",
        "idEq4enabled", "idEq4type", "idEq4frequency", "idEq4gain", "idEq4q"};
    EXPECT_EQ(counter.names, expected);
    position.removeListener(&counter);
}

TEST(PositionAccessors, WritesToInvalidNodeDoNothing) {
    ValueTree none;
    setGain(none, 2.0);
    setCutOffOverride(none, 0, 0.1);
    setCutOffOverride(none, 0, std::nullopt);
    setMatrix(none, ids::kWetGainMatrix, Matrix{{1.0}});
    EXPECT_EQ(getGain(none), 1.0);
}

TEST(PositionAccessors, CutOffOverrideNarrowsAndRemoves) {
    ValueTree channel = getChannel(builtStereoPosition(), 2);
    setCutOffOverride(channel, 0, 0.1);
    EXPECT_TRUE(channel.getProperty("cutOffOverride0") == ValueVariant(0.1)); // stored as double
    EXPECT_EQ(getCutOffOverride(channel, 0u), 0.1f);
    setCutOffOverride(channel, 8, 0.02);
    EXPECT_EQ(getCutOffOverride(channel, 8u), 0.02f);

    setCutOffOverride(channel, 0, std::nullopt);
    EXPECT_EQ(channel.getProperty("cutOffOverride0").index(), ValueVariant::kEmpty);
    EXPECT_EQ(getCutOffOverride(channel, 0u), std::nullopt);
    EXPECT_EQ(getCutOffOverride(channel, 8u), 0.02f);
}

TEST(PositionAccessors, CutOffOverrideByMicrophoneName) {
    ValueTree channel = getChannel(builtStereoPosition(), 1);
    for (std::uint32_t row = 0; row < 9; ++row)
        setCutOffOverride(channel, row, 0.01 * (row + 1));
    struct Case {
        const char* name;
        std::optional<float> expected;
    };
    const Case cases[] = {{"L", 0.01f},   {"C", 0.02f},        {"R", 0.03f},       {"SL", 0.04f},
                          {"SR", 0.05f},  {"WA", 0.06f},       {"WB", 0.07f},      {"MLL", 0.08f},
                          {"MLR", 0.09f}, {"M", std::nullopt}, {"", std::nullopt}, {"l", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(getCutOffOverride(channel, std::string_view(c.name)), c.expected) << c.name;
}

TEST(PositionAccessors, StripSettersRoundTrip) {
    ValueTree channel = getChannel(builtStereoPosition(), 1);
    setPositionIndex(channel, 12);
    setAngle(channel, 270);
    EXPECT_EQ(getPositionIndex(channel), 12);
    EXPECT_EQ(getAngle(channel), 270);

    const std::vector<bool> solos = {false, true, false};
    setWetSolos(channel, solos);
    EXPECT_EQ(getWetSolos(channel), solos); // as many entries as written

    const Matrix ragged = {{1.0, 2.0, 3.0}, {}, {-0.5}};
    setMatrix(channel, ids::kDelayMatrix, ragged);
    EXPECT_EQ(getMatrix(channel, ids::kDelayMatrix), ragged);
    const ValueVariant stored = channel.getProperty("delayMatrix");
    const auto& rows = std::get<ValueVariant::Array>(stored);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(std::get<ValueVariant::Array>(rows[0])[1].index(), ValueVariant::kDouble);
}

} // namespace

} // namespace position_accessors_test
