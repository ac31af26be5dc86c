#include "toolkit_multiwindow/drawing/Region.h"

#include "toolkit_multiwindow/graphics/DrawingConstants.h"

#include <algorithm>
#include <limits>

namespace Toolkit {

namespace {

using drawing::RegionOp;

int32_t saturatedSum(int32_t a, int32_t b) {
    const int64_t sum = int64_t{a} + int64_t{b};
    return static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t saturatedDifference(int32_t a, int32_t b) {
    const int64_t difference = int64_t{a} - int64_t{b};
    return static_cast<int32_t>(std::min<int64_t>(difference, std::numeric_limits<int32_t>::max()));
}

// A rectangle argument as the original library sees it: right and bottom saturate; no area, or
// a side longer than the 32-bit range, is empty. As a region operand an edge on INT32_MAX (that
// library's run sentinel) is empty too.
bool rectangleBox(int32_t x, int32_t y, int32_t width, int32_t height, bool operand, pixman_box32_t& box) {
    const int32_t right = saturatedSum(x, width);
    const int32_t bottom = saturatedSum(y, height);
    const int64_t w = int64_t{right} - x;
    const int64_t h = int64_t{bottom} - y;
    constexpr int64_t kMaxSide = std::numeric_limits<int32_t>::max();
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return false;
    constexpr int32_t kSentinel = std::numeric_limits<int32_t>::max();
    if (operand && (right == kSentinel || bottom == kSentinel))
        return false;
    box = {x, y, right, bottom};
    return true;
}

class RectRegion {
  public:
    RectRegion(int32_t x, int32_t y, int32_t width, int32_t height) {
        pixman_box32_t box;
        if (rectangleBox(x, y, width, height, true, box)) {
            pixman_region32_init_rects(&region, &box, 1);
        } else {
            pixman_region32_init(&region);
        }
    }
    RectRegion(const RectRegion&) = delete;
    RectRegion& operator=(const RectRegion&) = delete;
    ~RectRegion() { pixman_region32_fini(&region); }

    pixman_region32_t region;
};

} // namespace

Region::Region() {
    pixman_region32_init(&region);
}

Region::Region(const Region& other) {
    pixman_region32_init(&region);
    pixman_region32_copy(&region, const_cast<pixman_region32_t*>(&other.region));
}

Region::Region(Region&& other) noexcept : Region() {
    std::swap(region, other.region);
}

Region& Region::operator=(const Region& other) {
    if (this != &other)
        pixman_region32_copy(&region, const_cast<pixman_region32_t*>(&other.region));
    return *this;
}

Region& Region::operator=(Region&& other) noexcept {
    std::swap(region, other.region);
    return *this;
}

Region::~Region() {
    pixman_region32_fini(&region);
}

void Region::reset() {
    pixman_region32_clear(&region);
}

void Region::combine(const pixman_region32_t& operand, int32_t op) {
    auto* b = const_cast<pixman_region32_t*>(&operand);
    switch (op) {
    case static_cast<int32_t>(RegionOp::Difference):
        pixman_region32_subtract(&region, &region, b);
        break;
    case static_cast<int32_t>(RegionOp::Intersect):
        pixman_region32_intersect(&region, &region, b);
        break;
    case static_cast<int32_t>(RegionOp::Union):
        pixman_region32_union(&region, &region, b);
        break;
    case static_cast<int32_t>(RegionOp::Xor): {
        pixman_region32_t onlyB;
        pixman_region32_init(&onlyB);
        pixman_region32_subtract(&onlyB, b, &region);
        pixman_region32_subtract(&region, &region, b);
        pixman_region32_union(&region, &region, &onlyB);
        pixman_region32_fini(&onlyB);
        break;
    }
    case static_cast<int32_t>(RegionOp::ReverseDifference):
        pixman_region32_subtract(&region, b, &region);
        break;
    case static_cast<int32_t>(RegionOp::Replace):
        pixman_region32_copy(&region, b);
        break;
    default:
        break;
    }
}

void Region::op(int32_t x, int32_t y, int32_t width, int32_t height, int32_t op) {
    const RectRegion rect(x, y, width, height);
    combine(rect.region, op);
}

void Region::op(const Region& other, int32_t op) {
    if (&other == this) {
        const Region copy(other);
        combine(copy.region, op);
        return;
    }
    combine(other.region, op);
}

void Region::addRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    op(x, y, width, height, static_cast<int32_t>(RegionOp::Union));
}

void Region::addRegion(const Region& other) {
    op(other, static_cast<int32_t>(RegionOp::Union));
}

void Region::translate(int32_t dx, int32_t dy) {
    // pixman clips a translation that would leave the 32-bit range.
    pixman_region32_translate(&region, dx, dy);
}

bool Region::intersects(int32_t x, int32_t y, int32_t width, int32_t height) const {
    pixman_box32_t box;
    if (isEmpty() || !rectangleBox(x, y, width, height, false, box))
        return false;
    return pixman_region32_contains_rectangle(const_cast<pixman_region32_t*>(&region), &box) !=
           PIXMAN_REGION_OUT;
}

bool Region::contains(int32_t x, int32_t y) const {
    return pixman_region32_contains_point(const_cast<pixman_region32_t*>(&region), x, y, nullptr) != 0;
}

std::span<const pixman_box32_t> Region::rectangles() const {
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&region), &count);
    if (boxes == nullptr || count <= 0)
        return {};
    return {boxes, static_cast<std::size_t>(count)};
}

bool Region::isEmpty() const {
    return pixman_region32_not_empty(const_cast<pixman_region32_t*>(&region)) == 0;
}

int32_t Region::boundsX() const {
    return isEmpty() ? 0 : region.extents.x1;
}

int32_t Region::boundsY() const {
    return isEmpty() ? 0 : region.extents.y1;
}

int32_t Region::boundsWidth() const {
    return isEmpty() ? 0 : saturatedDifference(region.extents.x2, region.extents.x1);
}

int32_t Region::boundsHeight() const {
    return isEmpty() ? 0 : saturatedDifference(region.extents.y2, region.extents.y1);
}

} // namespace Toolkit
