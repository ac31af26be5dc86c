#pragma once
// Narrow (UTF-8) <-> wide text. The conversion is UTF-8 whatever locale the host has set, so
// that paths with accents survive a host that runs in the "C" locale.

#include <string>

namespace halvo::utils {

// Throws std::runtime_error("Conversion failed") for bytes that are not UTF-8.
std::wstring toWideString(const std::string& text);

// Throws std::runtime_error("Conversion failed") for a value that is not a Unicode scalar.
std::string toNarrowString(const std::wstring& text);

} // namespace halvo::utils
