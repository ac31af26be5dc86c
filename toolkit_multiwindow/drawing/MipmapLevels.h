#pragma once
// Smaller copies of a picture for drawing it shrunk with mipmaps: level n + 1 halves level n
// (sizes rounded down, at least one pixel) by averaging 2 x 2 premultiplied pixels, so that a
// picture drawn at a quarter of its size still shows the mean of every pixel instead of the few
// that the filter happens to sample. Built for one draw; the editor draws its pictures at their
// own size and pays nothing. GUI thread.

#include "toolkit_multiwindow/graphics/Canvas.h"

#include <cstdint>
#include <vector>

namespace Toolkit {

class MipmapLevels {
  public:
    // The level a draw samples for a shrink factor (source pixels per device pixel) and a mipmap
    // mode: none keeps level 0; nearest takes the nearest whole level; linear may sit between two.
    static double levelFor(double shrink, int32_t mipmapMode) noexcept;

    // Levels 0 (the picture itself, not copied) to floor(level), and floor(level) + 1 when the
    // level lies between two; `image` must outlive the object.
    MipmapLevels(const graphics::ImageView& image, double level);

    // The picture to draw: a level, or the mix of the two levels around a fractional one (at the
    // size of the larger, the smaller one filtered up). Valid while the object lives.
    const graphics::ImageView& picture() const noexcept { return result; }

  private:
    struct Level {
        std::vector<uint32_t> pixels;
        graphics::ImageView view;
    };
    static Level halve(const graphics::ImageView& from);
    static Level mix(const graphics::ImageView& larger, const graphics::ImageView& smaller, double weight);

    std::vector<Level> levels;
    Level mixed;
    graphics::ImageView result;
};

} // namespace Toolkit
