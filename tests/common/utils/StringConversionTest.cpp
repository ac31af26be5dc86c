#include "common/utils/StringConversion.h"

#include <clocale>
#include <gtest/gtest.h>
#include <stdexcept>

namespace string_conversion_test {

namespace {

using halvo::utils::toNarrowString;
using halvo::utils::toWideString;

TEST(StringConversion, EmptyAndAsciiRoundTrip) {
    EXPECT_EQ(toWideString(""), L"");
    EXPECT_EQ(toNarrowString(L""), "");
    EXPECT_EQ(toWideString("Ostrell Tarrow Reverb Vemo"), L"Ostrell Tarrow Reverb Vemo");
    EXPECT_EQ(toNarrowString(L"HALVO/logs"), "HALVO/logs");
}

TEST(StringConversion, AccentsSurviveTheCLocale) {
    std::setlocale(LC_ALL, "C");
    const std::string path = "/Users/Ren\xC3\xA9/Pr\xC3\xA9r\xC3\xA9glages";
    EXPECT_EQ(toWideString(path), L"/Users/Ren\u00e9/Pr\u00e9r\u00e9glages");
    EXPECT_EQ(toNarrowString(toWideString(path)), path);
}

TEST(StringConversion, InvalidTextThrowsConversionFailed) {
    try {
        toWideString("bad \xFF byte");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Conversion failed");
    }
    EXPECT_THROW(toNarrowString(std::wstring(1, static_cast<wchar_t>(0xD800))), std::runtime_error);
}

} // namespace

} // namespace string_conversion_test
