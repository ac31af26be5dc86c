#include "toolkit_multiwindow/graphics/PathEffect.h"

#include <cmath>

namespace Toolkit::graphics {

std::optional<PathEffect> PathEffect::corner(double radius) {
    if (!std::isfinite(radius) || !(radius > 0.0))
        return std::nullopt;
    return PathEffect(Kind::Corner, radius, 0.0, 0.0);
}

std::optional<PathEffect> PathEffect::dash(double on, double off, double phase) {
    const double length = on + off;
    if (!std::isfinite(on) || !std::isfinite(off) || !std::isfinite(phase) || on < 0.0 || off < 0.0 ||
        !(length > 0.0))
        return std::nullopt;
    // Negative phases count back from the end of the pattern, as in the original.
    if (phase < 0.0) {
        phase = -phase;
        if (phase > length)
            phase = std::fmod(phase, length);
        phase = length - phase;
        if (phase == length)
            phase = 0.0;
    } else if (phase >= length) {
        phase = std::fmod(phase, length);
    }
    return PathEffect(Kind::Dash, on, off, phase);
}

Path PathEffect::apply(const Path& source, double tolerance) const {
    Path out = kind_ == Kind::Corner ? applyCorner(source) : applyDash(source, tolerance);
    out.setFillType(source.fillType());
    return out;
}

Path PathEffect::applyCorner(const Path& source) const {
    // Each line is shortened by up to the radius at both ends (at most half its length) and
    // consecutive pieces are joined by a quadratic through the original corner.
    Path dst;
    const double radius = a_;
    Point moveTo{}, lastCorner{}, firstStep{};
    bool prevIsValid = false;
    bool haveFirstStep = false;

    auto computeStep = [radius](Point a, Point b, Point& step) {
        const double dist = std::hypot(b.x - a.x, b.y - a.y);
        step = {b.x - a.x, b.y - a.y};
        if (dist <= radius * 2.0) {
            step.x *= 0.5, step.y *= 0.5;
            return false;
        }
        step.x *= radius / dist, step.y *= radius / dist;
        return true;
    };
    auto line = [&](Point a, Point b) {
        Point step;
        const bool drawSegment = computeStep(a, b, step);
        if (!prevIsValid) {
            dst.moveTo(moveTo.x + step.x, moveTo.y + step.y);
            prevIsValid = true;
        } else {
            dst.quadTo(a.x, a.y, a.x + step.x, a.y + step.y);
        }
        if (!haveFirstStep) {
            firstStep = step;
            haveFirstStep = true;
        }
        if (drawSegment)
            dst.lineTo(b.x - step.x, b.y - step.y);
        lastCorner = b;
    };

    const auto& verbs = source.verbs();
    const auto& pts = source.points();
    size_t p = 0;
    Point current{};
    for (Path::Verb v : verbs) {
        switch (v) {
        case Path::Verb::Move:
            moveTo = current = pts[p++];
            prevIsValid = false;
            haveFirstStep = false;
            break;
        case Path::Verb::Line:
            line(current, pts[p]);
            current = pts[p++];
            break;
        case Path::Verb::Quad:
            if (!prevIsValid) {
                dst.moveTo(current.x, current.y);
                prevIsValid = true;
            } else {
                dst.lineTo(current.x, current.y);
            }
            dst.quadTo(pts[p].x, pts[p].y, pts[p + 1].x, pts[p + 1].y);
            current = lastCorner = pts[p + 1];
            haveFirstStep = true, firstStep = {};
            p += 2;
            break;
        case Path::Verb::Cubic:
            if (!prevIsValid) {
                dst.moveTo(current.x, current.y);
                prevIsValid = true;
            } else {
                dst.lineTo(current.x, current.y);
            }
            dst.cubicTo(pts[p].x, pts[p].y, pts[p + 1].x, pts[p + 1].y, pts[p + 2].x, pts[p + 2].y);
            current = lastCorner = pts[p + 2];
            haveFirstStep = true, firstStep = {};
            p += 3;
            break;
        case Path::Verb::Close:
            if (current.x != moveTo.x || current.y != moveTo.y)
                line(current, moveTo);
            if (prevIsValid) {
                dst.quadTo(lastCorner.x, lastCorner.y, lastCorner.x + firstStep.x,
                           lastCorner.y + firstStep.y);
                dst.close();
            }
            prevIsValid = false;
            current = moveTo;
            break;
        }
    }
    return dst;
}

Path PathEffect::applyDash(const Path& source, double tolerance) const {
    // Every contour starts the pattern afresh at the phase; dashes are open polylines.
    Path dst;
    const double intervals[2] = {a_, b_};
    const std::vector<Polyline> contours = source.flatten(tolerance);
    // As the original, a path that would need more dashes than this is drawn undashed: a long path
    // with tiny intervals would otherwise take unbounded memory (or never end once an interval
    // falls below the precision of the distance walked).
    constexpr double kMaxDashCount = 1000000.0;
    double total = 0.0;
    for (const Polyline& contour : contours) {
        const std::vector<Point>& pts = contour.points;
        for (size_t i = 1; i < pts.size(); ++i)
            total += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
        if (contour.closed && pts.size() > 1)
            total += std::hypot(pts.front().x - pts.back().x, pts.front().y - pts.back().y);
    }
    if (!(total / (intervals[0] + intervals[1]) <= kMaxDashCount))
        return source;
    for (const Polyline& contour : contours) {
        std::vector<Point> pts = contour.points;
        if (contour.closed && !pts.empty())
            pts.push_back(pts.front());
        if (pts.size() < 2)
            continue;
        int index = 0;
        double remaining = intervals[0];
        double skip = c_;
        while (skip > 0.0) {
            if (skip >= remaining) {
                skip -= remaining;
                index ^= 1;
                remaining = intervals[index];
            } else {
                remaining -= skip;
                skip = 0.0;
            }
        }
        bool penDown = false;
        for (size_t i = 1; i < pts.size(); ++i) {
            const Point a = pts[i - 1], b = pts[i];
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            double t = 0.0;
            while (len > 0.0 && t < len) {
                const double take = std::min(remaining, len - t);
                const double t1 = t + take;
                // A zero "on" interval still leaves a dot for round or square caps.
                if (index == 0) {
                    if (!penDown) {
                        dst.moveTo(a.x + (b.x - a.x) * t / len, a.y + (b.y - a.y) * t / len);
                        penDown = true;
                    }
                    dst.lineTo(a.x + (b.x - a.x) * t1 / len, a.y + (b.y - a.y) * t1 / len);
                }
                remaining -= take;
                t = t1;
                if (remaining <= 0.0) {
                    index ^= 1;
                    remaining = intervals[index];
                    penDown = false;
                }
            }
        }
    }
    return dst;
}

} // namespace Toolkit::graphics
