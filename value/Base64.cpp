#include "value/Base64.h"

#include <array>
#include <cstdint>
#include <new>

namespace halvo {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table)
        entry = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

std::uint8_t sextet(char c) {
    return kDecodeTable[static_cast<unsigned char>(c)];
}

} // namespace

void encodeBase64(const void* data, std::size_t length, std::string& output) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    output.reserve(output.size() + (length + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        output += kAlphabet[(group >> 18) & 0x3F];
        output += kAlphabet[(group >> 12) & 0x3F];
        output += kAlphabet[(group >> 6) & 0x3F];
        output += kAlphabet[group & 0x3F];
    }
    const auto left = length - i;
    if (left == 1) {
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        output += kAlphabet[(group >> 18) & 0x3F];
        output += kAlphabet[(group >> 12) & 0x3F];
        output += "==";
    } else if (left == 2) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        output += kAlphabet[(group >> 18) & 0x3F];
        output += kAlphabet[(group >> 12) & 0x3F];
        output += kAlphabet[(group >> 6) & 0x3F];
        output += '=';
    }
}

bool decodeBase64(const char* text, std::size_t length, std::string& output) noexcept {
    if (length % 4 != 0)
        return false;
    if (length == 0)
        return true;
    try {
        // Decoded aside and appended only when the whole text is valid.
        std::string decoded;
        decoded.reserve(length / 4 * 3);
        for (std::size_t i = 0; i < length; i += 4) {
            const bool lastGroup = i + 4 == length;
            const auto a = sextet(text[i]);
            const auto b = sextet(text[i + 1]);
            if (a == kInvalid || b == kInvalid)
                return false;
            const char third = text[i + 2];
            const char fourth = text[i + 3];
            if (lastGroup && third == '=' && fourth == '=') {
                decoded += static_cast<char>((a << 2) | (b >> 4));
                break;
            }
            const auto c = sextet(third);
            if (c == kInvalid)
                return false;
            if (lastGroup && fourth == '=') {
                decoded += static_cast<char>((a << 2) | (b >> 4));
                decoded += static_cast<char>(((b & 0x0F) << 4) | (c >> 2));
                break;
            }
            const auto d = sextet(fourth);
            if (d == kInvalid)
                return false;
            decoded += static_cast<char>((a << 2) | (b >> 4));
            decoded += static_cast<char>(((b & 0x0F) << 4) | (c >> 2));
            decoded += static_cast<char>(((c & 0x03) << 6) | d);
        }
        output += decoded;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace halvo
