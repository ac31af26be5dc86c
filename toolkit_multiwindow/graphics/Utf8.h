#pragma once

// Strict UTF-8 decoding: overlong forms, surrogates, code points above U+10FFFF and truncated
// sequences make the whole text invalid (such text draws and measures nothing).

#include <cstddef>
#include <vector>

namespace Toolkit::graphics {

class Utf8 {
  public:
    static bool decode(const char* text, size_t length, std::vector<char32_t>& codePoints);
};

} // namespace Toolkit::graphics
