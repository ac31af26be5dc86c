#pragma once
// The scalar types, result codes and identifier form of the VST 3 binary interface as it is laid
// out on Linux x86_64: plain virtual calls (no stdcall), char16_t text, and the non-COM result
// numbers. Written from the published facts; the layout is pinned by static_asserts where used.

#include <cstdint>
#include <cstring>

namespace Steinberg {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = std::uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using tresult = std::int32_t;
using FIDString = const char*;
using TUID = char[16];

// Result codes of the non-Windows platforms.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// A 16-byte identifier. Outside Windows the four 32-bit words are stored most significant byte
// first, word after word.
struct Uid {
    char bytes[16];

    constexpr bool operator==(const Uid& other) const {
        for (int i = 0; i < 16; ++i)
            if (bytes[i] != other.bytes[i])
                return false;
        return true;
    }
    bool matches(const char* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
    const char* data() const { return bytes; }
};

constexpr Uid makeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    Uid uid{};
    const uint32 words[4] = {l1, l2, l3, l4};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            uid.bytes[w * 4 + b] = static_cast<char>((words[w] >> (24 - 8 * b)) & 0xFF);
    return uid;
}

namespace detail {
constexpr int hexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
}
} // namespace detail

// The registry form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", read byte by byte in text order; lets
// the table be checked against identifiers as they are published.
constexpr Uid uidFromText(const char (&text)[37]) {
    Uid uid{};
    int byte = 0;
    for (int i = 0; i < 36 && byte < 16;) {
        if (text[i] == '-') {
            ++i;
            continue;
        }
        uid.bytes[byte++] = static_cast<char>(detail::hexDigit(text[i]) * 16 + detail::hexDigit(text[i + 1]));
        i += 2;
    }
    return uid;
}

} // namespace Steinberg
