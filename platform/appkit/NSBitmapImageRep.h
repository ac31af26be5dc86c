#pragma once
// AppKit's NSBitmapImageRep with memory of its own: meshed 8-bit samples, rows of bytesPerRow.
// Only device RGB with 3 or 4 samples (R, G, B[, A]) is made.

#include "platform/appkit/NSObject.h"

#include <cstdint>
#include <vector>

namespace platform {

class NSBitmapImageRep : public NSObject {
  public:
    // initWithBitmapDataPlanes: with no planes (the rep allocates). Shapes it cannot hold give a
    // rep of 0 × 0 pixels, as Cocoa answers nil.
    NSBitmapImageRep(int pixelsWide, int pixelsHigh, int bitsPerSample, int samplesPerPixel, bool hasAlpha,
                     bool isPlanar, int bytesPerRow, int bitsPerPixel);

    int pixelsWide() const noexcept { return width; }
    int pixelsHigh() const noexcept { return height; }
    int bytesPerRow() const noexcept { return rowBytes; }
    int samplesPerPixel() const noexcept { return samples; }
    bool hasAlpha() const noexcept { return alpha; }
    std::uint8_t* bitmapData() noexcept { return data.empty() ? nullptr : data.data(); }
    const std::uint8_t* bitmapData() const noexcept { return data.empty() ? nullptr : data.data(); }

  private:
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    int samples = 0;
    bool alpha = false;
    std::vector<std::uint8_t> data;
};

} // namespace platform
