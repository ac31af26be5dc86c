#pragma once
// A Core Graphics context over a window's pixels (bytes R, G, B, A, premultiplied), enough for
// blitting images: a current transform made of scales and translations (no rotation), a
// rectangular clip, the normal (source over) and copy blend modes, nearest-neighbour sampling.
// Device space is Core Graphics' own: origin at the bottom-left, y upwards, one unit a pixel.

#include "platform/appkit/CGImage.h"
#include "platform/appkit/NSGeometry.h"

#include <array>
#include <cstdint>

namespace platform {

struct CGAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

enum class CGBlendMode : int { Normal = 0, Copy = 17 };
enum class CGInterpolationQuality : int { Default = 0, None = 1, Low = 2, High = 3 };

class CGContext {
  public:
    // The transform maps user space to device pixels; clip is in device space.
    CGContext(std::uint8_t* pixels, int width, int height, int bytesPerRow, CGAffineTransform base,
              CGRect deviceClip);

    void saveGState();
    void restoreGState();
    void scaleCTM(double sx, double sy) noexcept;
    void translateCTM(double tx, double ty) noexcept;
    CGAffineTransform getCTM() const noexcept { return state.ctm; }
    CGAffineTransform getUserSpaceToDeviceSpaceTransform() const noexcept { return state.ctm; }
    void clipToRect(CGRect rect) noexcept;
    void setBlendMode(CGBlendMode mode) noexcept { state.blend = mode; }
    void setInterpolationQuality(CGInterpolationQuality quality) noexcept { state.quality = quality; }
    // Upright: the image's first row at the rectangle's top (largest user y).
    void drawImage(CGRect rect, const CGImage* image) noexcept;
    // Colour premultiplied, 0 ... 1.
    void fillRect(CGRect rect, double r, double g, double b, double a) noexcept;

  private:
    struct State {
        CGAffineTransform ctm;
        CGRect clip;
        CGBlendMode blend = CGBlendMode::Normal;
        CGInterpolationQuality quality = CGInterpolationQuality::Default;
    };
    CGRect toDevice(CGRect rect) const noexcept;

    std::uint8_t* pixels;
    int width;
    int height;
    int rowBytes;
    State state;
    // Fixed depth so that drawing allocates nothing; saves beyond it are dropped (and their
    // restores ignored).
    static constexpr int kMaxSavedStates = 16;
    std::array<State, kMaxSavedStates> saved{};
    int savedCount = 0;
    int droppedSaves = 0;
};

} // namespace platform
