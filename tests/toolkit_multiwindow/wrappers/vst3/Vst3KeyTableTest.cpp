// The VST 3 key codes and the editor's virtual keys, the whole table written out once more: one
// wrong code anywhere shows.

#include "toolkit_multiwindow/wrappers/vst3/Vst3KeyTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vst3_key_table_test {

using halvo::vst3::Vst3KeyTable;

struct Key {
    int code;
    const char* name;
    int virtualKey;
};

// Every VST 3 code from 1 to 57 in order, with the editor's code for it.
constexpr Key kKeys[] = {
    {1, "BACK", 0x08},      {2, "TAB", 0x09},       {3, "CLEAR", 0x0C},    {4, "RETURN", 0x0D},
    {5, "PAUSE", 0x13},     {6, "ESCAPE", 0x1B},    {7, "SPACE", 0x20},    {8, "NEXT", 0x22},
    {9, "END", 0x23},       {10, "HOME", 0x24},     {11, "LEFT", 0x25},    {12, "UP", 0x26},
    {13, "RIGHT", 0x27},    {14, "DOWN", 0x28},     {15, "PAGEUP", 0x21},  {16, "PAGEDOWN", 0x22},
    {17, "SELECT", 0x29},   {18, "PRINT", 0x2A},    {19, "ENTER", 0x0D},   {20, "SNAPSHOT", 0x2C},
    {21, "INSERT", 0x2D},   {22, "DELETE", 0x2E},   {23, "HELP", 0x2F},    {24, "NUMPAD0", 0x60},
    {25, "NUMPAD1", 0x61},  {26, "NUMPAD2", 0x62},  {27, "NUMPAD3", 0x63}, {28, "NUMPAD4", 0x64},
    {29, "NUMPAD5", 0x65},  {30, "NUMPAD6", 0x66},  {31, "NUMPAD7", 0x67}, {32, "NUMPAD8", 0x68},
    {33, "NUMPAD9", 0x69},  {34, "MULTIPLY", 0x6A}, {35, "ADD", 0x6B},     {36, "SEPARATOR", 0x6C},
    {37, "SUBTRACT", 0x6D}, {38, "DECIMAL", 0x6E},  {39, "DIVIDE", 0x6F},  {40, "F1", 0x70},
    {41, "F2", 0x71},       {42, "F3", 0x72},       {43, "F4", 0x73},      {44, "F5", 0x74},
    {45, "F6", 0x75},       {46, "F7", 0x76},       {47, "F8", 0x77},      {48, "F9", 0x78},
    {49, "F10", 0x79},      {50, "F11", 0x7A},      {51, "F12", 0x7B},     {52, "NUMLOCK", 0x90},
    {53, "SCROLL", 0x91},   {54, "SHIFT", 0x10},    {55, "CONTROL", 0x11}, {56, "ALT", 0x12},
    {57, "EQUALS", 0xBB},
};

TEST(Vst3KeyTableTest, EveryCodeHasItsVirtualKey) {
    ASSERT_EQ(std::size(kKeys), static_cast<std::size_t>(Vst3KeyTable::kLastCode));
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        const Key& key = kKeys[i];
        SCOPED_TRACE(key.name);
        ASSERT_EQ(key.code, static_cast<int>(i) + Vst3KeyTable::kFirstCode); // the table has no gap
        EXPECT_EQ(Vst3KeyTable::toVirtualKey(static_cast<Steinberg::int16>(key.code)), key.virtualKey);
    }
}

TEST(Vst3KeyTableTest, CodesOutsideTheTableHaveNone) {
    for (const int code : {0, -1, 58, 59, 255, 0x7FFF, -0x8000})
        EXPECT_EQ(Vst3KeyTable::toVirtualKey(static_cast<Steinberg::int16>(code)), 0) << code;
}

} // namespace vst3_key_table_test
