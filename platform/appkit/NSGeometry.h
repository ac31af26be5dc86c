#pragma once
// Foundation's geometry values, in points. Cocoa's own axes: origin bottom-left, y upwards,
// unless a view says it is flipped.

#include <algorithm>

namespace platform {

struct NSPoint {
    double x = 0;
    double y = 0;
    bool operator==(const NSPoint&) const = default;
};

struct NSSize {
    double width = 0;
    double height = 0;
    bool operator==(const NSSize&) const = default;
};

struct NSRect {
    NSPoint origin;
    NSSize size;
    bool operator==(const NSRect&) const = default;

    double minX() const noexcept { return origin.x; }
    double minY() const noexcept { return origin.y; }
    double maxX() const noexcept { return origin.x + size.width; }
    double maxY() const noexcept { return origin.y + size.height; }
    bool isEmpty() const noexcept { return size.width <= 0 || size.height <= 0; }
    bool contains(NSPoint p) const noexcept {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
};

inline NSRect NSMakeRect(double x, double y, double w, double h) {
    return NSRect{{x, y}, {w, h}};
}

inline NSRect NSIntersectionRect(const NSRect& a, const NSRect& b) {
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0)
        return {};
    return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}

inline NSRect NSUnionRect(const NSRect& a, const NSRect& b) {
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    return NSMakeRect(x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0);
}

} // namespace platform

namespace platform {
// Core Graphics names the same values.
using CGPoint = NSPoint;
using CGSize = NSSize;
using CGRect = NSRect;
inline CGRect CGRectMake(double x, double y, double w, double h) {
    return NSMakeRect(x, y, w, h);
}
} // namespace platform
