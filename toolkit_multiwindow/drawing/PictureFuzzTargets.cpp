#include "toolkit_multiwindow/drawing/PictureFuzzTargets.h"

#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/ImageDecoder.h"
#include "toolkit_multiwindow/drawing/JpegCodec.h"
#include "toolkit_multiwindow/drawing/PngCodec.h"
#include "toolkit_multiwindow/drawing/WebpCodec.h"

#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace Toolkit {

namespace {

// Far below the product's cap: a fuzzer (or the replay test) that zero-fills and decodes 256 MB
// for every inflated header gets nowhere. The cap itself is tested on its own.
constexpr std::int64_t kFuzzPixelBytes = std::int64_t{16} << 20;

bool smallEnough(const std::optional<ImageHeader>& header) {
    return header && header->fitsPixelCap() &&
           std::int64_t{header->width} * std::int64_t{header->height} * 4 <= kFuzzPixelBytes;
}

template <typename Codec> int decodeWith(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr)
        return 0;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto header = Codec::readHeader(bytes);
    if (!smallEnough(header))
        return 0;
    const auto rowBytes = static_cast<std::size_t>(header->width) * 4;
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(header->height));
    Codec::decode(bytes, pixels.data(), rowBytes);
    return 0;
}

void throughBitmap(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !smallEnough(ImageDecoder::readHeader(std::span<const std::uint8_t>(data, size))))
        return;
    Bitmap bitmap;
    bitmap.initFromData(data, static_cast<int>(size));
    // Reading every pixel back would find memory the decoder claimed but did not own.
    for (int y = 0; y < bitmap.pixelHeight(); y += 7)
        for (int x = 0; x < bitmap.pixelWidth(); x += 7)
            static_cast<void>(bitmap.color(x, y));
    static_cast<void>(static_cast<const Bitmap&>(bitmap).premultipliedPixels());
}

} // namespace

int PictureFuzzTargets::png(const std::uint8_t* data, std::size_t size) {
    return decodeWith<PngCodec>(data, size);
}

int PictureFuzzTargets::jpeg(const std::uint8_t* data, std::size_t size) {
    return decodeWith<JpegCodec>(data, size);
}

int PictureFuzzTargets::webp(const std::uint8_t* data, std::size_t size) {
    return decodeWith<WebpCodec>(data, size);
}

int PictureFuzzTargets::anyPicture(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr)
        return 0;
    const std::span<const std::uint8_t> bytes(data, size);
    std::vector<std::uint8_t> pixels;
    if (smallEnough(ImageDecoder::readHeader(bytes)))
        ImageDecoder::decodeToBuffer(bytes, pixels);
    throughBitmap(data, size);
    return 0;
}

} // namespace Toolkit
