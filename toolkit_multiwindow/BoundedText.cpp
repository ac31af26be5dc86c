#include "toolkit_multiwindow/BoundedText.h"

#include <algorithm>

namespace Toolkit {

std::size_t BoundedText::copy(std::string_view text, char* out, std::size_t size) noexcept {
    if (out != nullptr && size > 0) {
        const std::size_t count = std::min(text.size(), size - 1);
        std::copy_n(text.data(), count, out);
        out[count] = '\0';
    }
    return text.size();
}

} // namespace Toolkit
