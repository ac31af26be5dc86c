#pragma once
// Base64 with the standard alphabet of RFC 4648, "=" fill, no line breaks: the text form of the
// data model archive inside the state chunk.

#include <cstddef>
#include <string>

namespace halvo {

// Appends the base64 text of `length` bytes at `data` to `output`.
void encodeBase64(const void* data, std::size_t length, std::string& output);

// Appends the decoded bytes of `length` characters at `text` to `output` and returns true when the
// whole text is valid base64. Invalid text returns false and leaves `output` as it was, so a
// caller never holds half a decode. Never throws.
bool decodeBase64(const char* text, std::size_t length, std::string& output) noexcept;

} // namespace halvo
