#include "toolkit_multiwindow/svg/ColorParser.h"

#include <gtest/gtest.h>

#include <optional>

namespace color_parser_test {

namespace {

using Toolkit::svg::ColorParser;

struct ColorCase {
    const char* text;
    std::optional<uint32_t> abgr;
};

TEST(ColorParserTest, CssColourForms) {
    const ColorCase cases[] = {
        {"#f00", 0xFF0000FFu},
        {"#FF0000", 0xFF0000FFu},
        {"#123456", 0xFF563412u},
        {"#ff000080", 0x800000FFu},
        {"#f008", 0x880000FFu},
        {"rgb(255,0,0)", 0xFF0000FFu},
        {"rgb( 0 , 128 , 255 )", 0xFFFF8000u},
        {"rgb(100%, 0%, 50%)", 0xFF8000FFu},
        {"rgb(255 0 0 / 50%)", 0x800000FFu},
        {"rgba(0,0,255,0.5)", 0x80FF0000u},
        {"rgb(300,-5,0)", 0xFF0000FFu},
        {"red", 0xFF0000FFu},
        {"RED", 0xFF0000FFu},
        {"cornflowerblue", 0xFFED9564u},
        {"rebeccapurple", 0xFF993366u},
        {"lightgoldenrodyellow", 0xFFD2FAFAu},
        {"yellowgreen", 0xFF32CD9Au},
        {"aliceblue", 0xFFFFF8F0u},
        {"transparent", 0x00000000u},
        {"  blue  ", 0xFFFF0000u},
        {"#12", std::nullopt},
        {"#ggg", std::nullopt},
        {"rgb(1,2)", std::nullopt},
        {"rgb(1,2,3", std::nullopt},
        {"rgb(1,2,3) x", std::nullopt},
        {"notacolour", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColorParser::parse(c.text), c.abgr) << c.text;
}

} // namespace

} // namespace color_parser_test
