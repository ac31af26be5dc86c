#pragma once
// WebP reading over libwebp: lossy, lossless and with alpha; of an animation, the first frame as
// shown on its canvas. A truncated still picture keeps the rows decoded so far.

#include "toolkit_multiwindow/drawing/ImageHeader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Toolkit {

class WebpCodec {
  public:
    static bool hasSignature(std::span<const std::uint8_t> bytes) noexcept;
    static std::optional<ImageHeader> readHeader(std::span<const std::uint8_t> bytes) noexcept;
    // True only for a complete picture; rows decoded before a failure stay in `pixels`.
    static bool decode(std::span<const std::uint8_t> bytes, std::uint8_t* pixels,
                       std::size_t rowBytes) noexcept;
};

} // namespace Toolkit
