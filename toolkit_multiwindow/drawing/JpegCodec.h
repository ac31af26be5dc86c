#pragma once
// JPEG reading over libjpeg-turbo, straight to R, G, B, A (alpha 255). Baseline, progressive,
// grey and CMYK pictures read; colour profiles are not applied. A truncated stream decodes what
// it holds (the rest grey, as libjpeg pads it) and reports itself incomplete, as does one that
// ends before its scans have brought every component and coefficient. An arithmetic-coded scan
// whose data runs out early counts as cut unless what the decoder then reads in its place can be
// what the encoder dropped (JpegScanSource.h). A picture past kMaxPicturePixels is decoded at a
// half, quarter or eighth of its sides (the header's shrink).

#include "toolkit_multiwindow/drawing/ImageHeader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Toolkit {

class JpegCodec {
  public:
    // An arithmetic-coded file above this is refused by readHeader and decode: that decoding costs
    // about 0.2 s of CPU per MB, ten times Huffman's, so the file cap alone allowed 11 s.
    // Pictures of this size and coding are far from anything the editor shows.
    static constexpr std::size_t kMaxArithmeticFileBytes = std::size_t{4} << 20;

    static bool hasSignature(std::span<const std::uint8_t> bytes) noexcept;
    static std::optional<ImageHeader> readHeader(std::span<const std::uint8_t> bytes) noexcept;
    // True only for a complete picture; rows decoded before a failure stay in `pixels`.
    static bool decode(std::span<const std::uint8_t> bytes, std::uint8_t* pixels,
                       std::size_t rowBytes) noexcept;
};

} // namespace Toolkit
