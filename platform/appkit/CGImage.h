#pragma once
// Core Graphics image over a data provider, not copied. Two pixel layouts are drawn: bytes
// R, G, B, A (kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big, or the default order)
// and bytes B, G, R, A (kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little).

#include "platform/appkit/CGColorSpace.h"
#include "platform/appkit/CGDataProvider.h"
#include "platform/appkit/NSObject.h"
#include "platform/appkit/Ref.h"

#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kCGImageAlphaPremultipliedLast = 1;
inline constexpr std::uint32_t kCGImageAlphaPremultipliedFirst = 2;
inline constexpr std::uint32_t kCGBitmapByteOrder32Little = 2u << 12;
inline constexpr std::uint32_t kCGBitmapByteOrder32Big = 4u << 12;

class CGImage : public NSObject {
  public:
    // Null when the shape is not one of the two layouts or the provider is too short.
    static Ref<CGImage> create(int width, int height, int bitsPerComponent, int bitsPerPixel, int bytesPerRow,
                               Ref<CGColorSpace> space, std::uint32_t bitmapInfo,
                               Ref<CGDataProvider> provider);

    int width() const noexcept { return pixelsWide; }
    int height() const noexcept { return pixelsHigh; }
    int bytesPerRow() const noexcept { return rowBytes; }
    const unsigned char* row(int y) const noexcept {
        return provider->data() + static_cast<std::size_t>(y) * rowBytes;
    }
    // True for bytes B, G, R, A.
    bool isBgra() const noexcept { return bgra; }

  private:
    CGImage(int w, int h, int row, bool bgraOrder, Ref<CGDataProvider> data)
        : pixelsWide(w), pixelsHigh(h), rowBytes(row), bgra(bgraOrder), provider(std::move(data)) {}

    int pixelsWide;
    int pixelsHigh;
    int rowBytes;
    bool bgra;
    Ref<CGDataProvider> provider;
};

} // namespace platform
