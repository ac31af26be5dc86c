#pragma once
// The plug-in's UTF-16 texts as UTF-8 for the summary, and back for string-to-value queries.

#include "platform/vst3/Vst3Types.h"

#include <string>

namespace halvo::vst3host {

class Utf16Text {
  public:
    // Reads up to the terminating zero or capacity characters, whichever comes first.
    static std::string toUtf8(const char16_t* text, int capacity);
    // Writes at most capacity - 1 characters and a terminating zero.
    static void fromUtf8(const std::string& text, char16_t* out, int capacity);
    // A zero-terminated 8-bit field of fixed size as a string.
    static std::string fromField(const char* field, int capacity);
};

} // namespace halvo::vst3host
