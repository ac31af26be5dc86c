#include "platform/appkit/NSBitmapImageRep.h"

namespace platform {

namespace {
// Larger bitmaps are refused rather than allocated (a cursor or drag image is far smaller).
constexpr std::int64_t kMaximumBytes = 256ll << 20;
} // namespace

NSBitmapImageRep::NSBitmapImageRep(int pixelsWide, int pixelsHigh, int bitsPerSample, int samplesPerPixel,
                                   bool hasAlphaFlag, bool isPlanar, int bytesPerRowArg, int bitsPerPixel) {
    const bool shapeOk = pixelsWide > 0 && pixelsHigh > 0 && bitsPerSample == 8 && !isPlanar &&
                         (samplesPerPixel == 4 || (samplesPerPixel == 3 && !hasAlphaFlag)) &&
                         (bitsPerPixel == 0 || bitsPerPixel == 8 * samplesPerPixel || bitsPerPixel == 32);
    if (!shapeOk)
        return;
    const int pixelBytes = bitsPerPixel == 0 ? samplesPerPixel : bitsPerPixel / 8;
    const std::int64_t minimumRow = static_cast<std::int64_t>(pixelsWide) * pixelBytes;
    const std::int64_t row = bytesPerRowArg == 0 ? minimumRow : bytesPerRowArg;
    if (row < minimumRow || row * pixelsHigh > kMaximumBytes)
        return;
    width = pixelsWide;
    height = pixelsHigh;
    rowBytes = static_cast<int>(row);
    samples = samplesPerPixel;
    alpha = hasAlphaFlag;
    data.assign(static_cast<std::size_t>(row * pixelsHigh), 0);
}

} // namespace platform
