#include "platform/appkit/CGImage.h"

namespace platform {

Ref<CGImage> CGImage::create(int width, int height, int bitsPerComponent, int bitsPerPixel, int bytesPerRow,
                             Ref<CGColorSpace>, std::uint32_t bitmapInfo, Ref<CGDataProvider> provider) {
    if (!provider || width <= 0 || height <= 0 || bitsPerComponent != 8 || bitsPerPixel != 32 ||
        static_cast<std::int64_t>(bytesPerRow) < static_cast<std::int64_t>(width) * 4)
        return {};
    bool bgra = false;
    if (bitmapInfo == (kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little))
        bgra = true;
    else if (bitmapInfo != kCGImageAlphaPremultipliedLast &&
             bitmapInfo != (kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big))
        return {};
    const std::uint64_t needed = static_cast<std::uint64_t>(bytesPerRow) * (height - 1) + 4ull * width;
    if (provider->size() < needed)
        return {};
    return Ref<CGImage>::adopt(new CGImage(width, height, bytesPerRow, bgra, std::move(provider)));
}

} // namespace platform
