#pragma once
// Chooses the reader by the picture's signature (never by a file name): PNG, JPEG or WebP.

#include "toolkit_multiwindow/drawing/ImageHeader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Toolkit {

class ImageDecoder {
  public:
    enum class Format { Unknown, Png, Jpeg, Webp };

    static Format detect(std::span<const std::uint8_t> bytes) noexcept;

    // None for an unknown format or an unreadable header.
    static std::optional<ImageHeader> readHeader(std::span<const std::uint8_t> bytes) noexcept;

    // Decodes R, G, B, A unpremultiplied into memory of the header's size; true only when
    // complete. Rows decoded before a failure stay.
    static bool decode(std::span<const std::uint8_t> bytes, std::uint8_t* pixels,
                       std::size_t rowBytes) noexcept;

    // Whole decode into a packed buffer, for fuzzing: header, size cap, allocation, pixels.
    // Returns whether the picture was complete; never crashes on hostile bytes.
    static bool decodeToBuffer(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& pixels);
};

} // namespace Toolkit
