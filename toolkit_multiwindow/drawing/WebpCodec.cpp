#include "toolkit_multiwindow/drawing/WebpCodec.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

namespace Toolkit {

namespace {

// One frame's pictures decoded into its place on the canvas, within the canvas.
bool decodeFrame(const WebPIterator& frame, std::uint8_t* pixels, std::size_t rowBytes, std::size_t width,
                 std::size_t height) {
    if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0 ||
        static_cast<std::size_t>(frame.x_offset) + static_cast<std::size_t>(frame.width) > width ||
        static_cast<std::size_t>(frame.y_offset) + static_cast<std::size_t>(frame.height) > height)
        return false;
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0)
        return false;
    // The frame's own picture must have the frame's size, or it would not fit its place.
    if (WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &config.input) != VP8_STATUS_OK ||
        config.input.width != frame.width || config.input.height != frame.height)
        return false;
    const auto frameWidth = static_cast<std::size_t>(frame.width);
    const auto frameHeight = static_cast<std::size_t>(frame.height);
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba =
        pixels + static_cast<std::size_t>(frame.y_offset) * rowBytes + static_cast<std::size_t>(frame.x_offset) * 4;
    config.output.u.RGBA.stride = static_cast<int>(rowBytes);
    config.output.u.RGBA.size = rowBytes * (frameHeight - 1) + frameWidth * 4;
    const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK;
}

} // namespace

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
    if (!ImageHeader{features.width, features.height, false}.fitsPixelCap())
        return false;
    const auto width = static_cast<std::size_t>(features.width);
    const auto height = static_cast<std::size_t>(features.height);

    if (features.has_animation != 0) {
        // Only the first frame, as a player shows it first: on a clear canvas, where blending
        // and disposal play no part. Decoding it in place spares the two canvases a whole
        // animation decoder keeps and the frames after it.
        for (std::size_t y = 0; y < height; ++y)
            std::memset(pixels + y * rowBytes, 0, width * 4);
        const WebPData data{bytes.data(), bytes.size()};
        WebPDemuxer* demuxer = WebPDemux(&data);
        if (demuxer == nullptr)
            return false;
        WebPIterator frame;
        bool ok = WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH) == width &&
                  WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT) == height && WebPDemuxGetFrame(demuxer, 1, &frame) != 0;
        if (ok) {
            ok = decodeFrame(frame, pixels, rowBytes, width, height);
            WebPDemuxReleaseIterator(&frame);
        }
        WebPDemuxDelete(demuxer);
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
