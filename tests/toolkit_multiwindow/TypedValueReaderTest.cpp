// What a user types for a value, read over the plug-in's own formats: numbers in the format's unit
// with either decimal point, milliseconds for seconds, thousands of hertz as the frequencies'
// texts write them ("20k"), "-inf" for the bottom of a gain in decibels, positions between
// left and right, names and switches; a number beyond the printed range is told apart (and
// clamped), a text without a value is not understood. A separator before three digits is read by
// the format's own texts, the range and the user's locale, or refused as ambiguous. Normalised
// results within 1e-6.

#include "ParameterFormatTable.h"

#include "toolkit_multiwindow/TypedValueReader.h"

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace formattest {
namespace typed_value_reader_test {
namespace {

using Toolkit::TypedValueReader;
using Outcome = TypedValueReader::Outcome;
using Separators = TypedValueReader::Separators;

// The numeric locales of the tables: C (no digit grouping), German and US English.
constexpr Separators kC{'.', '\0'};
constexpr Separators kGerman{',', '.'};
constexpr Separators kEnglish{'.', ','};

struct Case {
    const char* format;
    std::function<std::shared_ptr<Format>()> make;
    const char* text;
    Outcome outcome;
    float normalised; // ignored when not understood
};

const auto kLogOf = [](double seconds) {
    return static_cast<float>(std::log(seconds / 0.9) / std::log(4.0));
};
const auto kFrequencyOf = [](double hertz) {
    return static_cast<float>(std::log(hertz / 20.0) / std::log(1000.0));
};
const auto kPlain = [] { return std::make_shared<Format>(); };
const auto kPan = [] { return std::make_shared<Utility::PanParameterFormat>(); };

const Case kCases[] = {
    {"percent", dryWet, "25", Outcome::Read, 0.25f},
    {"percent", dryWet, " 40 %", Outcome::Read, 0.4f},
    {"percent", dryWet, "12,5%", Outcome::Read, 0.125f},
    {"percent", dryWet, "1e1", Outcome::Read, 0.1f},
    {"percent", dryWet, "100.005", Outcome::Read, 1.0f}, // within a ten-thousandth of the range
    {"percent", dryWet, "150%", Outcome::OutOfRange, 1.0f},
    {"percent", dryWet, "-20", Outcome::OutOfRange, 0.0f},
    {"percent", dryWet, "abc", Outcome::NotUnderstood, 0.0f},
    {"percent", dryWet, "", Outcome::NotUnderstood, 0.0f},
    {"percent", dryWet, "0x10", Outcome::Read, 0.0f}, // a person's "0", then text
    {"percent", width, "150%", Outcome::Read, 0.75f},
    {"seconds", reverbTime, "1.8 s", Outcome::Read, 0.5f},
    {"seconds", reverbTime, "2,5s", Outcome::Read, kLogOf(2.5)},
    {"seconds", reverbTime, "3600 ms", Outcome::Read, 1.0f},
    {"seconds", reverbTime, "900ms", Outcome::Read, 0.0f},
    {"seconds", reverbTime, "10", Outcome::OutOfRange, 1.0f},
    {"seconds", reverbTime, "0.1", Outcome::OutOfRange, 0.0f},
    {"seconds", reverbTime, "s", Outcome::NotUnderstood, 0.0f},
    {"seconds", reverbTime, "1.5 ks", Outcome::Read, kLogOf(1.5)}, // "k" is no prefix of this format's texts
    {"hertz", bandFrequency, "200 Hz", Outcome::Read, kFrequencyOf(200.0)},
    {"hertz", bandFrequency, "200", Outcome::Read, kFrequencyOf(200.0)},
    {"hertz", bandFrequency, "1 kHz", Outcome::Read, kFrequencyOf(1000.0)},
    {"hertz", bandFrequency, "1k", Outcome::Read, kFrequencyOf(1000.0)},
    {"hertz", bandFrequency, "1,5K Hz", Outcome::Read, kFrequencyOf(1500.0)},
    {"hertz", bandFrequency, "12.5k", Outcome::Read, kFrequencyOf(12500.0)},
    {"hertz", bandFrequency, "20k Hz", Outcome::Read, 1.0f},
    {"hertz", bandFrequency, "20 kHz", Outcome::Read, 1.0f},
    {"hertz", bandFrequency, "20000", Outcome::Read, 1.0f},
    {"hertz", bandFrequency, "20 Hz", Outcome::Read, 0.0f},
    {"hertz", bandFrequency, "0.02k", Outcome::Read, 0.0f},
    {"hertz", bandFrequency, "19", Outcome::OutOfRange, 0.0f},
    {"hertz", bandFrequency, "19.9991", Outcome::Read, 0.0f},
    {"hertz", bandFrequency, "21 kHz", Outcome::OutOfRange, 1.0f},
    {"hertz", bandFrequency, "kHz", Outcome::NotUnderstood, 0.0f},
    {"decibels", shelf, "3 dB", Outcome::Read, 12.0f / 18.0f},
    {"decibels", shelf, "-4.5dB", Outcome::Read, 0.25f},
    {"decibels", shelf, "+12", Outcome::OutOfRange, 1.0f},
    {"decibels", shelf, "-inf", Outcome::Read, 0.0f},
    {"decibels", outputGain, " -Inf ", Outcome::Read, 0.0f},
    {"decibels", shelf, "-INF dB", Outcome::NotUnderstood, 0.0f},
    {"decibels", shelf, "dB", Outcome::NotUnderstood, 0.0f},
    {"pan", kPan, "C", Outcome::Read, 0.5f},
    {"pan", kPan, "centre", Outcome::Read, 0.5f},
    {"pan", kPan, "L 50", Outcome::Read, 0.25f},
    {"pan", kPan, "R 100%", Outcome::Read, 1.0f},
    {"pan", kPan, "-40", Outcome::Read, 0.3f},
    {"pan", kPan, "30 R", Outcome::Read, 0.65f},
    {"pan", kPan, "l 20 %", Outcome::Read, 0.4f},
    {"pan", kPan, "L 300", Outcome::OutOfRange, 0.0f},
    {"pan", kPan, "left", Outcome::NotUnderstood, 0.0f},
    {"names", bandType, "Notch", Outcome::Read, 1.0f},
    {"names", bandType, "highcut", Outcome::Read, 0.5f},
    {"names", bandType, "3", Outcome::Read, 0.5f},
    {"names", bandType, "7", Outcome::OutOfRange, 1.0f},
    {"names", bandType, "Nope", Outcome::NotUnderstood, 0.0f},
    {"switch", onOff, "on", Outcome::Read, 1.0f},
    {"switch", onOff, "OFF", Outcome::Read, 0.0f},
    {"switch", onOff, "maybe", Outcome::NotUnderstood, 0.0f},
    {"plain", kPlain, "0.3", Outcome::Read, 0.3f},
    {"plain", kPlain, "1.2", Outcome::OutOfRange, 1.0f},
    // Silence is a value of a gain in decibels only: no other unit has a minus infinity.
    {"seconds", reverbTime, "-inf", Outcome::NotUnderstood, 0.0f},
    {"percent", dryWet, "-inf", Outcome::NotUnderstood, 0.0f},
    {"hertz", bandFrequency, "-INF", Outcome::NotUnderstood, 0.0f},
    {"names", bandType, "-inf", Outcome::NotUnderstood, 0.0f},
    {"switch", onOff, "-inf", Outcome::NotUnderstood, 0.0f},
    {"plain", kPlain, "-inf", Outcome::NotUnderstood, 0.0f},
    {"pan", kPan, "-inf", Outcome::NotUnderstood, 0.0f},
};

TEST(TypedValueReaderTest, ReadsWhatUsersTypeInTheFormatsUnits) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.format) + " \"" + c.text + "\"");
        const auto format = c.make();
        const auto reading = TypedValueReader::read(*format, c.text, kC);
        EXPECT_EQ(reading.outcome, c.outcome);
        if (c.outcome != Outcome::NotUnderstood) {
            EXPECT_NEAR(reading.normalised, c.normalised, 1e-6f);
        }
        EXPECT_GE(reading.normalised, 0.0f);
        EXPECT_LE(reading.normalised, 1.0f);
    }
}

// Every text a format shows, and every edit text a knob offers ("39.905 Hz", "12.345k Hz"), reads
// back in every locale as a value that the format shows the same way.
TEST(TypedValueReaderTest, TheFormatsOwnTextsReadBack) {
    for (const auto& make : std::initializer_list<std::function<std::shared_ptr<Format>()>>{
             dryWet, width, reverbTime, shelf, bandFrequency, bandGain, bandQ, bandType, onOff, kPan}) {
        const auto format = make();
        for (const float v : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f}) {
            std::vector<std::string> texts{format->toDisplayString(v) + format->displaySuffix()};
            // A position's edit text is its plain number, which only the format's own reader takes.
            if (dynamic_cast<const Utility::PanParameterFormat*>(format.get()) == nullptr)
                texts.push_back(format->toEditString(v) + format->displaySuffix());
            for (const std::string& text : texts) {
                for (const Separators separators : {kC, kGerman, kEnglish}) {
                    const auto reading = TypedValueReader::read(*format, text, separators);
                    EXPECT_EQ(reading.outcome, Outcome::Read) << text << " " << separators.decimalPoint;
                    EXPECT_EQ(format->toDisplayString(reading.normalised), format->toDisplayString(v))
                        << text;
                }
            }
        }
    }
}

struct SeparatorCase {
    const char* locale;
    Separators separators;
    std::function<std::shared_ptr<Format>()> make;
    const char* text;
    Outcome outcome;
    float normalised; // ignored when not read
};

// "20,000 Hz" never sets 20 Hz where "," may group thousands; grouped digits read as thousands in
// every locale; the knob's own edit texts and numbers that only fit the range as decimals read
// without a locale.
const SeparatorCase kSeparatorCases[] = {
    {"C", kC, bandFrequency, "20,000 Hz", Outcome::Ambiguous, 0.0f},
    {"C", kC, bandFrequency, "20.000 Hz", Outcome::Ambiguous, 0.0f},
    {"C", kC, bandFrequency, "100.000 Hz", Outcome::Ambiguous, 0.0f}, // only 100 Hz in range, but "000"
    {"C", kC, bandFrequency, "1.500 Hz", Outcome::Ambiguous, 0.0f},
    {"C", kC, bandFrequency, "12.345", Outcome::Ambiguous, 0.0f},
    {"C", kC, bandFrequency, "19.999", Outcome::Ambiguous, 0.0f},
    {"C", kC, bandFrequency, "-1,000", Outcome::Ambiguous, 0.0f},
    {"C", kC, bandFrequency, "1,234.5 Hz", Outcome::Read, kFrequencyOf(1234.5)},
    {"C", kC, bandFrequency, "1.234,5 Hz", Outcome::Read, kFrequencyOf(1234.5)},
    {"C", kC, bandFrequency, "2.000.000 Hz", Outcome::OutOfRange, 1.0f},
    {"C", kC, bandFrequency, "12.345k Hz", Outcome::Read, kFrequencyOf(12345.0)}, // the knob's text
    {"C", kC, bandFrequency, "1,2,3", Outcome::NotUnderstood, 0.0f},
    {"C", kC, bandFrequency, "1.23.456", Outcome::NotUnderstood, 0.0f},
    {"C", kC, bandFrequency, "1.234.56", Outcome::NotUnderstood, 0.0f},
    {"C", kC, bandFrequency, "0,125k", Outcome::Read, kFrequencyOf(125.0)},
    {"C", kC, reverbTime, "1.125 s", Outcome::Read, kLogOf(1.125)}, // 1125 s is beyond the range
    {"C", kC, reverbTime, "1.500 s", Outcome::Ambiguous, 0.0f},
    {"C", kC, reverbTime, "1,500 ms", Outcome::Ambiguous, 0.0f},
    {"C", kC, reverbTime, "2.000,5 ms", Outcome::Read, kLogOf(2.0005)},
    {"C", kC, width, "1,000%", Outcome::Ambiguous, 0.0f},
    {"C", kC, dryWet, "0,500", Outcome::Read, 0.005f},
    {"C", kC, kPan, "L 12,500", Outcome::Ambiguous, 0.0f},
    {"C", kC, kPan, "L 12,125", Outcome::Read, 0.5f - 12.125f / 200.0f},
    {"C", kC, bandType, "1.000", Outcome::Ambiguous, 0.0f},
    {"de_DE", kGerman, bandFrequency, "20.000 Hz", Outcome::Read, 1.0f},
    {"de_DE", kGerman, bandFrequency, "20,000 Hz", Outcome::Read, 0.0f},
    {"de_DE", kGerman, bandFrequency, "1.500 Hz", Outcome::Read, kFrequencyOf(1500.0)},
    {"de_DE", kGerman, bandFrequency, "100.000 Hz", Outcome::OutOfRange, 1.0f},
    {"de_DE", kGerman, bandFrequency, "31.123 Hz", Outcome::Read, kFrequencyOf(31.123)}, // the knob's text
    {"de_DE", kGerman, reverbTime, "1.500 s", Outcome::OutOfRange, 1.0f},
    {"de_DE", kGerman, reverbTime, "1,500 s", Outcome::Read, kLogOf(1.5)},
    {"de_DE", kGerman, kPan, "L 12.500", Outcome::OutOfRange, 0.0f},
    {"en_US", kEnglish, bandFrequency, "20,000 Hz", Outcome::Read, 1.0f},
    {"en_US", kEnglish, bandFrequency, "20.000 Hz", Outcome::Read, 0.0f},
    {"en_US", kEnglish, bandType, "1,000", Outcome::OutOfRange, 1.0f},
};

TEST(TypedValueReaderTest, ASeparatorBeforeThreeDigitsIsReadOnlyWhereSomethingTellsWhich) {
    for (const SeparatorCase& c : kSeparatorCases) {
        SCOPED_TRACE(std::string(c.locale) + " \"" + c.text + "\"");
        const auto format = c.make();
        const auto reading = TypedValueReader::read(*format, c.text, c.separators);
        EXPECT_EQ(reading.outcome, c.outcome);
        if (c.outcome == Outcome::Read || c.outcome == Outcome::OutOfRange) {
            EXPECT_NEAR(reading.normalised, c.normalised, 1e-6f);
        } else {
            EXPECT_EQ(reading.normalised, 0.0f);
        }
    }
}

// The separators come from the locale the environment names (de_DE.UTF-8 is installed with the
// build's packages), and the process's own locale is left as it was.
TEST(TypedValueReaderTest, TheUsersSeparatorsComeFromTheEnvironmentsLocale) {
    const std::string processLocale = std::setlocale(LC_NUMERIC, nullptr);
    const struct {
        const char* name;
        Separators expected;
    } cases[] = {{"de_DE.UTF-8", kGerman}, {"C.UTF-8", kC}, {"C", kC}, {"xx_NOPE.UTF-8", Separators{}}};
    halvo::test::ScopedEnvironment all("LC_ALL", nullptr);
    halvo::test::ScopedEnvironment numeric("LC_NUMERIC", nullptr);
    halvo::test::ScopedEnvironment language("LANG", nullptr);
    for (const auto& c : cases) {
        language.set(c.name);
        const Separators separators = TypedValueReader::userSeparators();
        EXPECT_EQ(separators.decimalPoint, c.expected.decimalPoint) << c.name;
        EXPECT_EQ(separators.thousands, c.expected.thousands) << c.name;
    }
    // LC_ALL comes before LANG.
    all.set("de_DE.UTF-8");
    language.set("C.UTF-8");
    EXPECT_EQ(TypedValueReader::userSeparators().thousands, '.');
    const auto bandFrequencyFormat = bandFrequency();
    EXPECT_EQ(TypedValueReader::read(*bandFrequencyFormat, "20.000 Hz").normalised, 1.0f);
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), processLocale);
}

} // namespace
} // namespace typed_value_reader_test
} // namespace formattest
