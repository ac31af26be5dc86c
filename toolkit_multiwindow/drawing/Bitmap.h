#pragma once
// A pixel image with a scale factor (pixels per logical unit).
//
// Memory is R, G, B, A per pixel (colour type 4) or one coverage byte (colour type 1), rows
// packed. Copies share the pixel memory and never copy it; init* discards this bitmap's share
// first. Colours in and out are unpremultiplied 0xAARRGGBB. An unpremultiplied bitmap (a decoded
// picture with alpha) keeps a premultiplied copy of its pixels for drawing, made on first use and
// dropped when the pixels change. A bitmap is used by one thread at a time; SharedPtr hands it
// between threads.

#include "toolkit_multiwindow/drawing/Shared.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Toolkit {

class Bitmap : public Shared {
  public:
    Bitmap() noexcept;
    Bitmap(const Bitmap& other) noexcept;
    Bitmap& operator=(const Bitmap& other) noexcept;
    ~Bitmap() override;

    // New zero-filled pixels. False (and an empty bitmap) for colour types other than 1 and 4,
    // alpha type 0 or above 3, a side not above 0, pixel memory above kMaxPixelBytes (256 MiB,
    // ImageHeader.h; checked in 64 bits), a scale that is not finite and above 0, or memory
    // that cannot be had. An invalid scale is not stored.
    bool init(int width, int height, int colorType = 4, int alphaType = 2, float scale = 1.0f);
    // Decodes a PNG, JPEG or WebP picture, chosen by its signature, to colour type 4: alpha type 1
    // without alpha, 3 with it. A decode that stops early gives false and keeps what was decoded.
    // A picture is at most kMaxPicturePixels (ImageHeader.h) and its file kMaxPictureFileBytes; a
    // larger JPEG is decoded at a half, quarter or eighth of its sides, with the scale divided
    // alike so that its logical size stays, and other larger pictures are refused.
    bool initFromFile(const char* path, float scale = 1.0f);
    bool initFromData(const void* data, int size, float scale = 1.0f);
    // Writes the pixels as PNG through a temporary file renamed over the target, so a failed save
    // leaves an existing file intact. False for a bitmap without pixels.
    bool saveToFile(const char* path) const;
    // The PNG bytes saveToFile writes.
    bool encodePng(std::vector<std::uint8_t>& out) const;

    void fillColor(std::uint32_t argb);

    // First byte of the first row, or null without pixels. The writable form assumes the caller
    // writes and drops the premultiplied copy.
    void* pixels();
    const void* pixels() const;
    // Call after writing through a pointer obtained earlier.
    void notifyPixelsChanged();

    float width() const;
    float height() const;
    int pixelWidth() const { return widthInPixels; }
    int pixelHeight() const { return heightInPixels; }
    int colorType() const { return colorTypeValue; }
    int alphaType() const { return alphaTypeValue; }
    int bytesPerPixel() const;
    int rowBytes() const;
    // Unpremultiplied 0xAARRGGBB; 0 outside the pixels.
    std::uint32_t color(int x, int y) const;
    float scale() const { return scaleValue; }

    // Premultiplied R, G, B, A pixels (rowBytes() apart) for the painter: the pixels themselves
    // unless the alpha type is 3, then the kept copy. Null without pixels or for colour type 1,
    // or when the copy cannot be allocated.
    const std::uint8_t* premultipliedPixels() const;

  private:
    struct PixelMemory;

    void reset();
    bool allocate(int width, int height, int colorType, int alphaType);
    bool decode(const std::uint8_t* data, std::size_t size, float scale);
    static bool validScale(float scale);

    std::shared_ptr<PixelMemory> memory;
    int widthInPixels = 0;
    int heightInPixels = 0;
    int colorTypeValue = 0;
    int alphaTypeValue = 0;
    float scaleValue = 1.0f;
};

} // namespace Toolkit
