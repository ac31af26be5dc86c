// Input the host, a script or a user may hand in that the curves do not cover: non-finite numbers,
// enum values beyond the names, texts larger than the caller's buffer, absurd decimal counts.

#include "toolkit_multiwindow/IntegerParameterFormat.h"

#include "ParameterFormatTable.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace parameter_format_fault_test {

namespace {

using namespace formattest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<NamedFormat> everyClass() {
    std::vector<NamedFormat> formats = configuredFormats();
    formats.push_back({"plain", std::make_shared<Format>()});
    formats.push_back(
        {"linear", std::make_shared<Utility::LinearParameterFormat>(-120.0f, 120.0f, 2, true, false, " st")});
    formats.push_back({"squareLawGain", std::make_shared<Utility::LogarithmicVolumeParameterFormat>(
                                            0.0f, 4.0f, 2, true, false, " dB")});
    return formats;
}

// NaN reaching the audio code through a bound float would poison every block after it, so no
// conversion passes one on: NaN is the bottom, infinities are the nearer end.
TEST(ParameterFormatFault, NonFiniteValuesGiveFiniteResultsWithinRange) {
    for (const NamedFormat& entry : everyClass()) {
        const Format& format = *entry.format;
        const float bottom = format.mapValue(0.0f);
        const float top = format.mapValue(1.0f);
        EXPECT_EQ(format.mapValue(kNaN), bottom) << entry.name;
        EXPECT_EQ(format.mapValue(-kInf), bottom) << entry.name;
        EXPECT_EQ(format.mapValue(kInf), top) << entry.name;
        EXPECT_EQ(format.unmapValue(kNaN), 0.0f) << entry.name;
        EXPECT_EQ(format.unmapValue(-kInf), 0.0f) << entry.name;
        EXPECT_EQ(format.unmapValue(kInf), 1.0f) << entry.name;
        EXPECT_EQ(format.clampMappedValue(kNaN), bottom) << entry.name;
        EXPECT_EQ(format.clampMappedValue(-kInf), bottom) << entry.name;
        EXPECT_FLOAT_EQ(format.clampMappedValue(kInf), top) << entry.name;
        // Texts of non-finite values are those of the value they are taken as.
        EXPECT_EQ(format.toDisplayString(kInf), format.toDisplayString(1.0f)) << entry.name;
        EXPECT_EQ(format.toEditString(-kInf), format.toEditString(0.0f)) << entry.name;
        if (std::string(entry.name) != "pan") {
            EXPECT_EQ(format.toDisplayString(kNaN), format.toDisplayString(0.0f)) << entry.name;
        }
    }
    EXPECT_EQ(pan()->toDisplayString(kNaN), "C");
}

// A number text that is not finite is not understood: the result is negative, never a value that
// a setter would take.
TEST(ParameterFormatFault, NonFiniteEditTextsAreNotUnderstood) {
    const char* const texts[] = {"nan",       "NaN",       "inf",
                                 "+Infinity", "-infinity", "nan(0x1)",
                                 "1e39",      "-1e39",     "1e999999999999999999999",
                                 "0x1p200"};
    for (const NamedFormat& entry : everyClass()) {
        if (std::string(entry.name) == "onOff")
            continue; // reads no numbers at all
        for (const char* text : texts) {
            const std::string name = entry.name;
            const bool decibels =
                name == "outputGain" || name == "shelf" || name == "bandGain" || name == "squareLawGain";
            const bool negativeInfinity = text[0] == '-';
            if (decibels && negativeInfinity)
                continue; // minus infinite decibels is silence, checked below
            EXPECT_LT(entry.format->fromEditString(text), 0.0f) << name << " text " << text;
        }
    }
    // In decibels minus infinity is silence, whichever way it is written.
    EXPECT_EQ(outputGain()->fromEditString("-infinity"), 0.0f);
    EXPECT_EQ(outputGain()->fromEditString("  -1e39"), 0.0f);
    EXPECT_EQ(std::make_shared<Utility::LogarithmicVolumeParameterFormat>(0.0f, 4.0f, 2, true, false, " dB")
                  ->fromEditString("-inf"),
              0.0f);
}

TEST(ParameterFormatFault, NumberReadingFollowsTheFloatConversion) {
    const auto plain = std::make_shared<Format>();
    const struct {
        const char* text;
        float expected;
    } cases[] = {
        {"0.5", 0.5f},  {" \t0.5", 0.5f}, {"+0.5", 0.5f},    {"-0.5", -0.5f},   {".5", 0.5f},
        {"5e-1", 0.5f}, {"0,5", 0.5f},    {"0.5 dB", 0.5f},  {"0x.8", 0.5f},    {"0x8p-4", 0.5f},
        {"0xg", 0.0f},  {"1e-60", 0.0f},  {"-1e-60", -0.0f}, {"0.25.5", 0.25f}, {"", -1.0f},
        {"   ", -1.0f}, {"+-1", -1.0f},   {"--1", -1.0f},    {"e5", -1.0f},     {".", -1.0f},
        {"x", -1.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plain->fromEditString(c.text), c.expected) << "text \"" << c.text << "\"";
}

// Values outside 0..1 (a script calls the format directly) still name an entry of the list.
TEST(ParameterFormatFault, EnumTextsNeverLeaveTheNames) {
    const auto type = bandType();
    const struct {
        float normalised;
        const char* expected;
    } cases[] = {
        {-1.0f, "Peak"}, {-1e30f, "Peak"}, {1.2f, "Notch"}, {1e30f, "Notch"},
        {kNaN, "Peak"},  {kInf, "Notch"},  {-kInf, "Peak"}, {std::numeric_limits<float>::max(), "Notch"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(type->toDisplayString(c.normalised), c.expected) << c.normalised;
        EXPECT_EQ(type->toEditString(c.normalised), c.expected) << c.normalised;
    }

    const Utility::EnumParameterFormat empty{std::vector<std::string>{}};
    EXPECT_EQ(empty.toDisplayString(0.5f), "");
    EXPECT_EQ(empty.toEditString(1.0f), "");
    EXPECT_EQ(empty.fromEditString("Peak"), 0.0f);

    const Utility::EnumParameterFormat single{std::vector<std::string>{"Only"}};
    EXPECT_EQ(single.toDisplayString(0.7f), "Only");
    EXPECT_EQ(single.unmapValue(0.0f), 0.0f);
}

TEST(ParameterFormatFault, PanTextsOfValuesBeyondTheEnds) {
    EXPECT_EQ(pan()->toDisplayString(-0.5f), "L 200%");
    EXPECT_EQ(pan()->toDisplayString(1e30f), "R 1000000000%");
    EXPECT_EQ(pan()->toDisplayString(-1e30f), "L 1000000000%");
}

// Writes into a caller's buffer never pass its end and always terminate the text.
TEST(ParameterFormatFault, BoundedWritesStayInTheBuffer) {
    const auto frequency = bandFrequency();
    const std::string full = frequency->toDisplayString(1.0f); // "20k"
    ASSERT_EQ(full, "20k");

    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(frequency->writeDisplayString(1.0f, buffer, 3), full.size());
    EXPECT_STREQ(buffer, "20");
    EXPECT_EQ(buffer[3], '#');

    EXPECT_EQ(frequency->writeDisplayString(1.0f, buffer, sizeof buffer), full.size());
    EXPECT_STREQ(buffer, "20k");

    EXPECT_EQ(frequency->writeEditString(1.0f, buffer, 1), frequency->toEditString(1.0f).size());
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(frequency->writeEditString(1.0f, nullptr, 64), frequency->toEditString(1.0f).size());
    buffer[0] = '#';
    frequency->writeEditString(1.0f, buffer, 0);
    EXPECT_EQ(buffer[0], '#');

    // The longest number text of a linear format fits the callers' 64-byte buffers whole.
    const auto huge = std::make_shared<Utility::LinearParameterFormat>(-std::numeric_limits<float>::max(),
                                                                       0.0f, INT_MAX, false, false, "");
    char callerBuffer[64];
    EXPECT_LT(huge->writeEditString(0.0f, callerBuffer, sizeof callerBuffer), sizeof callerBuffer);
    EXPECT_EQ(std::string(callerBuffer), huge->toEditString(0.0f));
}

TEST(ParameterFormatFault, AnyDecimalCountGivesBoundedTexts) {
    const auto gain = bandGain();
    for (const int count : {INT_MIN, -1, 0, 17, 1000, INT_MAX}) {
        gain->setDecimals(count);
        EXPECT_EQ(gain->decimals(), count);
        EXPECT_LE(gain->toEditString(0.3f).size(), 1u + 2u + 1u + Utility::kMaxPrecision) << count;
        EXPECT_LE(gain->toDisplayString(0.3f).size(), 1u + 2u + 1u + Utility::kMaxPrecision) << count;
    }
    gain->setDecimals(-1);
    EXPECT_EQ(gain->toDisplayString(gain->unmapValue(gainOfDecibels(-6.0f))), "-6");
}

} // namespace

} // namespace parameter_format_fault_test
