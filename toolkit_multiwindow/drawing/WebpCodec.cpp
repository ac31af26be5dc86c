#include "toolkit_multiwindow/drawing/WebpCodec.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

namespace Toolkit {

bool WebpCodec::hasSignature(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

std::optional<ImageHeader> WebpCodec::readHeader(std::span<const std::uint8_t> bytes) noexcept {
    if (!hasSignature(bytes))
        return std::nullopt;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return std::nullopt;
    ImageHeader header;
    header.width = features.width;
    header.height = features.height;
    header.hasAlpha = features.has_alpha != 0;
    if (header.width <= 0 || header.height <= 0)
        return std::nullopt;
    return header;
}

bool WebpCodec::decode(std::span<const std::uint8_t> bytes, std::uint8_t* pixels,
                       std::size_t rowBytes) noexcept {
    if (!hasSignature(bytes) || pixels == nullptr)
        return false;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK || features.width <= 0 ||
        features.height <= 0 || rowBytes < std::size_t(features.width) * 4)
        return false;
    // libwebp's own memory is a copy of the input and at most two canvases of the picture (the
    // animation decoder's), within decoderMemoryBound once the picture is within the pixel cap.
    if (!ImageHeader{features.width, features.height, false}.fitsPixelCap())
        return false;
    const auto width = static_cast<std::size_t>(features.width);
    const auto height = static_cast<std::size_t>(features.height);

    if (features.has_animation != 0) {
        // The first frame composed on the canvas, as a player shows it first.
        WebPAnimDecoderOptions options;
        if (WebPAnimDecoderOptionsInit(&options) == 0)
            return false;
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const WebPData data{bytes.data(), bytes.size()};
        WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
        if (decoder == nullptr)
            return false;
        WebPAnimInfo info;
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        bool ok = WebPAnimDecoderGetInfo(decoder, &info) != 0 && info.canvas_width == width &&
                  info.canvas_height == height && WebPAnimDecoderGetNext(decoder, &frame, &timestamp) != 0;
        if (ok)
            for (std::size_t y = 0; y < height; ++y)
                std::memcpy(pixels + y * rowBytes, frame + y * width * 4, width * 4);
        WebPAnimDecoderDelete(decoder);
        return ok;
    }

    // Incremental decoding straight into the caller's memory keeps the rows of a cut-off file.
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0)
        return false;
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = static_cast<int>(rowBytes);
    config.output.u.RGBA.size = rowBytes * (height - 1) + width * 4;
    WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
    if (decoder == nullptr)
        return false;
    const VP8StatusCode status = WebPIUpdate(decoder, bytes.data(), bytes.size());
    WebPIDelete(decoder);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK;
}

} // namespace Toolkit
