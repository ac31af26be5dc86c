#include "toolkit_multiwindow/svg/PathBuilder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Toolkit::svg {

bool PathBuilder::spend(std::size_t points) {
    if (budget < points) {
        budget = 0;
        spent = true;
        return false;
    }
    budget -= points;
    return true;
}

void PathBuilder::flush(bool closed) {
    if (pts.size() >= 8)
        done.push_back({std::move(pts), closed});
    pts.clear();
}

void PathBuilder::moveTo(float x, float y) {
    flush(false);
    curX = startX = x;
    curY = startY = y;
}

void PathBuilder::ensureSubpath() {
    if (pts.empty() && spend(1)) {
        pts.push_back(curX);
        pts.push_back(curY);
        startX = curX;
        startY = curY;
    }
}

void PathBuilder::cubicTo(float x1, float y1, float x2, float y2, float x, float y) {
    ensureSubpath();
    if (pts.empty() || !spend(3))
        return;
    pts.insert(pts.end(), {x1, y1, x2, y2, x, y});
    curX = x;
    curY = y;
}

void PathBuilder::lineTo(float x, float y) {
    const float dx = x - curX;
    const float dy = y - curY;
    cubicTo(curX + dx / 3.0f, curY + dy / 3.0f, x - dx / 3.0f, y - dy / 3.0f, x, y);
}

void PathBuilder::quadTo(float cx, float cy, float x, float y) {
    constexpr float k = 2.0f / 3.0f;
    cubicTo(curX + k * (cx - curX), curY + k * (cy - curY), x + k * (cx - x), y + k * (cy - y), x, y);
}

void PathBuilder::close() {
    if (!pts.empty()) {
        if (curX != startX || curY != startY)
            lineTo(startX, startY);
        flush(true);
    }
    curX = startX;
    curY = startY;
}

// The endpoint form converted to the centre form, then split into pieces of at most 90 degrees,
// each a cubic with handles 4/3 tan(delta/4) long on the unit circle.
void PathBuilder::arcTo(float rxIn, float ryIn, float rotationDegrees, bool largeArc, bool sweep, float x,
                        float y) {
    const double x1 = curX;
    const double y1 = curY;
    const double x2 = x;
    const double y2 = y;
    if (x1 == x2 && y1 == y2)
        return;
    double rx = std::fabs(double(rxIn));
    double ry = std::fabs(double(ryIn));
    if (rx == 0.0 || ry == 0.0) {
        lineTo(x, y);
        return;
    }
    const double phi = double(rotationDegrees) * std::numbers::pi / 180.0;
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);
    const double hx = (x1 - x2) / 2.0;
    const double hy = (y1 - y2) / 2.0;
    const double x1p = cosPhi * hx + sinPhi * hy;
    const double y1p = -sinPhi * hx + cosPhi * hy;

    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1.0) {
        const double s = std::sqrt(lambda);
        rx *= s;
        ry *= s;
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    double coef = (den > 0.0 && num > 0.0) ? std::sqrt(num / den) : 0.0;
    if (largeArc == sweep)
        coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (x1 + x2) / 2.0;
    const double cy = sinPhi * cxp + cosPhi * cyp + (y1 + y2) / 2.0;

    const double ux = (x1p - cxp) / rx;
    const double uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx;
    const double vy = (-y1p - cyp) / ry;
    const double theta1 = std::atan2(uy, ux);
    double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    if (!sweep && delta > 0.0)
        delta -= 2.0 * std::numbers::pi;
    else if (sweep && delta < 0.0)
        delta += 2.0 * std::numbers::pi;
    if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)) {
        lineTo(x, y);
        return;
    }

    const int pieces =
        std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2.0) - 1e-7)));
    const double step = delta / pieces;
    const double k = 4.0 / 3.0 * std::tan(step / 4.0);
    auto map = [&](double ex, double ey, float& ox, float& oy) {
        ox = static_cast<float>(cx + rx * cosPhi * ex - ry * sinPhi * ey);
        oy = static_cast<float>(cy + rx * sinPhi * ex + ry * cosPhi * ey);
    };
    double a = theta1;
    for (int i = 0; i < pieces; ++i) {
        const double b = a + step;
        const double ca = std::cos(a), sa = std::sin(a);
        const double cb = std::cos(b), sb = std::sin(b);
        float c1x, c1y, c2x, c2y, ex, ey;
        map(ca - k * sa, sa + k * ca, c1x, c1y);
        map(cb + k * sb, sb - k * cb, c2x, c2y);
        if (i == pieces - 1) {
            ex = x; // the arc ends exactly where it was asked to
            ey = y;
        } else {
            map(cb, sb, ex, ey);
        }
        cubicTo(c1x, c1y, c2x, c2y, ex, ey);
        a = b;
    }
}

std::vector<NSVGpath> PathBuilder::finish(const Transform& toImage, std::array<float, 4>& localBounds) {
    flush(false);
    std::vector<NSVGpath> out;
    out.reserve(done.size());
    bool anyKept = false;
    for (auto& sub : done) {
        NSVGpath path;
        path.closed = sub.closed;
        path.pts = std::move(sub.pts);
        std::array<float, 4> local{path.pts[0], path.pts[1], path.pts[0], path.pts[1]};
        for (size_t i = 2; i + 1 < path.pts.size(); i += 2) {
            local[0] = std::min(local[0], path.pts[i]);
            local[1] = std::min(local[1], path.pts[i + 1]);
            local[2] = std::max(local[2], path.pts[i]);
            local[3] = std::max(local[3], path.pts[i + 1]);
        }
        bool finite = true;
        for (size_t i = 0; i + 1 < path.pts.size(); i += 2) {
            float px, py;
            toImage.apply(path.pts[i], path.pts[i + 1], px, py);
            finite = finite && std::isfinite(px) && std::isfinite(py);
            path.pts[i] = px;
            path.pts[i + 1] = py;
        }
        if (!finite)
            continue;
        if (!anyKept) {
            localBounds = local;
            anyKept = true;
        } else {
            localBounds = {std::min(localBounds[0], local[0]), std::min(localBounds[1], local[1]),
                           std::max(localBounds[2], local[2]), std::max(localBounds[3], local[3])};
        }
        path.bounds = {path.pts[0], path.pts[1], path.pts[0], path.pts[1]};
        for (size_t i = 2; i + 1 < path.pts.size(); i += 2) {
            path.bounds[0] = std::min(path.bounds[0], path.pts[i]);
            path.bounds[1] = std::min(path.bounds[1], path.pts[i + 1]);
            path.bounds[2] = std::max(path.bounds[2], path.pts[i]);
            path.bounds[3] = std::max(path.bounds[3], path.pts[i + 1]);
        }
        out.push_back(std::move(path));
    }
    done.clear();
    return out;
}

} // namespace Toolkit::svg
