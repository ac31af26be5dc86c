#include "toolkit_multiwindow/graphics/Gradient.h"

#include "toolkit_multiwindow/graphics/ColorOrder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Toolkit::graphics {

namespace {

struct Stop {
    double offset;
    uint32_t argb;
};

constexpr int kAlphaSubdivisions = 16;
// Sweep sectors are at most this wide, so the mesh's parametric colour ramp follows the angle.
constexpr double kMaxSectorRadians = std::numbers::pi / 24.0;
// Ring radii of the sweep mesh; the last reaches beyond any surface the centre can see.
constexpr double kSweepRings[] = {16.0, 64.0, 256.0, 1024.0, 4096.0, 16384.0, 1.0e5};

uint32_t mixUnpremultiplied(uint32_t a, uint32_t b, double t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double ca = (a >> shift) & 0xffu, cb = (b >> shift) & 0xffu;
        out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

std::vector<Stop> normalisedStops(const GradientDescription& d) {
    const size_t n = d.colors.size();
    std::vector<Stop> stops;
    const bool evenly = d.positions.size() != n;
    double previous = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double pos = evenly ? (n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0)
                            : static_cast<double>(d.positions[i]);
        if (!std::isfinite(pos))
            pos = previous;
        pos = std::clamp(pos, previous, 1.0);
        stops.push_back({pos, d.colors[i]});
        previous = pos;
    }
    if (stops.front().offset > 0.0)
        stops.insert(stops.begin(), {0.0, stops.front().argb});
    if (stops.back().offset < 1.0)
        stops.push_back({1.0, stops.back().argb});
    // The original interpolates unpremultiplied colours and pixman premultiplied ones: where alpha
    // changes along a span, intermediate stops make the two agree.
    std::vector<Stop> out;
    out.push_back(stops.front());
    for (size_t i = 1; i < stops.size(); ++i) {
        const Stop& a = stops[i - 1];
        const Stop& b = stops[i];
        if ((a.argb >> 24) != (b.argb >> 24) && b.offset > a.offset) {
            for (int k = 1; k < kAlphaSubdivisions; ++k) {
                const double t = static_cast<double>(k) / kAlphaSubdivisions;
                out.push_back({a.offset + (b.offset - a.offset) * t, mixUnpremultiplied(a.argb, b.argb, t)});
            }
        }
        out.push_back(b);
    }
    return out;
}

cairo_extend_t extendFor(drawing::TileMode mode) {
    switch (mode) {
    case drawing::TileMode::Repeat:
        return CAIRO_EXTEND_REPEAT;
    case drawing::TileMode::Mirror:
        return CAIRO_EXTEND_REFLECT;
    case drawing::TileMode::Decal:
        return CAIRO_EXTEND_NONE;
    case drawing::TileMode::Clamp:
        break;
    }
    return CAIRO_EXTEND_PAD;
}

// One patch of the sweep: the ring between radii r0 and r1, from angle a0 to a1.
void addSector(cairo_pattern_t* mesh, double cx, double cy, double r0, double r1, double a0, double a1,
               uint32_t c0, uint32_t c1) {
    const double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4.0);
    const double cos0 = std::cos(a0), sin0 = std::sin(a0), cos1 = std::cos(a1), sin1 = std::sin(a1);
    cairo_mesh_pattern_begin_patch(mesh);
    cairo_mesh_pattern_move_to(mesh, cx + r0 * cos0, cy + r0 * sin0);
    cairo_mesh_pattern_line_to(mesh, cx + r1 * cos0, cy + r1 * sin0);
    cairo_mesh_pattern_curve_to(mesh, cx + r1 * (cos0 - k * sin0), cy + r1 * (sin0 + k * cos0),
                                cx + r1 * (cos1 + k * sin1), cy + r1 * (sin1 - k * cos1), cx + r1 * cos1,
                                cy + r1 * sin1);
    if (r0 > 0.0) {
        cairo_mesh_pattern_line_to(mesh, cx + r0 * cos1, cy + r0 * sin1);
        cairo_mesh_pattern_curve_to(mesh, cx + r0 * (cos1 + k * sin1), cy + r0 * (sin1 - k * cos1),
                                    cx + r0 * (cos0 - k * sin0), cy + r0 * (sin0 + k * cos0), cx + r0 * cos0,
                                    cy + r0 * sin0);
    } else {
        cairo_mesh_pattern_line_to(mesh, cx, cy);
    }
    ColorOrder::setMeshCornerColor(mesh, 0, c0);
    ColorOrder::setMeshCornerColor(mesh, 1, c0);
    ColorOrder::setMeshCornerColor(mesh, 2, c1);
    ColorOrder::setMeshCornerColor(mesh, 3, c1);
    cairo_mesh_pattern_end_patch(mesh);
}

cairo_pattern_t* makeSweep(double cx, double cy, const std::vector<Stop>& stops) {
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    constexpr double kTurn = 2.0 * std::numbers::pi;
    for (size_t i = 1; i < stops.size(); ++i) {
        const double a0 = stops[i - 1].offset * kTurn, a1 = stops[i].offset * kTurn;
        if (!(a1 > a0))
            continue;
        const int pieces = std::max(1, static_cast<int>(std::ceil((a1 - a0) / kMaxSectorRadians)));
        for (int k = 0; k < pieces; ++k) {
            const double t0 = static_cast<double>(k) / pieces, t1 = static_cast<double>(k + 1) / pieces;
            // Rings growing outwards keep each patch small near the centre, where Cairo's
            // subdivision of one huge patch would smear the colours across the seam.
            double r0 = 0.0;
            for (double r1 : kSweepRings) {
                addSector(mesh, cx, cy, r0, r1, a0 + (a1 - a0) * t0, a0 + (a1 - a0) * t1,
                          mixUnpremultiplied(stops[i - 1].argb, stops[i].argb, t0),
                          mixUnpremultiplied(stops[i - 1].argb, stops[i].argb, t1));
                r0 = r1;
            }
        }
    }
    return mesh;
}

} // namespace

std::shared_ptr<const Gradient> Gradient::make(const GradientDescription& d) {
    if (d.colors.empty())
        return nullptr;
    for (double v : {d.x0, d.y0, d.x1, d.y1, d.r0, d.r1})
        if (!std::isfinite(v))
            return nullptr;
    std::shared_ptr<Gradient> g(new Gradient());
    g->opaque_ = std::all_of(d.colors.begin(), d.colors.end(), [](uint32_t c) { return (c >> 24) == 0xffu; });
    if (d.colors.size() == 1) {
        g->solid_ = d.colors.front();
        return g;
    }
    const std::vector<Stop> stops = normalisedStops(d);
    cairo_pattern_t* p = nullptr;
    switch (d.kind) {
    case GradientDescription::Kind::Linear:
        p = cairo_pattern_create_linear(d.x0, d.y0, d.x1, d.y1);
        break;
    case GradientDescription::Kind::Radial:
        if (d.r0 < 0.0)
            return nullptr;
        if (d.r0 == 0.0) {
            // A radius of 0 leaves only what lies outside it: the last colour, as the original.
            g->solid_ = d.tileMode == drawing::TileMode::Decal ? 0u : d.colors.back();
            g->opaque_ = (g->solid_ >> 24) == 0xffu;
            return g;
        }
        p = cairo_pattern_create_radial(d.x0, d.y0, 0.0, d.x0, d.y0, d.r0);
        break;
    case GradientDescription::Kind::TwoPointConical:
        if (d.r0 < 0.0 || d.r1 < 0.0)
            return nullptr;
        p = cairo_pattern_create_radial(d.x0, d.y0, d.r0, d.x1, d.y1, d.r1);
        break;
    case GradientDescription::Kind::Sweep:
        g->pattern_ = makeSweep(d.x0, d.y0, stops);
        g->mesh_ = true;
        g->opaque_ = false; // outside the mesh nothing is painted
        return g;
    }
    for (const Stop& s : stops)
        ColorOrder::addStop(p, s.offset, s.argb);
    cairo_pattern_set_extend(p, extendFor(d.tileMode));
    if (d.tileMode == drawing::TileMode::Decal)
        g->opaque_ = false;
    g->pattern_ = p;
    return g;
}

Gradient::~Gradient() {
    if (pattern_)
        cairo_pattern_destroy(pattern_);
}

} // namespace Toolkit::graphics
