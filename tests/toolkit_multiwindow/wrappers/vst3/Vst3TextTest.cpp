#include "toolkit_multiwindow/wrappers/vst3/Vst3Text.h"

#include "toolkit_multiwindow/BoundedText.h"

#include <gtest/gtest.h>

#include <string>

namespace halvo::vst3 {
namespace {

std::u16string wide(std::string_view text, std::size_t capacity = 128) {
    std::u16string out(capacity, u'x');
    Vst3Text::toUtf16(text, out.data(), capacity);
    return std::u16string(out.c_str());
}

TEST(Vst3TextTest, Utf8ToUtf16) {
    struct Case {
        const char* text;
        std::u16string expected;
    };
    const Case cases[] = {
        {"Gain", u"Gain"},
        {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"}, // a surrogate pair
        {"a\xFF"
         "b",
         u"a\uFFFD"
         u"b"},                                  // a stray byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
        {"\xE2\x82", u"\uFFFD\uFFFD"},           // cut short
    };
    for (const auto& c : cases)
        EXPECT_EQ(wide(c.text), c.expected) << c.text;
    EXPECT_EQ(wide("abcdef", 4), u"abc");
    EXPECT_EQ(wide("ab\xF0\x9F\x8E\xB5", 4), u"ab"); // a pair that does not fit is left out whole
    std::u16string out(4, u'x');
    Vst3Text::toUtf16(static_cast<const char*>(nullptr), out.data(), 4);
    EXPECT_EQ(out[0], u'\0');
}

TEST(Vst3TextTest, Utf16ToUtf8) {
    const std::u16string text = u"\u00e9\U0001F3B5x";
    EXPECT_EQ(Vst3Text::toUtf8(text.c_str(), 128, 64), "\xC3\xA9\xF0\x9F\x8E\xB5x");
    EXPECT_EQ(Vst3Text::toUtf8(text.c_str(), 128, 3), "\xC3\xA9"); // cut at a character boundary
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(Vst3Text::toUtf8(lone, 128, 64), "a\xEF\xBF\xBD"
                                               "b");
    const char16_t unterminated[] = {u'a', u'b', u'c'};
    EXPECT_EQ(Vst3Text::toUtf8(unterminated, 2, 64), "ab");
    char small[3];
    Toolkit::BoundedText::copy("VST3", small, sizeof(small)); // how the adapter fills its byte fields
    EXPECT_STREQ(small, "VS");
}

} // namespace
} // namespace halvo::vst3
