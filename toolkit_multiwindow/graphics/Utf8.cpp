#include "toolkit_multiwindow/graphics/Utf8.h"

#include <cstdint>

namespace Toolkit::graphics {

bool Utf8::decode(const char* text, size_t length, std::vector<char32_t>& out) {
    out.clear();
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    while (i < length) {
        const uint8_t b = s[i];
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xe0) == 0xc0) {
            extra = 1, cp = b & 0x1f, minimum = 0x80;
        } else if ((b & 0xf0) == 0xe0) {
            extra = 2, cp = b & 0x0f, minimum = 0x800;
        } else if ((b & 0xf8) == 0xf0) {
            extra = 3, cp = b & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (length - i <= static_cast<size_t>(extra) && extra > 0)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const uint8_t c = s[i + static_cast<size_t>(k)];
            if ((c & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3f);
        }
        if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

} // namespace Toolkit::graphics
