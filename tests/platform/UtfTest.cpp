#include "platform/Utf.h"

#include <gtest/gtest.h>

namespace utf_test {

namespace {

TEST(Utf, RoundTripsEveryEncodingLength) {
    const std::wstring wide = L"a\u00e9\u20ac\U0001F3B5/\u00d8";
    const auto narrow = platform::wideToUtf8(wide);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(*narrow, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5/\xC3\x98");
    EXPECT_EQ(platform::utf8ToWide(*narrow), wide);
}

TEST(Utf, RejectsMalformedUtf8) {
    const char* cases[] = {
        "\x80",             // stray continuation byte
        "\xC3",             // truncated sequence
        "\xC0\xAF",         // overlong "/"
        "\xED\xA0\x80",     // encoded surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xFF",
    };
    for (const char* text : cases)
        EXPECT_FALSE(platform::utf8ToWide(text)) << "input byte " << int(static_cast<unsigned char>(text[0]));
}

TEST(Utf, RejectsWideValuesOutsideUnicode) {
    EXPECT_FALSE(platform::wideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))));
    EXPECT_FALSE(platform::wideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))));
    EXPECT_EQ(platform::wideToUtf8(L""), std::string());
}

} // namespace

} // namespace utf_test
