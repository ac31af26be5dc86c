#include "toolkit_multiwindow/wrappers/vst3/Vst3KeyTable.h"

#include <algorithm>
#include <array>
#include <utility>

namespace halvo::vst3 {

namespace vst3_key_table {

// Index: VST 3 key code − 1 (BACK .. EQUALS).
constexpr std::array<unsigned char, Vst3KeyTable::kLastCode> kVirtualKeys = {
    0x08, 0x09, 0x0C, 0x0D, 0x13, 0x1B, 0x20,                               // BACK .. SPACE
    0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,                               // NEXT .. DOWN
    0x21, 0x22,                                                             // PAGEUP, PAGEDOWN
    0x29, 0x2A, 0x0D, 0x2C, 0x2D, 0x2E, 0x2F,                               // SELECT .. HELP
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,             // NUMPAD0 .. 9
    0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,                                     // MULTIPLY .. DIVIDE
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, // F1 .. F12
    0x90, 0x91,                                                             // NUMLOCK, SCROLL
    0x10, 0x11, 0x12,                                                       // SHIFT, CONTROL, ALT
    0xBB,                                                                   // EQUALS
};

// Ranges of the virtual keys the editor names (inclusive), in numeric order.
constexpr std::pair<int, int> kNamedRanges[] = {
    {3, 3},     {8, 9},     {12, 13},   {16, 21},   {23, 25},   {27, 47},   {91, 93},   {95, 135},
    {144, 145}, {160, 183}, {186, 192}, {219, 223}, {226, 226}, {229, 229}, {231, 231}, {246, 254},
};

} // namespace vst3_key_table

int Vst3KeyTable::toVirtualKey(Steinberg::int16 keyCode) noexcept {
    if (keyCode < kFirstCode || keyCode > kLastCode)
        return 0;
    return vst3_key_table::kVirtualKeys[static_cast<std::size_t>(keyCode - kFirstCode)];
}

bool Vst3KeyTable::isNamedKey(int virtualKey) noexcept {
    const int code = virtualKey & 0xFF;
    return std::any_of(std::begin(vst3_key_table::kNamedRanges), std::end(vst3_key_table::kNamedRanges),
                       [code](const auto& range) { return code >= range.first && code <= range.second; });
}

char Vst3KeyTable::textFor(int virtualKey, Steinberg::char16 key) noexcept {
    const char typed = static_cast<char>(key & 0xFF);
    if (!isNamedKey(virtualKey))
        return typed;
    switch (virtualKey) {
    case 0x6A:
        return '*';
    case 0x6B:
    case 0xBB:
        return '+';
    case 0x6D:
    case 0xBD:
        return '-';
    case 0x6E:
    case 0xBE:
        return '.';
    case 0x6F:
        return '/';
    case 0xBC:
        return ',';
    case 0x20:
        return ' ';
    default:
        break;
    }
    if (virtualKey >= 0x60 && virtualKey <= 0x69)
        return static_cast<char>('0' + (virtualKey - 0x60));
    return typed;
}

} // namespace halvo::vst3
