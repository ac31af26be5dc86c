#pragma once
// JPEG reading over libjpeg-turbo, straight to R, G, B, A (alpha 255). Baseline, progressive,
// grey and CMYK pictures read; colour profiles are not applied. A truncated stream decodes what
// it holds (the rest grey, as libjpeg pads it) and reports itself incomplete, as does one that
// ends before its scans have brought every component and coefficient. A picture past
// kMaxPicturePixels is decoded at a half, quarter or eighth of its sides (the header's shrink).

#include "toolkit_multiwindow/drawing/ImageHeader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Toolkit {

class JpegCodec {
  public:
    static bool hasSignature(std::span<const std::uint8_t> bytes) noexcept;
    static std::optional<ImageHeader> readHeader(std::span<const std::uint8_t> bytes) noexcept;
    // True only for a complete picture; rows decoded before a failure stay in `pixels`.
    static bool decode(std::span<const std::uint8_t> bytes, std::uint8_t* pixels,
                       std::size_t rowBytes) noexcept;
};

} // namespace Toolkit
