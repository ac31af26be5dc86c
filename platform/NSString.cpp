#include "platform/NSString.h"

#include "platform/Utf.h"

#include <cstdint>
#include <stdexcept>

namespace platform {

namespace {

std::u16string toUtf16(std::wstring_view wide) {
    std::u16string out;
    out.reserve(wide.size());
    for (const wchar_t element : wide) {
        const auto c = static_cast<std::uint32_t>(element);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            throw std::range_error("Text is not valid Unicode");
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

} // namespace

std::optional<NSString> NSString::stringWithUTF8String(std::string_view utf8) {
    const auto wide = utf8ToWide(utf8);
    if (!wide)
        return std::nullopt;
    return NSString(toUtf16(*wide));
}

NSString NSString::stringWithWideString(std::wstring_view wide) {
    return NSString(toUtf16(wide));
}

std::optional<std::wstring> NSString::UTF32String() const {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u)));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return std::nullopt;
        } else {
            out.push_back(static_cast<wchar_t>(unit));
        }
    }
    return out;
}

std::optional<std::string> NSString::UTF8String() const {
    const auto wide = UTF32String();
    if (!wide)
        return std::nullopt;
    return wideToUtf8(*wide);
}

} // namespace platform
