#pragma once

#include "toolkit_multiwindow/svg/NSVGimage.h"
#include "toolkit_multiwindow/svg/Transform.h"

#include <array>
#include <cstddef>
#include <vector>

namespace Toolkit::svg {

// Collects subpaths as cubic Bézier chains in user space: lines and quadratics become
// equivalent cubics, elliptical arcs become cubics of at most a quarter turn each. A subpath
// without a segment is dropped. Every point added draws on a budget shared by the whole
// document; once it is spent, further segments are ignored and ranOut() tells.
class PathBuilder {
  public:
    explicit PathBuilder(std::size_t& pointBudget) : budget(pointBudget) {}

    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void cubicTo(float x1, float y1, float x2, float y2, float x, float y);
    void quadTo(float cx, float cy, float x, float y);
    void arcTo(float rx, float ry, float rotationDegrees, bool largeArc, bool sweep, float x, float y);
    void close();

    float currentX() const { return curX; }
    bool ranOut() const { return spent; }
    float currentY() const { return curY; }

    // The finished subpaths mapped into image space; a subpath with a point that does not map
    // to finite numbers is left out. `localBounds` receives the bounds of the kept subpaths'
    // points before mapping (min x, min y, max x, max y).
    std::vector<NSVGpath> finish(const Transform& toImage, std::array<float, 4>& localBounds);

  private:
    void ensureSubpath();
    void flush(bool closed);
    bool spend(std::size_t points);

    std::size_t& budget;
    bool spent = false;
    struct Subpath {
        std::vector<float> pts;
        bool closed = false;
    };
    std::vector<Subpath> done;
    std::vector<float> pts;
    float curX = 0.0f;
    float curY = 0.0f;
    float startX = 0.0f;
    float startY = 0.0f;
};

} // namespace Toolkit::svg
