#include "toolkit_multiwindow/graphics/Path.h"

#include "toolkit_multiwindow/graphics/Matrix.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace Toolkit::graphics {

namespace {

constexpr double kPi = std::numbers::pi;

double distance(Point a, Point b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

Point lerp(Point a, Point b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

} // namespace

void Path::reset() {
    std::vector<Verb>().swap(verbs_);
    std::vector<Point>().swap(points_);
    rewind();
}

void Path::rewind() noexcept {
    verbs_.clear();
    points_.clear();
    fillType_ = drawing::FillType::Winding;
    lastMoveIndex_ = -1;
    needsMove_ = true;
}

void Path::reserve(int points) {
    if (points > 0) {
        points_.reserve(points_.size() + static_cast<size_t>(points));
        verbs_.reserve(verbs_.size() + static_cast<size_t>(points));
    }
}

bool Path::isFinite() const noexcept {
    for (const Point& p : points_)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    return true;
}

bool Path::lastPoint(Point& p) const noexcept {
    if (points_.empty())
        return false;
    p = points_.back();
    return true;
}

void Path::injectMoveToIfNeeded() {
    if (!needsMove_)
        return;
    // A segment after a close starts at the closed contour's first point, as in the original.
    const Point start = lastMoveIndex_ >= 0 ? points_[static_cast<size_t>(lastMoveIndex_)] : Point{};
    moveTo(start.x, start.y);
}

void Path::moveTo(double x, double y) {
    lastMoveIndex_ = static_cast<int>(points_.size());
    verbs_.push_back(Verb::Move);
    points_.push_back({x, y});
    needsMove_ = false;
}

void Path::lineTo(double x, double y) {
    injectMoveToIfNeeded();
    verbs_.push_back(Verb::Line);
    points_.push_back({x, y});
}

void Path::quadTo(double x1, double y1, double x2, double y2) {
    injectMoveToIfNeeded();
    verbs_.push_back(Verb::Quad);
    points_.push_back({x1, y1});
    points_.push_back({x2, y2});
}

void Path::cubicTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    injectMoveToIfNeeded();
    verbs_.push_back(Verb::Cubic);
    points_.push_back({x1, y1});
    points_.push_back({x2, y2});
    points_.push_back({x3, y3});
}

void Path::close() {
    if (!verbs_.empty() && verbs_.back() != Verb::Close) {
        verbs_.push_back(Verb::Close);
    }
    needsMove_ = true;
}

void Path::rMoveTo(double dx, double dy) {
    Point p;
    lastPoint(p);
    moveTo(p.x + dx, p.y + dy);
}

void Path::rLineTo(double dx, double dy) {
    injectMoveToIfNeeded();
    const Point p = points_.back();
    lineTo(p.x + dx, p.y + dy);
}

void Path::rQuadTo(double dx1, double dy1, double dx2, double dy2) {
    injectMoveToIfNeeded();
    const Point p = points_.back();
    quadTo(p.x + dx1, p.y + dy1, p.x + dx2, p.y + dy2);
}

void Path::rCubicTo(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
    injectMoveToIfNeeded();
    const Point p = points_.back();
    cubicTo(p.x + dx1, p.y + dy1, p.x + dx2, p.y + dy2, p.x + dx3, p.y + dy3);
}

void Path::arcTo(double x1, double y1, double x2, double y2, double radius) {
    injectMoveToIfNeeded();
    const Point p0 = points_.back();
    if (radius == 0.0) {
        lineTo(x1, y1);
        return;
    }
    double bx = x1 - p0.x, by = y1 - p0.y;
    double ax = x2 - x1, ay = y2 - y1;
    const double bl = std::hypot(bx, by);
    const double al = std::hypot(ax, ay);
    if (!(bl > 0.0) || !(al > 0.0)) {
        lineTo(x1, y1);
        return;
    }
    bx /= bl, by /= bl, ax /= al, ay /= al;
    const double cosh = bx * ax + by * ay;
    const double sinh = bx * ay - by * ax;
    if (std::fabs(sinh) <= 1.0 / 4096.0) { // nearly parallel: no arc fits
        lineTo(x1, y1);
        return;
    }
    const double dist = std::fabs(radius * (1.0 - cosh) / sinh);
    const Point a{x1 - dist * bx, y1 - dist * by};
    const Point b{x1 + dist * ax, y1 + dist * ay};
    // The circular arc is a conic of this weight; its cubic equivalent pulls the controls by k.
    const double w = std::sqrt(0.5 + cosh * 0.5);
    const double k = 4.0 / 3.0 * w / (1.0 + w);
    lineTo(a.x, a.y);
    cubicTo(a.x + (x1 - a.x) * k, a.y + (y1 - a.y) * k, b.x + (x1 - b.x) * k, b.y + (y1 - b.y) * k, b.x, b.y);
}

void Path::appendArcCubics(double cx, double cy, double rx, double ry, double start, double sweep) {
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2.0) - 1e-9)));
    const double step = sweep / segments;
    const double k = 4.0 / 3.0 * std::tan(step / 4.0);
    double a0 = start;
    for (int i = 0; i < segments; ++i) {
        const double a1 = a0 + step;
        const double c0 = std::cos(a0), s0 = std::sin(a0);
        const double c1 = std::cos(a1), s1 = std::sin(a1);
        cubicTo(cx + rx * (c0 - k * s0), cy + ry * (s0 + k * c0), cx + rx * (c1 + k * s1),
                cy + ry * (s1 - k * c1), cx + rx * c1, cy + ry * s1);
        a0 = a1;
    }
}

void Path::arcTo(const Bounds& oval, double startDegrees, double sweepDegrees, bool forceMoveTo) {
    if (oval.right - oval.left < 0.0 || oval.bottom - oval.top < 0.0)
        return;
    const double cx = (oval.left + oval.right) * 0.5, cy = (oval.top + oval.bottom) * 0.5;
    const double rx = (oval.right - oval.left) * 0.5, ry = (oval.bottom - oval.top) * 0.5;
    const double start = startDegrees * kPi / 180.0;
    const double sweep = std::clamp(sweepDegrees, -360.0, 360.0) * kPi / 180.0;
    const Point p{cx + rx * std::cos(start), cy + ry * std::sin(start)};
    if (forceMoveTo || verbs_.empty())
        moveTo(p.x, p.y);
    else
        lineTo(p.x, p.y);
    if (sweep != 0.0)
        appendArcCubics(cx, cy, rx, ry, start, sweep);
}

void Path::addArc(const Bounds& oval, double startDegrees, double sweepDegrees) {
    if (oval.isEmpty() || sweepDegrees == 0.0)
        return;
    if (std::fabs(sweepDegrees) >= 360.0) {
        addOval(oval, sweepDegrees > 0 ? drawing::PathDirection::CW : drawing::PathDirection::CCW);
        return;
    }
    arcTo(oval, startDegrees, sweepDegrees, true);
}

void Path::addRect(const Bounds& r, drawing::PathDirection dir, int start) {
    const Point corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    // The most common shape of all: one move, three lines and a close, each appended in one go. The
    // corner index is taken modulo 4 by its low bits, negative starts included.
    lastMoveIndex_ = static_cast<int>(points_.size());
    constexpr Verb kRectVerbs[] = {Verb::Move, Verb::Line, Verb::Line, Verb::Line, Verb::Close};
    verbs_.insert(verbs_.end(), std::begin(kRectVerbs), std::end(kRectVerbs));
    needsMove_ = true;
    const unsigned first = static_cast<unsigned>(start);
    if ((first & 3u) == 0 && dir == drawing::PathDirection::CW) { // nearly every rectangle
        points_.insert(points_.end(), std::begin(corners), std::end(corners));
        return;
    }
    const unsigned step = dir == drawing::PathDirection::CCW ? 3u : 1u;
    const Point ordered[4] = {corners[first & 3u], corners[(first + step) & 3u],
                              corners[(first + 2 * step) & 3u], corners[(first + 3 * step) & 3u]};
    points_.insert(points_.end(), std::begin(ordered), std::end(ordered));
}

void Path::addOval(const Bounds& input, drawing::PathDirection dir, int start) {
    Bounds r{std::min(input.left, input.right), std::min(input.top, input.bottom),
             std::max(input.left, input.right), std::max(input.top, input.bottom)};
    if (r.isEmpty())
        return;
    const double cx = (r.left + r.right) * 0.5, cy = (r.top + r.bottom) * 0.5;
    const double rx = (r.right - r.left) * 0.5, ry = (r.bottom - r.top) * 0.5;
    // Start points 0..3: left, top, right, bottom middles.
    const double startAngles[4] = {kPi, -kPi / 2.0, 0.0, kPi / 2.0};
    const double a0 = startAngles[((start % 4) + 4) % 4];
    const double sweep = dir == drawing::PathDirection::CCW ? -2.0 * kPi : 2.0 * kPi;
    moveTo(cx + rx * std::cos(a0), cy + ry * std::sin(a0));
    appendArcCubics(cx, cy, rx, ry, a0, sweep);
    close();
}

void Path::addCircle(double cx, double cy, double radius, drawing::PathDirection dir) {
    if (radius > 0.0)
        addOval({cx - radius, cy - radius, cx + radius, cy + radius}, dir);
}

void Path::addRoundRect(const Bounds& input, double rx, double ry, drawing::PathDirection dir) {
    if (rx < 0.0 || ry < 0.0)
        return;
    const double radii[8] = {rx, ry, rx, ry, rx, ry, rx, ry};
    addRoundRect(input, radii, dir);
}

void Path::addRoundRect(const Bounds& input, const double radiiIn[8], drawing::PathDirection dir) {
    Bounds r{std::min(input.left, input.right), std::min(input.top, input.bottom),
             std::max(input.left, input.right), std::max(input.top, input.bottom)};
    if (r.isEmpty())
        return;
    double radii[8];
    bool allZero = true;
    for (int i = 0; i < 8; ++i) {
        radii[i] = std::isfinite(radiiIn[i]) && radiiIn[i] > 0.0 ? radiiIn[i] : 0.0;
        allZero = allZero && radii[i] == 0.0;
    }
    for (int c = 0; c < 4; ++c) // a corner with one zero radius is square
        if (radii[2 * c] == 0.0 || radii[2 * c + 1] == 0.0)
            radii[2 * c] = radii[2 * c + 1] = 0.0;
    if (allZero) {
        addRect(r, dir);
        return;
    }
    // Radii that overrun a side are scaled down together, as the original does.
    const double w = r.right - r.left, h = r.bottom - r.top;
    double scale = 1.0;
    auto fit = [&scale](double side, double a, double b) {
        if (a + b > side)
            scale = std::min(scale, side / (a + b));
    };
    fit(w, radii[0], radii[2]);
    fit(h, radii[3], radii[5]);
    fit(w, radii[4], radii[6]);
    fit(h, radii[7], radii[1]);
    for (double& v : radii)
        v *= scale;

    struct Corner {
        double cx, cy, rx, ry, angle;
    };
    // Clockwise from the top-left corner; each arc sweeps a quarter turn.
    const Corner corners[4] = {{r.left + radii[0], r.top + radii[1], radii[0], radii[1], kPi},
                               {r.right - radii[2], r.top + radii[3], radii[2], radii[3], -kPi / 2.0},
                               {r.right - radii[4], r.bottom - radii[5], radii[4], radii[5], 0.0},
                               {r.left + radii[6], r.bottom - radii[7], radii[6], radii[7], kPi / 2.0}};
    const bool ccw = dir == drawing::PathDirection::CCW;
    bool first = true;
    for (int i = 0; i < 4; ++i) {
        const Corner& c = corners[ccw ? (4 - i) % 4 : i];
        const double a0 = ccw ? c.angle + kPi / 2.0 : c.angle;
        const double sweep = ccw ? -kPi / 2.0 : kPi / 2.0;
        const double sx = c.cx + c.rx * std::cos(a0), sy = c.cy + c.ry * std::sin(a0);
        if (first)
            moveTo(sx, sy);
        else
            lineTo(sx, sy);
        first = false;
        if (c.rx > 0.0 && c.ry > 0.0)
            appendArcCubics(c.cx, c.cy, c.rx, c.ry, a0, sweep);
    }
    close();
}

void Path::addPath(const Path& other) {
    size_t p = 0;
    for (Verb v : other.verbs_) {
        const Point* q = other.points_.data() + p;
        switch (v) {
        case Verb::Move:
            moveTo(q[0].x, q[0].y), p += 1;
            break;
        case Verb::Line:
            lineTo(q[0].x, q[0].y), p += 1;
            break;
        case Verb::Quad:
            quadTo(q[0].x, q[0].y, q[1].x, q[1].y), p += 2;
            break;
        case Verb::Cubic:
            cubicTo(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y), p += 3;
            break;
        case Verb::Close:
            close();
            break;
        }
    }
}

void Path::offset(double dx, double dy) noexcept {
    for (Point& p : points_)
        p.x += dx, p.y += dy;
}

Path Path::transformed(const Matrix& m) const {
    Path out = *this;
    for (Point& p : out.points_)
        m.map(p.x, p.y);
    return out;
}

Bounds Path::bounds() const noexcept {
    if (points_.empty())
        return {};
    Bounds b{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
    for (const Point& p : points_) {
        b.left = std::min(b.left, p.x), b.right = std::max(b.right, p.x);
        b.top = std::min(b.top, p.y), b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

std::vector<Polyline> Path::flatten(double tolerance) const {
    std::vector<Polyline> out;
    const double tol = tolerance > 0.0 ? tolerance : 0.25;
    auto segmentsFor = [tol](double controlLength) {
        return std::clamp(static_cast<int>(std::ceil(std::sqrt(controlLength / tol))), 1, 256);
    };
    size_t p = 0;
    for (Verb v : verbs_) {
        const Point* q = points_.data() + p;
        switch (v) {
        case Verb::Move:
            out.push_back({{q[0]}, false});
            p += 1;
            break;
        case Verb::Line:
            out.back().points.push_back(q[0]);
            p += 1;
            break;
        case Verb::Quad: {
            const Point a = out.back().points.back();
            const int n = segmentsFor(distance(a, q[0]) + distance(q[0], q[1]));
            for (int i = 1; i <= n; ++i) {
                const double t = static_cast<double>(i) / n;
                out.back().points.push_back(lerp(lerp(a, q[0], t), lerp(q[0], q[1], t), t));
            }
            p += 2;
            break;
        }
        case Verb::Cubic: {
            const Point a = out.back().points.back();
            const int n = segmentsFor(distance(a, q[0]) + distance(q[0], q[1]) + distance(q[1], q[2]));
            for (int i = 1; i <= n; ++i) {
                const double t = static_cast<double>(i) / n;
                const Point ab = lerp(a, q[0], t), bc = lerp(q[0], q[1], t), cd = lerp(q[1], q[2], t);
                out.back().points.push_back(lerp(lerp(ab, bc, t), lerp(bc, cd, t), t));
            }
            p += 3;
            break;
        }
        case Verb::Close:
            out.back().closed = true;
            break;
        }
    }
    return out;
}

} // namespace Toolkit::graphics
