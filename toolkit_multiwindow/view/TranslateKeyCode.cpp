#include "toolkit_multiwindow/view/TranslateKeyCode.h"

#include <array>

namespace {

constexpr std::uint16_t kFirstMaskedKeyCode = 48;
constexpr std::uint16_t kLastMaskedKeyCode = 92;
// Bit (keyCode - 48) marks the keys the key-code table knows.
constexpr std::uint64_t kKeyCodeMask = 0x1BFC48AA7FC1ull;

constexpr std::uint16_t kFirstFunctionCharacter = 0xF700;
constexpr std::uint16_t kLastFunctionCharacter = 0xF746;

constexpr std::array<std::uint8_t, kLastMaskedKeyCode - kFirstMaskedKeyCode + 1> makeKeyCodeTable() {
    std::array<std::uint8_t, kLastMaskedKeyCode - kFirstMaskedKeyCode + 1> table{};
    auto set = [&](int macKey, int code) {
        table[macKey - kFirstMaskedKeyCode] = static_cast<std::uint8_t>(code);
    };
    set(48, 9);  // Tab
    set(54, 17); // Command keys act as Control
    set(55, 17);
    set(56, 16);
    set(57, 20);
    set(58, 18);
    set(59, 91); // Control keys act as the left Windows key
    set(60, 16);
    set(61, 18);
    set(62, 91);
    set(65, 110);
    set(67, 106);
    set(69, 107);
    set(71, 12);
    set(75, 111);
    set(78, 109);
    for (int k = 0; k < 8; ++k)
        set(82 + k, 96 + k);
    set(91, 104);
    set(92, 105);
    return table;
}

constexpr std::array<std::uint8_t, 128> makeCharacterTable() {
    std::array<std::uint8_t, 128> table{};
    table[3] = 13;
    table[13] = 13;
    table[8] = 8;
    table[127] = 8;
    table[9] = 9;
    table[27] = 27;
    table[' '] = 32;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = static_cast<std::uint8_t>(c);
    for (int c = 0; c < 26; ++c) {
        table['A' + c] = static_cast<std::uint8_t>(65 + c);
        table['a' + c] = static_cast<std::uint8_t>(65 + c);
    }
    // Shifted digits give their unshifted key on a US layout.
    const char shiftedDigits[] = ")!@#$%^&*(";
    for (int d = 0; d < 10; ++d)
        table[static_cast<unsigned char>(shiftedDigits[d])] = static_cast<std::uint8_t>('0' + d);
    const struct {
        char plain, shifted;
        std::uint8_t code;
    } punctuation[] = {{';', ':', 186},  {'=', '+', 187}, {',', '<', 188}, {'-', '_', 189},
                       {'.', '>', 190},  {'/', '?', 191}, {'`', '~', 192}, {'[', '{', 219},
                       {'\\', '|', 220}, {']', '}', 221}, {'\'', '"', 222}};
    for (const auto& p : punctuation) {
        table[static_cast<unsigned char>(p.plain)] = p.code;
        table[static_cast<unsigned char>(p.shifted)] = p.code;
    }
    return table;
}

constexpr std::array<std::uint8_t, kLastFunctionCharacter - kFirstFunctionCharacter + 1> makeFunctionTable() {
    std::array<std::uint8_t, kLastFunctionCharacter - kFirstFunctionCharacter + 1> table{};
    auto set = [&](int character, int code) {
        table[character - kFirstFunctionCharacter] = static_cast<std::uint8_t>(code);
    };
    set(0xF700, 38);
    set(0xF701, 40);
    set(0xF702, 37);
    set(0xF703, 39);
    for (int f = 0; f < 24; ++f)
        set(0xF704 + f, 112 + f);
    set(0xF727, 45);
    set(0xF728, 46);
    set(0xF729, 36);
    set(0xF72B, 35);
    set(0xF72C, 33);
    set(0xF72D, 34);
    set(0xF72E, 44);
    set(0xF72F, 145);
    set(0xF730, 19);
    set(0xF738, 42);
    set(0xF741, 41);
    set(0xF742, 43);
    set(0xF746, 47);
    return table;
}

constexpr auto kKeyCodeTable = makeKeyCodeTable();
constexpr auto kCharacterTable = makeCharacterTable();
constexpr auto kFunctionTable = makeFunctionTable();

} // namespace

std::uint32_t translateKeyCode(std::uint16_t macKeyCode, std::uint16_t character) noexcept {
    if (macKeyCode >= kFirstMaskedKeyCode && macKeyCode <= kLastMaskedKeyCode &&
        ((kKeyCodeMask >> (macKeyCode - kFirstMaskedKeyCode)) & 1u) != 0)
        return kKeyCodeTable[macKeyCode - kFirstMaskedKeyCode];
    if (character >= 3 && character <= 127)
        return kCharacterTable[character];
    if (character >= kFirstFunctionCharacter && character <= kLastFunctionCharacter)
        return kFunctionTable[character - kFirstFunctionCharacter];
    return 0;
}
