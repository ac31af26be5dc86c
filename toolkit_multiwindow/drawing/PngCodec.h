#pragma once
// PNG reading and writing over libpng, memory to memory.
//
// Every colour type and depth reads as 8-bit R, G, B, A unpremultiplied: grey and palette are
// expanded, 16-bit samples scaled, a transparency entry becomes alpha. Gamma and colour
// profiles are not applied. Rows are written as they are decoded, so a truncated file leaves the
// rows read so far (the rest stays as the caller's memory was).
//
// libpng allocates from a budget of decoderMemoryBound (ImageHeader.h) for the file; chunks the
// product never reads (text, suggested palettes, colour profiles, Exif) are skipped unread, so one
// that claims gigabytes ends the read at the end of the file instead of being allocated.

#include "toolkit_multiwindow/drawing/ImageHeader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Toolkit {

class PngCodec {
  public:
    static bool hasSignature(std::span<const std::uint8_t> bytes) noexcept;

    // None when the header cannot be read.
    static std::optional<ImageHeader> readHeader(std::span<const std::uint8_t> bytes) noexcept;

    // Decodes into `pixels` (header size, `rowBytes` apart). True only for a complete picture.
    static bool decode(std::span<const std::uint8_t> bytes, std::uint8_t* pixels,
                       std::size_t rowBytes) noexcept;

    // Encodes unpremultiplied R, G, B, A rows: colour type 6, or 2 when `keepAlpha` is false.
    static bool encode(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                       std::size_t rowBytes, bool keepAlpha, std::vector<std::uint8_t>& out);
};

} // namespace Toolkit
