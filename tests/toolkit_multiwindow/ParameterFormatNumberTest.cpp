// The number text that every format shares: precision, trimming, the adaptive "k" form, rounding,
// and independence from the process locale.

#include "toolkit_multiwindow/PluginUtility.h"

#include "ParameterFormatTable.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace parameter_format_number_test {

namespace {

using Toolkit::PluginUtility;

struct NumberCase {
    float x;
    int precision;
    bool trim;
    bool adaptive;
    const char* expected;
};

const NumberCase kNumberCases[] = {
    // The worked examples.
    {1234.5f, 2, true, true, "1.23k"},
    {999.6f, 2, true, true, "1000"},
    {0.0000004f, 3, true, false, "0"},
    {-2.5f, 0, true, false, "-3"},
    {-2.5f, 0, false, false, "-3"},
    {440.0f, 2, true, true, "440"},
    {1000.0f, 2, true, true, "1k"},
    {12500.0f, 2, true, true, "12.5k"},
    {31.5f, 2, true, true, "31.5"},
    {1.8f, 2, false, false, "1.80"},
    {1.8f, 4, false, false, "1.8000"},
    {50.0f, 1, true, false, "50"},
    // Halves go away from zero at precision 0.
    {2.5f, 0, false, false, "3"},
    {0.5f, 0, false, false, "1"},
    {-0.5f, 0, false, false, "-1"},
    {1.4f, 0, false, false, "1"},
    // Trimming: zeros, then a bare point; nothing without it.
    {1.8f, 4, true, false, "1.8"},
    {2.0f, 3, true, false, "2"},
    {100.0f, 2, true, false, "100"},
    {10.5f, 3, false, false, "10.500"},
    {-7.25f, 3, true, false, "-7.25"},
    // Adaptive precision by magnitude.
    {5.4321f, 2, false, true, "5.43"},
    {54.321f, 2, false, true, "54.3"},
    {543.21f, 2, false, true, "543"},
    {543.21f, 1, false, true, "543"},
    {5432.1f, 2, false, true, "5.43k"},
    {54321.0f, 2, false, true, "54.3k"},
    {543210.0f, 2, false, true, "543k"},
    {1000.0f, 2, false, true, "1.00k"},
    {-1500.0f, 2, true, true, "-1.5k"},
    {-54.321f, 2, false, true, "-54.3"},
    // Below 6e-7 a value is zero; a value that rounds to zero shows no sign.
    {-0.0000005f, 2, false, false, "0.00"},
    {-0.001f, 2, true, false, "0"},
    {-0.004f, 2, false, false, "0.00"},
    {-0.3f, 0, false, false, "0"},
    {-0.0f, 1, false, false, "0.0"},
    // Precision outside what a float can show is limited.
    {1.0f, -3, false, false, "1"},
    {1.0f, 100, false, false, "1.0000000000000000"},
    // Non-finite numbers are named, not formatted.
    {std::numeric_limits<float>::quiet_NaN(), 2, true, true, "nan"},
    {std::numeric_limits<float>::infinity(), 2, true, true, "inf"},
    {-std::numeric_limits<float>::infinity(), 0, false, false, "-inf"},
};

TEST(FormatParameterNumber, Table) {
    for (const NumberCase& c : kNumberCases) {
        EXPECT_EQ(PluginUtility::formatParameterNumber(c.x, c.precision, c.trim, c.adaptive), c.expected)
            << "x " << c.x << " precision " << c.precision << " trim " << c.trim << " adaptive "
            << c.adaptive;
    }
}

TEST(FormatParameterNumber, LargestFloatFitsTheCallersBuffers) {
    const float largest = std::numeric_limits<float>::max();
    const std::string text = PluginUtility::formatParameterNumber(-largest, 1000, false, false);
    EXPECT_EQ(text.substr(0, 40), "-340282346638528859811704183484516925440");
    EXPECT_LT(text.size(), 64u);
}

// A process locale with a decimal comma changes none of the texts. The locale is switched only
// where the machine has one, and switched back before the test ends.
class FormatParameterNumberInGermanLocale : public testing::Test {
  protected:
    void SetUp() override {
        previous = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name) != nullptr)
                return;
        }
        GTEST_SKIP() << "no German locale on this machine";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous.c_str()); }

  private:
    std::string previous;
};

TEST_F(FormatParameterNumberInGermanLocale, TextsKeepThePointAndReadBothSeparators) {
    ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
    EXPECT_EQ(PluginUtility::formatParameterNumber(1.5f, 2, false, false), "1.50");
    EXPECT_EQ(PluginUtility::formatParameterNumber(12500.0f, 2, true, true), "12.5k");

    const auto time = formattest::reverbTime();
    EXPECT_EQ(time->toDisplayString(time->unmapValue(1.8f)), "1.80");
    EXPECT_FLOAT_EQ(time->mapValue(time->fromEditString("1.5")), 1.5f);
    EXPECT_FLOAT_EQ(time->mapValue(time->fromEditString("1,5")), 1.5f);

    const auto gain = formattest::bandGain();
    EXPECT_FLOAT_EQ(gain->fromEditString("-3,5"), gain->unmapValue(std::pow(10.0f, -3.5f * 0.05f)));
}

} // namespace

} // namespace parameter_format_number_test
