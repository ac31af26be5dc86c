#pragma once

#include <cstdint>
#include <pixman.h>
#include <span>

namespace Toolkit {

// An integer area made of pixel rectangles, used for clipping. Operation numbers are those of
// `Toolkit::drawing::RegionOp`; a number outside that table changes nothing.
class Region {
  public:
    Region();
    Region(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(const Region& other);
    Region& operator=(Region&& other) noexcept;
    ~Region();

    void reset();
    void op(int32_t x, int32_t y, int32_t width, int32_t height, int32_t op);
    void op(const Region& other, int32_t op);
    void addRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void addRegion(const Region& other);
    void translate(int32_t dx, int32_t dy);

    bool intersects(int32_t x, int32_t y, int32_t width, int32_t height) const;
    bool contains(int32_t x, int32_t y) const;
    bool isEmpty() const;

    int32_t boundsX() const;
    int32_t boundsY() const;
    int32_t boundsWidth() const;
    int32_t boundsHeight() const;

    // The region's rectangles in device pixels, sorted in bands (for the painter's clip); valid
    // until the region next changes.
    std::span<const pixman_box32_t> rectangles() const;
    const pixman_region32_t& native() const { return region; }

  private:
    void combine(const pixman_region32_t& operand, int32_t op);

    pixman_region32_t region;
};

} // namespace Toolkit
