#pragma once

// Geometry the layer draws, fills and clips with: contours of lines, quadratics and cubics
// with the original library's construction rules (implicit move after close, arcs as cubics,
// shapes with a direction and start corner, inverse fill types). Points stay in the caller's
// units; the canvas applies its matrix at draw time.

#include "toolkit_multiwindow/graphics/DrawingConstants.h"

#include <cstdint>
#include <vector>

namespace Toolkit::graphics {

class Matrix;

struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct Bounds {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    bool isEmpty() const noexcept { return !(right > left && bottom > top); }
};

// A contour flattened to a polyline, for effects that walk the outline.
struct Polyline {
    std::vector<Point> points;
    bool closed = false;
};

class Path {
  public:
    enum class Verb : uint8_t { Move, Line, Quad, Cubic, Close };

    void setFillType(drawing::FillType type) noexcept { fillType_ = type; }
    drawing::FillType fillType() const noexcept { return fillType_; }
    bool isInverseFill() const noexcept {
        return fillType_ == drawing::FillType::InverseWinding || fillType_ == drawing::FillType::InverseEvenOdd;
    }

    void reset();           // frees storage, fill type back to winding
    void rewind() noexcept; // keeps storage, fill type back to winding
    void reserve(int points);
    bool isEmpty() const noexcept { return verbs_.empty(); }
    // False when any point is NaN or infinite: such a path draws and clips nothing.
    bool isFinite() const noexcept;

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void quadTo(double x1, double y1, double x2, double y2);
    void cubicTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void close();
    void rMoveTo(double dx, double dy);
    void rLineTo(double dx, double dy);
    void rQuadTo(double dx1, double dy1, double dx2, double dy2);
    void rCubicTo(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3);

    // Tangent arc: an arc of the radius touching the lines last point -> (x1, y1) -> (x2, y2).
    void arcTo(double x1, double y1, double x2, double y2, double radius);
    // Oval arc in degrees; a line (or a move, when forced or the path is empty) joins its start.
    void arcTo(const Bounds& oval, double startDegrees, double sweepDegrees, bool forceMoveTo = false);
    void addArc(const Bounds& oval, double startDegrees, double sweepDegrees);

    void addRect(const Bounds& rect, drawing::PathDirection dir = drawing::PathDirection::CW, int start = 0);
    void addOval(const Bounds& rect, drawing::PathDirection dir = drawing::PathDirection::CW, int start = 1);
    void addCircle(double cx, double cy, double radius,
                   drawing::PathDirection dir = drawing::PathDirection::CW);
    // radii: top-left x, y, top-right x, y, bottom-right x, y, bottom-left x, y.
    void addRoundRect(const Bounds& rect, const double radii[8],
                      drawing::PathDirection dir = drawing::PathDirection::CW);
    void addRoundRect(const Bounds& rect, double rx, double ry,
                      drawing::PathDirection dir = drawing::PathDirection::CW);
    void addPath(const Path& other);

    void offset(double dx, double dy) noexcept;
    Path transformed(const Matrix& m) const;
    // Control-point bounds (empty path: all zero).
    Bounds bounds() const noexcept;
    std::vector<Polyline> flatten(double tolerance) const;

    const std::vector<Verb>& verbs() const noexcept { return verbs_; }
    const std::vector<Point>& points() const noexcept { return points_; }
    bool lastPoint(Point& p) const noexcept;

  private:
    void injectMoveToIfNeeded();
    void appendArcCubics(double cx, double cy, double rx, double ry, double start, double sweep);

    std::vector<Verb> verbs_;
    std::vector<Point> points_;
    drawing::FillType fillType_ = drawing::FillType::Winding;
    // Index of the last move's point, -1 before any; after a close the next segment starts there.
    int lastMoveIndex_ = -1;
    bool needsMove_ = true;
};

} // namespace Toolkit::graphics
