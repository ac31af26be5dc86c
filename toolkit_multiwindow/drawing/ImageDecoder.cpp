#include "toolkit_multiwindow/drawing/ImageDecoder.h"

#include "toolkit_multiwindow/drawing/JpegCodec.h"
#include "toolkit_multiwindow/drawing/PngCodec.h"
#include "toolkit_multiwindow/drawing/WebpCodec.h"

namespace Toolkit {

ImageDecoder::Format ImageDecoder::detect(std::span<const std::uint8_t> bytes) noexcept {
    if (PngCodec::hasSignature(bytes))
        return Format::Png;
    if (JpegCodec::hasSignature(bytes))
        return Format::Jpeg;
    if (WebpCodec::hasSignature(bytes))
        return Format::Webp;
    return Format::Unknown;
}

std::optional<ImageHeader> ImageDecoder::readHeader(std::span<const std::uint8_t> bytes) noexcept {
    switch (detect(bytes)) {
    case Format::Png:
        return PngCodec::readHeader(bytes);
    case Format::Jpeg:
        return JpegCodec::readHeader(bytes);
    case Format::Webp:
        return WebpCodec::readHeader(bytes);
    case Format::Unknown:
        break;
    }
    return std::nullopt;
}

bool ImageDecoder::decode(std::span<const std::uint8_t> bytes, std::uint8_t* pixels,
                          std::size_t rowBytes) noexcept {
    switch (detect(bytes)) {
    case Format::Png:
        return PngCodec::decode(bytes, pixels, rowBytes);
    case Format::Jpeg:
        return JpegCodec::decode(bytes, pixels, rowBytes);
    case Format::Webp:
        return WebpCodec::decode(bytes, pixels, rowBytes);
    case Format::Unknown:
        break;
    }
    return false;
}

bool ImageDecoder::decodeToBuffer(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& pixels) {
    pixels.clear();
    const auto header = readHeader(bytes);
    if (!header || !header->fitsPixelCap())
        return false;
    const auto rowBytes = static_cast<std::size_t>(header->width) * 4;
    pixels.assign(rowBytes * static_cast<std::size_t>(header->height), 0);
    return decode(bytes, pixels.data(), rowBytes);
}

} // namespace Toolkit
