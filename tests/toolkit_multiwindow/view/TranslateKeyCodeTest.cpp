#include "toolkit_multiwindow/view/TranslateKeyCode.h"

#include <gtest/gtest.h>

#include <set>

namespace translate_key_code_test {

namespace {

struct Row {
    std::uint16_t macKeyCode;
    std::uint16_t character;
    std::uint32_t expected;
};

// Key codes outside the masked table go by their characters; 0x7F0 is no key code of the table.
constexpr std::uint16_t kNoKey = 0x7F0;

TEST(TranslateKeyCodeTest, KeyCodeTable) {
    const Row rows[] = {
        {48, 0, 9},     {54, 0, 17},    {55, 0, 17},    {56, 0, 16},    {57, 0, 20},    {58, 0, 18},
        {59, 0, 91},    {60, 0, 16},    {61, 0, 18},    {62, 0, 91},    {65, '.', 110}, {67, '*', 106},
        {69, '+', 107}, {71, 0, 12},    {75, '/', 111}, {78, '-', 109}, {82, '0', 96},  {83, '1', 97},
        {84, '2', 98},  {85, '3', 99},  {86, '4', 100}, {87, '5', 101}, {88, '6', 102}, {89, '7', 103},
        {91, '8', 104}, {92, '9', 105},
    };
    for (const auto& r : rows)
        EXPECT_EQ(translateKeyCode(r.macKeyCode, r.character), r.expected) << "key code " << r.macKeyCode;
}

TEST(TranslateKeyCodeTest, OnlyTheMaskedKeyCodesWinOverTheirCharacter) {
    const std::set<int> table = {48, 54, 55, 56, 57, 58, 59, 60, 61, 62, 65, 67, 69,
                                 71, 75, 78, 82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
    for (int code = 40; code < 100; ++code) {
        // Character "A" (65) shows whether the key code or the character decided.
        const auto result = translateKeyCode(static_cast<std::uint16_t>(code), 'A');
        if (table.count(code) != 0)
            EXPECT_NE(result, 65u) << code;
        else
            EXPECT_EQ(result, 65u) << code;
    }
    // Keypad Enter (76) and keypad equals (81) go by their characters.
    EXPECT_EQ(translateKeyCode(76, 3), 13u);
    EXPECT_EQ(translateKeyCode(81, '='), 187u);
}

TEST(TranslateKeyCodeTest, CharacterTable) {
    const Row rows[] = {
        {kNoKey, 3, 13},
        {kNoKey, 13, 13},
        {kNoKey, 8, 8},
        {kNoKey, 127, 8},
        {kNoKey, 9, 9},
        {kNoKey, 27, 27},
        {kNoKey, ' ', 32},
        {kNoKey, '0', 48},
        {kNoKey, '9', 57},
        {kNoKey, 'A', 65},
        {kNoKey, 'Z', 90},
        {kNoKey, 'a', 65},
        {kNoKey, 'z', 90},
        {kNoKey, ')', 48},
        {kNoKey, '!', 49},
        {kNoKey, '@', 50},
        {kNoKey, '#', 51},
        {kNoKey, '$', 52},
        {kNoKey, '%', 53},
        {kNoKey, '^', 54},
        {kNoKey, '&', 55},
        {kNoKey, '*', 56},
        {kNoKey, '(', 57},
        {kNoKey, ';', 186},
        {kNoKey, ':', 186},
        {kNoKey, '=', 187},
        {kNoKey, '+', 187},
        {kNoKey, ',', 188},
        {kNoKey, '<', 188},
        {kNoKey, '-', 189},
        {kNoKey, '_', 189},
        {kNoKey, '.', 190},
        {kNoKey, '>', 190},
        {kNoKey, '/', 191},
        {kNoKey, '?', 191},
        {kNoKey, '`', 192},
        {kNoKey, '~', 192},
        {kNoKey, '[', 219},
        {kNoKey, '{', 219},
        {kNoKey, '\\', 220},
        {kNoKey, '|', 220},
        {kNoKey, ']', 221},
        {kNoKey, '}', 221},
        {kNoKey, '\'', 222},
        {kNoKey, '"', 222},
        // Characters of the range without a code.
        {kNoKey, 1, 0},
        {kNoKey, 4, 0},
        {kNoKey, 10, 0},
        {kNoKey, 0, 0},
        {kNoKey, 200, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(translateKeyCode(r.macKeyCode, r.character), r.expected) << "character " << r.character;
}

TEST(TranslateKeyCodeTest, FunctionKeyTable) {
    const Row rows[] = {
        {kNoKey, 0xF700, 38},
        {kNoKey, 0xF701, 40},
        {kNoKey, 0xF702, 37},
        {kNoKey, 0xF703, 39},
        {kNoKey, 0xF704, 112},
        {kNoKey, 0xF70F, 123},
        {kNoKey, 0xF71B, 135},
        {kNoKey, 0xF727, 45},
        {kNoKey, 0xF728, 46},
        {kNoKey, 0xF729, 36},
        {kNoKey, 0xF72B, 35},
        {kNoKey, 0xF72C, 33},
        {kNoKey, 0xF72D, 34},
        {kNoKey, 0xF72E, 44},
        {kNoKey, 0xF72F, 145},
        {kNoKey, 0xF730, 19},
        {kNoKey, 0xF738, 42},
        {kNoKey, 0xF741, 41},
        {kNoKey, 0xF742, 43},
        {kNoKey, 0xF746, 47},
        // F25 and Begin have no code; neither has anything beyond the range.
        {kNoKey, 0xF71C, 0},
        {kNoKey, 0xF72A, 0},
        {kNoKey, 0xF747, 0},
        {kNoKey, 0xF6FF, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(translateKeyCode(r.macKeyCode, r.character), r.expected) << std::hex << r.character;
    for (int f = 0; f < 24; ++f)
        EXPECT_EQ(translateKeyCode(kNoKey, static_cast<std::uint16_t>(0xF704 + f)), 112u + f);
}

TEST(TranslateKeyCodeTest, EdgeCases) {
    EXPECT_EQ(translateKeyCode(87, '5'), 101u) << "keypad 5";
    EXPECT_EQ(translateKeyCode(23, '5'), 53u) << "main-row 5";
    EXPECT_EQ(translateKeyCode(19, '@'), 50u) << "Shift+2";
    EXPECT_EQ(translateKeyCode(36, 13), 13u) << "Return";
    EXPECT_EQ(translateKeyCode(76, 3), 13u) << "keypad Enter";
    EXPECT_EQ(translateKeyCode(51, 0x7F), 8u) << "backspace";
    EXPECT_EQ(translateKeyCode(33, 0), 0u) << "dead key";
}

} // namespace

} // namespace translate_key_code_test
