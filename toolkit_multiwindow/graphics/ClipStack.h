#pragma once

// The canvas clip, mirrored in our own state: Cairo can only intersect with non-inverse paths,
// so differences, inverse fills and regions that combine with them are kept here and, when
// present, turned into an 8-bit coverage mask over the whole target.

#include "toolkit_multiwindow/graphics/DrawingConstants.h"
#include "toolkit_multiwindow/graphics/Path.h"

#include <cairo.h>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Toolkit::graphics {

struct DeviceBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool isEmpty() const noexcept { return right <= left || bottom <= top; }
    DeviceBox intersect(const DeviceBox& o) const noexcept;
};

class ClipStack {
  public:
    struct Element {
        Path devicePath; // already transformed to device pixels
        drawing::ClipOp op;
        bool antiAlias;
    };

    ClipStack(int width, int height);

    void add(Element element);
    size_t depth() const noexcept { return elements_.size(); }
    void truncate(size_t depth);

    bool isWideOpen() const noexcept { return elements_.empty(); }
    // Every element intersects with a non-inverse path: Cairo's own clip can express it.
    bool isCairoExpressible() const noexcept { return expressible_; }
    // Device pixels the clip may leave visible (conservative).
    const DeviceBox& bounds() const noexcept { return bounds_; }
    uint64_t generation() const noexcept { return generation_; }

    // Replaces Cairo's clip with ours; only valid while isCairoExpressible().
    void applyTo(cairo_t* cr) const;
    // Coverage 0..255 per target pixel, rows of maskStride() bytes; nullptr when wide open.
    const uint8_t* mask();
    int maskStride() const noexcept { return maskStride_; }

  private:
    void recompute();

    int width_, height_;
    std::vector<Element> elements_;
    bool expressible_ = true;
    DeviceBox bounds_;
    uint64_t generation_ = 0;
    uint64_t maskGeneration_ = ~uint64_t{0};
    std::vector<uint8_t> mask_;
    int maskStride_ = 0;
};

} // namespace Toolkit::graphics
