#include "toolkit_multiwindow/wrappers/vst3/Vst3Text.h"

#include <cstring>

namespace halvo::vst3 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-8 at text[i]; advances i. Overlong forms, surrogates and values past
// U+10FFFF are ill-formed and give the replacement character for their first byte.
char32_t decodeUtf8(std::string_view text, std::size_t& i) noexcept {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    int extra = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacement;
    }
    if (i + static_cast<std::size_t>(extra) > text.size())
        return kReplacement;
    for (int k = 0; k < extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80)
            return kReplacement;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return kReplacement;
    i += static_cast<std::size_t>(extra);
    return value;
}

// UTF-8 bytes of a code point into out; returns the count.
std::size_t encodeUtf8(char32_t value, char* out) noexcept {
    if (value < 0x80) {
        out[0] = static_cast<char>(value);
        return 1;
    }
    if (value < 0x800) {
        out[0] = static_cast<char>(0xC0 | (value >> 6));
        out[1] = static_cast<char>(0x80 | (value & 0x3F));
        return 2;
    }
    if (value < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (value >> 12));
        out[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (value & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (value >> 18));
    out[1] = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (value & 0x3F));
    return 4;
}

} // namespace

void Vst3Text::toUtf16(const char* text, Steinberg::char16* out, std::size_t capacity) noexcept {
    toUtf16(text ? std::string_view(text) : std::string_view(), out, capacity);
}

void Vst3Text::toUtf16(std::string_view text, Steinberg::char16* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0)
        return;
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t value = decodeUtf8(text, i);
        if (value >= 0x10000) {
            if (written + 2 > capacity - 1)
                break;
            const char32_t v = value - 0x10000;
            out[written++] = static_cast<char16_t>(0xD800 + (v >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            if (written + 1 > capacity - 1)
                break;
            out[written++] = static_cast<char16_t>(value);
        }
    }
    out[written] = 0;
}

void Vst3Text::toUtf8(const Steinberg::char16* text, std::size_t maxChars, char* out,
                      std::size_t size) noexcept {
    if (out == nullptr || size == 0)
        return;
    std::size_t written = 0;
    for (std::size_t i = 0; text != nullptr && i < maxChars && text[i] != 0; ++i) {
        char32_t value = text[i];
        if (value >= 0xD800 && value <= 0xDBFF && i + 1 < maxChars && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (value >= 0xD800 && value <= 0xDFFF) {
            value = kReplacement;
        }
        char bytes[4];
        const std::size_t count = encodeUtf8(value, bytes);
        if (written + count > size - 1)
            break;
        std::memcpy(out + written, bytes, count);
        written += count;
    }
    out[written] = '\0';
}

std::string Vst3Text::toUtf8(const Steinberg::char16* text, std::size_t maxChars, std::size_t maxBytes) {
    std::string result(maxBytes + 1, '\0');
    toUtf8(text, maxChars, result.data(), result.size());
    result.resize(std::strlen(result.c_str()));
    return result;
}

} // namespace halvo::vst3
