// Mapping curves against a double-precision reference, round trips between normalised and plain
// values, clamping of plain values, edit texts that read back, and display texts as decimals,
// trimming and adaptive precision change.

#include "toolkit_multiwindow/IntegerParameterFormat.h"

#include "ParameterFormatTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace parameter_format_curve_test {

namespace {

using namespace formattest;

constexpr int kGridSteps = 1000;

float gridPoint(int step) {
    return static_cast<float>(step) / kGridSteps;
}

// Every configured format, plus the shapes the plug-in does not configure but the classes offer:
// a square-law curve from zero, a plain linear range and a plain integer range.
std::vector<NamedFormat> allShapes() {
    std::vector<NamedFormat> shapes = configuredFormats();
    shapes.push_back({"squareLawTime",
                      std::make_shared<Utility::LogarithmicParameterFormat>(0.0f, 4.0f, 2, true, false, "")});
    shapes.push_back({"squareLawGain", std::make_shared<Utility::LogarithmicVolumeParameterFormat>(
                                           0.0f, 4.0f, 2, true, false, " dB")});
    shapes.push_back(
        {"tuning", std::make_shared<Utility::LinearParameterFormat>(-120.0f, 120.0f, 2, true, false, " st")});
    shapes.push_back(
        {"steps", std::make_shared<Utility::IntegerParameterFormat>(-4.0f, 12.0f, 0, true, false, "")});
    shapes.push_back({"plain", std::make_shared<Format>()});
    return shapes;
}

// The curves in double precision, straight from their definitions.
double referenceLogarithmic(double min, double max, double n) {
    return std::fabs(min) < 1e-7 ? min + n * n * (max - min) : min * std::pow(max / min, n);
}

TEST(ParameterFormatCurve, LogarithmicCurvesMatchTheReference) {
    // Relative tolerance: a few float roundings of a pow.
    constexpr double kTolerance = 2e-6;
    const struct {
        const char* name;
        std::shared_ptr<Utility::LinearParameterFormat> format;
    } cases[] = {
        {"reverbTime", reverbTime()},
        {"bandFrequency", bandFrequency()},
        {"bandQ", bandQ()},
        {"outputGain", outputGain()},
        {"bandGain", bandGain()},
        {"squareLaw", std::make_shared<Utility::LogarithmicParameterFormat>(0.0f, 4.0f, 2, true, false, "")},
    };
    for (const auto& c : cases) {
        for (int step = 0; step <= kGridSteps; ++step) {
            const float n = gridPoint(step);
            const double expected = referenceLogarithmic(c.format->min, c.format->max, n);
            EXPECT_NEAR(c.format->mapValue(n), expected, std::fabs(expected) * kTolerance + 1e-9)
                << c.name << " n " << n;
        }
    }
}

TEST(ParameterFormatCurve, LinearAndSteppedCurvesMatchTheReference) {
    const auto percent = width();
    const auto type = bandType();
    for (int step = 0; step <= kGridSteps; ++step) {
        const float n = gridPoint(step);
        EXPECT_NEAR(percent->mapValue(n), 2.0 * n, 1e-6) << n;
        EXPECT_EQ(type->mapValue(n), std::floor(6.0f * n + 0.5f)) << n;
        EXPECT_EQ(onOff()->mapValue(n), n >= 0.5f ? 1.0f : 0.0f) << n;
        EXPECT_EQ(pan()->mapValue(n), n) << n;
    }
}

// unmap(map(n)) gives n back: within 2e-6 for continuous curves (float roundings of a pow and a
// log), to the nearest step for the enum, to the nearest end for the switch.
TEST(ParameterFormatCurve, RoundTripOverTheGrid) {
    constexpr float kContinuousTolerance = 2e-6f;
    for (const NamedFormat& shape : allShapes()) {
        const std::string name = shape.name;
        for (int step = 0; step <= kGridSteps; ++step) {
            const float n = gridPoint(step);
            const float back = shape.format->unmapValue(shape.format->mapValue(n));
            if (name == "bandType") {
                EXPECT_NEAR(back, n, 0.5f / 6.0f + 1e-6f) << name << " n " << n;
                EXPECT_FLOAT_EQ(back * 6.0f, std::floor(n * 6.0f + 0.5f)) << name << " n " << n;
            } else if (name == "steps") {
                EXPECT_NEAR(back, n, kContinuousTolerance) << name << " n " << n;
            } else if (name == "onOff") {
                EXPECT_EQ(back, n >= 0.5f ? 1.0f : 0.0f) << name << " n " << n;
            } else {
                EXPECT_NEAR(back, n, kContinuousTolerance) << name << " n " << n;
            }
            EXPECT_GE(back, 0.0f) << name;
            EXPECT_LE(back, 1.0f) << name;
        }
    }
}

TEST(ParameterFormatCurve, UnmapKeepsPlainValuesOutsideTheRangeWithinZeroToOne) {
    for (const NamedFormat& shape : allShapes()) {
        if (std::string(shape.name) == "plain" || std::string(shape.name) == "pan")
            continue; // identity: a plain value is a normalised one
        for (const float plain : {-1e30f, -100000.0f, -1.0f, 0.0f, 1e-9f, 50000.0f, 1e30f}) {
            const float n = shape.format->unmapValue(plain);
            EXPECT_GE(n, 0.0f) << shape.name << " " << plain;
            EXPECT_LE(n, 1.0f) << shape.name << " " << plain;
        }
    }
    // Below the range of the curve's definition: the bottom.
    EXPECT_EQ(bandFrequency()->unmapValue(-5.0f), 0.0f);
    EXPECT_EQ(bandFrequency()->unmapValue(5.0f), 0.0f);
    EXPECT_EQ(outputGain()->unmapValue(0.0f), 0.0f);
    EXPECT_EQ(std::make_shared<Utility::LogarithmicParameterFormat>(0.0f, 4.0f, 2, true, false, "")
                  ->unmapValue(-1.0f),
              0.0f);
    EXPECT_EQ(bandFrequency()->unmapValue(1e9f), 1.0f);
}

TEST(ParameterFormatCurve, ClampMappedValue) {
    const struct {
        const char* what;
        std::shared_ptr<Format> format;
        float plain;
        float expected;
    } cases[] = {
        {"frequency below", bandFrequency(), 5.0f, 20.0f},
        {"frequency inside", bandFrequency(), 440.0f, 440.0f},
        {"frequency above", bandFrequency(), 30000.0f, 20000.0f},
        {"output gain below", outputGain(), 0.0f, gainOfDecibels(-60.0f)},
        {"output gain above", outputGain(), 10.0f, gainOfDecibels(12.0f)},
        {"reverb time at the bottom", reverbTime(), 0.9f, 0.9f},
        {"width above", width(), 2.5f, 2.0f},
        {"band type above", bandType(), 9.0f, 6.0f},
        {"band type below", bandType(), -1.0f, 0.0f},
        {"band type inside keeps fractions", bandType(), 2.4f, 2.4f},
        {"switch below", onOff(), -0.5f, 0.0f},
        {"switch inside is not snapped", onOff(), 0.7f, 0.7f},
        {"switch above", onOff(), 3.0f, 1.0f},
        {"pan above", pan(), 1.5f, 1.0f},
        {"plain below", std::make_shared<Format>(), -2.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.format->clampMappedValue(c.plain), c.expected) << c.what;
}

// An edit text read back gives a value whose edit text is the same: no drift between what the
// host shows and what it stores. The frequency format's thousands form is the one exception,
// because the "k" is not read back; it is checked below 1000 Hz only.
TEST(ParameterFormatCurve, EditTextsReadBack) {
    for (const NamedFormat& shape : allShapes()) {
        const std::string name = shape.name;
        for (int step = 0; step <= kGridSteps; step += 7) {
            const float n = gridPoint(step);
            if (name == "bandFrequency" && shape.format->mapValue(n) >= 999.5f)
                continue;
            const std::string text = shape.format->toEditString(n);
            const float back = shape.format->fromEditString(text);
            ASSERT_GE(back, 0.0f) << name << " text " << text;
            EXPECT_EQ(shape.format->toEditString(back), text) << name << " n " << n;
        }
    }
}

TEST(ParameterFormatCurve, EditTextsReadBackCloseToTheValue) {
    // Edit texts carry two more decimals than display texts: the reread plain value is within
    // half a unit of the last digit.
    const auto time = reverbTime();
    const auto percent = dryWet();
    for (int step = 0; step <= kGridSteps; step += 3) {
        const float n = gridPoint(step);
        EXPECT_NEAR(time->mapValue(time->fromEditString(time->toEditString(n))), time->mapValue(n),
                    0.5e-4f + 1e-6f);
        EXPECT_NEAR(percent->fromEditString(percent->toEditString(n)), n, 0.5e-5f + 1e-6f);
    }
    // Below 1000 Hz the frequency's edit text holds hundredths of hertz, less as values grow.
    const auto frequency = bandFrequency();
    for (const float hertz : {20.0f, 31.5f, 99.99f, 440.0f, 999.0f}) {
        const float n = frequency->unmapValue(hertz);
        EXPECT_NEAR(frequency->mapValue(frequency->fromEditString(frequency->toEditString(n))), hertz,
                    hertz * 1e-4f)
            << hertz;
    }
}

TEST(ParameterFormatCurve, DisplayTextsFollowDecimalsTrimmingAndAdaptivePrecision) {
    const auto trimmed = std::make_shared<Utility::LinearParameterFormat>(0.0f, 20000.0f, 2, true, false, "");
    const auto untrimmed =
        std::make_shared<Utility::LinearParameterFormat>(0.0f, 20000.0f, 2, false, false, "");
    const auto adaptive = std::make_shared<Utility::LinearParameterFormat>(0.0f, 20000.0f, 2, true, true, "");
    const auto adaptiveUntrimmed =
        std::make_shared<Utility::LinearParameterFormat>(0.0f, 20000.0f, 2, false, true, "");
    const struct {
        float plain;
        const char* trimmed;
        const char* untrimmed;
        const char* adaptive;
        const char* adaptiveUntrimmed;
    } cases[] = {
        {2.5f, "2.5", "2.50", "2.5", "2.50"},
        {25.0f, "25", "25.00", "25", "25.0"},
        {250.0f, "250", "250.00", "250", "250"},
        {2500.0f, "2500", "2500.00", "2.5k", "2.50k"},
        {12500.0f, "12500", "12500.00", "12.5k", "12.5k"},
        {20000.0f, "20000", "20000.00", "20k", "20.0k"},
    };
    for (const auto& c : cases) {
        const float n = c.plain / 20000.0f;
        EXPECT_EQ(trimmed->toDisplayString(n), c.trimmed) << c.plain;
        EXPECT_EQ(untrimmed->toDisplayString(n), c.untrimmed) << c.plain;
        EXPECT_EQ(adaptive->toDisplayString(n), c.adaptive) << c.plain;
        EXPECT_EQ(adaptiveUntrimmed->toDisplayString(n), c.adaptiveUntrimmed) << c.plain;
    }
}

TEST(ParameterFormatCurve, SetDecimalsChangesTheTextsOfTheInstance) {
    const auto time = reverbTime();
    const float n = time->unmapValue(1.8f);
    time->setDecimals(0);
    EXPECT_EQ(time->decimals(), 0);
    EXPECT_EQ(time->toDisplayString(n), "2");
    EXPECT_EQ(time->toEditString(n), "1.80");
    time->setDecimals(3);
    EXPECT_EQ(time->toDisplayString(n), "1.800");
    EXPECT_EQ(time->toEditString(n), "1.80000");

    // The switch and pan formats have no decimals to change.
    const auto pan = formattest::pan();
    pan->setDecimals(5);
    EXPECT_EQ(pan->decimals(), 0);
    EXPECT_EQ(pan->toDisplayString(0.25f), "L 50%");
}

} // namespace

} // namespace parameter_format_curve_test
