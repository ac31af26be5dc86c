#pragma once
// Text into a caller's character buffer, the one way every host- and editor-facing call does it:
// at most size - 1 bytes and a terminating NUL, nothing at all for a null buffer or a size of 0.

#include <cstddef>
#include <string_view>

namespace Toolkit {

class BoundedText {
  public:
    // Returns the length of the whole text, so a caller can tell that it was cut.
    static std::size_t copy(std::string_view text, char* out, std::size_t size) noexcept;
};

} // namespace Toolkit
