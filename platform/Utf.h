#pragma once
// UTF-8 <-> UTF-32 (wide text holds one code point per element), independent of the locale.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// None when the bytes are not well-formed UTF-8 (overlong forms, surrogates and values above
// U+10FFFF included).
std::optional<std::wstring> utf8ToWide(std::string_view text);

// None when an element is a surrogate or lies above U+10FFFF.
std::optional<std::string> wideToUtf8(std::wstring_view text);

} // namespace platform
