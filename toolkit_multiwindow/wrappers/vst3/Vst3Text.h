#pragma once
// Text between the plug-in's UTF-8 and the host's UTF-16 fields.

#include "platform/vst3/Vst3Types.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace halvo::vst3 {

class Vst3Text {
  public:
    // UTF-8 into a zero-terminated UTF-16 field of capacity characters (at most capacity - 1
    // characters are written). Ill-formed bytes become U+FFFD; a null text writes an empty field.
    static void toUtf16(const char* text, Steinberg::char16* out, std::size_t capacity) noexcept;
    static void toUtf16(std::string_view text, Steinberg::char16* out, std::size_t capacity) noexcept;
    // A zero-terminated UTF-16 text (read up to maxChars) as UTF-8, cut at a character boundary so
    // that it fits maxBytes bytes. Lone surrogates become U+FFFD.
    static std::string toUtf8(const Steinberg::char16* text, std::size_t maxChars, std::size_t maxBytes);
    // The same into a caller's buffer of size bytes, zero-terminated; no allocation.
    static void toUtf8(const Steinberg::char16* text, std::size_t maxChars, char* out,
                       std::size_t size) noexcept;
};

} // namespace halvo::vst3
