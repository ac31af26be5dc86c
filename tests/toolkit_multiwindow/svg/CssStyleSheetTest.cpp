#include "toolkit_multiwindow/svg/CssStyleSheet.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace css_style_sheet_test {

namespace {

using Toolkit::svg::CssStyleSheet;
using Decls = std::vector<CssStyleSheet::Declaration>;

TEST(CssStyleSheetTest, DeclarationsAreTrimmedAndLoseImportant) {
    EXPECT_EQ(CssStyleSheet::parseDeclarations(" fill : red ; stroke:blue!important;;bogus; opacity: .5 "),
              (Decls{{"fill", "red"}, {"stroke", "blue"}, {"opacity", ".5"}}));
}

struct MatchCase {
    const char* name;
    std::string_view tag;
    std::string_view id;
    std::vector<std::string_view> classes;
    Decls expected;
};

TEST(CssStyleSheetTest, MatchesSimpleSelectorsBySpecificityThenOrder) {
    CssStyleSheet sheet;
    sheet.parse("/* icons */ @media print { rect { fill: black } } "
                "#logo { a: id } rect.b { a: tag-class } .b { a: class } rect { a: tag } * { a: any } "
                ".x, .y { a: group } g > rect { a: child } rect:hover { a: hover } .b.c { a: two }");
    const MatchCase cases[] = {
        {"tag only", "rect", "", {}, {{"a", "any"}, {"a", "tag"}}},
        {"class beats tag",
         "rect",
         "",
         {"b"},
         {{"a", "any"}, {"a", "tag"}, {"a", "class"}, {"a", "tag-class"}}},
        {"id beats all", "circle", "logo", {"b"}, {{"a", "any"}, {"a", "class"}, {"a", "id"}}},
        {"group members", "g", "", {"y"}, {{"a", "any"}, {"a", "group"}}},
        {"two classes", "g", "", {"c", "b"}, {{"a", "any"}, {"a", "class"}, {"a", "two"}}},
        {"nothing special", "path", "", {"z"}, {{"a", "any"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sheet.match(c.tag, c.id, c.classes), c.expected) << c.name;
}

TEST(CssStyleSheetTest, MalformedTextKeepsWhatCameBefore) {
    CssStyleSheet sheet;
    sheet.parse(".a { fill: red } .b { fill: blue");
    EXPECT_EQ(sheet.match("rect", "", {"a"}), (Decls{{"fill", "red"}}));
    EXPECT_TRUE(sheet.match("rect", "", {"b"}).empty());
    CssStyleSheet empty;
    empty.parse("}}}{{{ /* never closed");
    EXPECT_TRUE(empty.empty());
}

} // namespace

} // namespace css_style_sheet_test
