// Every example value and text given for the configured formats, as tables: texts of plain
// values, values of edit texts, and the mappings named by value.

#include "toolkit_multiwindow/LinearParameterFormat.h"

#include "ParameterFormatTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace parameter_format_examples_test {

namespace {

using namespace formattest;

// Texts of a plain value: the normalised value is what the format gives for it.
struct TextCase {
    const char* what;
    std::shared_ptr<Format> format;
    float plain;
    const char* display;
    const char* edit; // null: not given
};

TEST(ParameterFormatExamples, TextsOfPlainValues) {
    const TextCase cases[] = {
        {"band frequency 440 Hz", bandFrequency(), 440.0f, "440", nullptr},
        {"band frequency 1000 Hz", bandFrequency(), 1000.0f, "1k", nullptr},
        {"band frequency 12500 Hz", bandFrequency(), 12500.0f, "12.5k", nullptr},
        {"band frequency 31.5 Hz", bandFrequency(), 31.5f, "31.5", nullptr},
        {"reverb time 1.8 s", reverbTime(), 1.8f, "1.80", "1.8000"},
        {"output gain 1.0", outputGain(), 1.0f, "0", "0"},
        {"output gain at the bottom", outputGain(), gainOfDecibels(-60.0f), "-60", "-60"},
        {"output gain at the top", outputGain(), gainOfDecibels(12.0f), "12", "12"},
        {"dry/wet 0.5", dryWet(), 0.5f, "50", "50"},
        {"width 2.0", width(), 2.0f, "200", "200"},
        {"band type 3", bandType(), 3.0f, "HighCut", "HighCut"},
        {"band Q 0.5", bandQ(), 0.5f, "0.5", "0.5"},
        {"shelf 0 dB", shelf(), 1.0f, "0", "0"},
    };
    for (const TextCase& c : cases) {
        const float normalised = c.format->unmapValue(c.plain);
        EXPECT_EQ(c.format->toDisplayString(normalised), c.display) << c.what;
        if (c.edit != nullptr) {
            EXPECT_EQ(c.format->toEditString(normalised), c.edit) << c.what;
        }
    }
}

TEST(ParameterFormatExamples, TextsOfNormalisedValues) {
    const struct {
        const char* what;
        std::shared_ptr<Format> format;
        float normalised;
        const char* display;
    } cases[] = {
        {"output gain 0", outputGain(), 0.0f, "-60"},
        {"output gain 1", outputGain(), 1.0f, "12"},
        {"band type 0.5", bandType(), 0.5f, "HighCut"},
        {"on/off 0.5", onOff(), 0.5f, "On"},
        {"on/off 0.49", onOff(), 0.49f, "Off"},
        {"pan 0", pan(), 0.0f, "L 100%"},
        {"pan 0.25", pan(), 0.25f, "L 50%"},
        {"pan 0.5", pan(), 0.5f, "C"},
        {"pan 0.75", pan(), 0.75f, "R 50%"},
        {"pan 1", pan(), 1.0f, "R 100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.format->toDisplayString(c.normalised), c.display) << c.what;
    // The pan's edit text is the normalised value itself.
    EXPECT_EQ(pan()->toEditString(0.25f), "0.25");
    EXPECT_FLOAT_EQ(pan()->fromEditString("0.25"), 0.25f);
}

struct ReadCase {
    const char* what;
    std::shared_ptr<Format> format;
    const char* text;
    float expected; // normalised
};

TEST(ParameterFormatExamples, ValuesOfEditTexts) {
    const auto band = bandType();
    const auto output = outputGain();
    const auto gain = bandGain();
    const auto frequency = bandFrequency();
    const ReadCase cases[] = {
        {"band type by name in lower case", band, "lowshelf", 1.0f / 6.0f},
        {"band type by name in capitals", band, "NOTCH", 1.0f},
        {"band type beyond the list", band, "7", 1.0f},
        {"band type by number", band, "2", 2.0f / 6.0f},
        {"band type without a number", band, "loud", 0.0f},
        {"frequency does not read the k back", frequency, "1.2k", 0.0f},
        {"frequency in hertz", frequency, "20000", 1.0f},
        {"silence", output, "-inf", 0.0f},
        {"silence in capitals", output, "-INF", 0.0f},
        {"decibels without a number", output, "loud", output->unmapValue(gainOfDecibels(-1.0f))},
        {"decimal comma", gain, "-3,5", gain->unmapValue(std::pow(10.0f, -3.5f * 0.05f))},
        {"decimal point", gain, "-3.5", gain->unmapValue(std::pow(10.0f, -3.5f * 0.05f))},
        {"on in capitals", onOff(), "ON", 1.0f},
        {"off in mixed case", onOff(), "oFf", 0.0f},
        {"on/off of another word", onOff(), "yes", -1.0f},
        {"on/off of a number", onOff(), "1", -1.0f},
        {"plain format without a number", std::make_shared<Format>(), "abc", -1.0f},
        {"plain format reads the number", std::make_shared<Format>(), "  0.75xyz", 0.75f},
        {"percent", dryWet(), "50", 0.5f},
        {"percent without a number is the bottom", dryWet(), "", 0.0f},
        {"percent of the wider range", width(), "150", 0.75f},
        {"reverb time without a number is the bottom", reverbTime(), "slow", 0.0f},
    };
    for (const ReadCase& c : cases)
        EXPECT_NEAR(c.format->fromEditString(c.text), c.expected, 1e-6f) << c.what;
}

TEST(ParameterFormatExamples, Mappings) {
    EXPECT_FLOAT_EQ(bandType()->mapValue(0.5f), 3.0f);
    EXPECT_NEAR(bandFrequency()->mapValue(0.5f), 632.456f, 1e-3f);
    EXPECT_FLOAT_EQ(outputGain()->mapValue(0.0f), gainOfDecibels(-60.0f));
    EXPECT_FLOAT_EQ(outputGain()->mapValue(1.0f), gainOfDecibels(12.0f));
    EXPECT_FLOAT_EQ(onOff()->mapValue(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(onOff()->mapValue(0.4999f), 0.0f);

    const Toolkit::PluginUtility::LinearParameterFormat flat(3.0f, 3.0f, 1, true, false, "");
    for (const float plain : {-10.0f, 0.0f, 3.0f, 7.5f})
        EXPECT_EQ(flat.unmapValue(plain), 0.0f) << plain;
}

TEST(ParameterFormatExamples, SuffixesAndDecimals) {
    const struct {
        std::shared_ptr<Format> format;
        const char* suffix;
        int decimals;
    } cases[] = {
        {outputGain(), " dB", 1},
        {shelf(), " dB", 0},
        {dryWet(), "%", 1},
        {width(), "%", 1},
        {reverbTime(), "s", 2},
        {bandType(), "", 0},
        {bandFrequency(), " Hz", 2},
        {bandGain(), " dB", 2},
        {bandQ(), "", 2},
        {onOff(), "", 0},
        {pan(), "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.format->displaySuffix(), c.suffix);
        EXPECT_EQ(c.format->decimals(), c.decimals);
    }
}

} // namespace

} // namespace parameter_format_examples_test
