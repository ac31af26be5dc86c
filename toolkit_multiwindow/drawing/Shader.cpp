#include "toolkit_multiwindow/drawing/Shader.h"

#include <cmath>
#include <initializer_list>

namespace Toolkit {

namespace {

using drawing::TileMode;

// Below this a length, radius or angle span counts as zero, as in the original library.
constexpr float kDegenerateThreshold = 1.0f / (1 << 15);

bool allFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

bool validTileMode(int32_t tileMode) {
    return drawing::isInRange(tileMode, TileMode::Clamp, TileMode::Decal);
}

// NaN pins to the lower bound, so a bad position can never break the ordering.
float pin(float v, float lo, float hi) {
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// First position forced to 0 (a stop is added in front when the first was not at 0), last to 1
// (likewise at the end), every position pinned between its predecessor and 1.
void normaliseStops(const std::vector<uint32_t>& colors, const std::vector<float>& positions, Gradient& g) {
    const size_t n = colors.size();
    const bool extraFirst = positions[0] != 0.0f;
    const bool extraLast = positions[n - 1] != 1.0f;
    g.colors.reserve(n + 2);
    g.positions.reserve(n + 2);
    if (extraFirst) {
        g.colors.push_back(colors[0]);
        g.positions.push_back(0.0f);
    }
    float prev = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const float p = (i == 0 && !extraFirst) ? 0.0f : pin(positions[i], prev, 1.0f);
        g.colors.push_back(colors[i]);
        g.positions.push_back(p);
        prev = p;
    }
    if (extraLast) {
        g.colors.push_back(colors[n - 1]);
        g.positions.push_back(1.0f);
    }
}

std::shared_ptr<const Gradient> solid(uint32_t argb) {
    auto g = std::make_shared<Gradient>();
    g->kind = Gradient::Kind::Solid;
    g->colors.push_back(argb);
    g->positions.push_back(0.0f);
    return g;
}

// The colour a repeated or mirrored gradient of no extent averages to: the integral of the
// piecewise linear stops over [0, 1], per unpremultiplied channel.
uint32_t averageColor(const Gradient& stops) {
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    for (size_t i = 0; i + 1 < stops.colors.size(); ++i) {
        const double w = double(stops.positions[i + 1]) - double(stops.positions[i]);
        for (int c = 0; c < 4; ++c) {
            const int shift = 8 * c;
            const double a = double((stops.colors[i] >> shift) & 0xFFu);
            const double b = double((stops.colors[i + 1] >> shift) & 0xFFu);
            sum[c] += 0.5 * w * (a + b);
        }
    }
    uint32_t argb = 0;
    for (int c = 0; c < 4; ++c)
        argb |= uint32_t(std::lround(std::fmin(255.0, std::fmax(0.0, sum[c])))) << (8 * c);
    return argb;
}

std::shared_ptr<const Gradient> degenerate(const Gradient& stops, TileMode mode) {
    switch (mode) {
    case TileMode::Decal: {
        auto g = std::make_shared<Gradient>();
        g->kind = Gradient::Kind::Empty;
        return g;
    }
    case TileMode::Repeat:
    case TileMode::Mirror:
        return solid(averageColor(stops));
    case TileMode::Clamp:
        break;
    }
    return solid(stops.colors.back());
}

} // namespace

void Shader::addColor(float position, uint32_t argb) {
    stopPositions.push_back(position);
    stopColors.push_back(argb);
}

void Shader::reset() {
    stopColors.clear();
    stopPositions.clear();
}

std::shared_ptr<Gradient> Shader::startBuild(TileMode mode) {
    if (stopColors.size() == 1) {
        built = solid(stopColors[0]);
        return nullptr;
    }
    auto g = std::make_shared<Gradient>();
    normaliseStops(stopColors, stopPositions, *g);
    g->tileMode = mode;
    return g;
}

void Shader::createLinear(float x0, float y0, float x1, float y1, int32_t tileMode) {
    built.reset();
    if (stopColors.empty() || !validTileMode(tileMode) || !allFinite({x0, y0, x1, y1}))
        return;
    auto g = startBuild(static_cast<TileMode>(tileMode));
    if (!g)
        return;
    if (std::hypot(x1 - x0, y1 - y0) <= kDegenerateThreshold) {
        built = degenerate(*g, g->tileMode);
        return;
    }
    g->kind = Gradient::Kind::Linear;
    g->x0 = x0;
    g->y0 = y0;
    g->x1 = x1;
    g->y1 = y1;
    built = std::move(g);
}

void Shader::createRadial(float cx, float cy, float r, int32_t tileMode) {
    built.reset();
    if (stopColors.empty() || !validTileMode(tileMode) || !allFinite({cx, cy, r}) || r < 0.0f)
        return;
    auto g = startBuild(static_cast<TileMode>(tileMode));
    if (!g)
        return;
    if (r <= kDegenerateThreshold) {
        built = degenerate(*g, g->tileMode);
        return;
    }
    g->kind = Gradient::Kind::Radial;
    g->x0 = cx;
    g->y0 = cy;
    g->r0 = r;
    built = std::move(g);
}

void Shader::createTwoPointConical(float x0, float y0, float r0, float x1, float y1, float r1,
                                   int32_t tileMode) {
    built.reset();
    if (stopColors.empty() || !validTileMode(tileMode) || !allFinite({x0, y0, r0, x1, y1, r1}) || r0 < 0.0f ||
        r1 < 0.0f)
        return;
    auto g = startBuild(static_cast<TileMode>(tileMode));
    if (!g)
        return;
    if (std::hypot(x1 - x0, y1 - y0) <= kDegenerateThreshold) {
        if (std::fabs(r1 - r0) <= kDegenerateThreshold) {
            if (g->tileMode == TileMode::Clamp && r1 > kDegenerateThreshold) {
                // An infinitely thin ring: the first colour inside, the last one outside.
                auto ring = std::make_shared<Gradient>();
                ring->kind = Gradient::Kind::Radial;
                ring->x0 = x1;
                ring->y0 = y1;
                ring->r0 = r1;
                ring->colors = {g->colors.front(), g->colors.front(), g->colors.back()};
                ring->positions = {0.0f, 1.0f, 1.0f};
                built = std::move(ring);
            } else {
                built = degenerate(*g, g->tileMode);
            }
            return;
        }
        if (r0 <= kDegenerateThreshold) {
            // Same centre growing from a point: a plain radial gradient.
            g->kind = Gradient::Kind::Radial;
            g->x0 = x0;
            g->y0 = y0;
            g->r0 = r1;
            built = std::move(g);
            return;
        }
    }
    g->kind = Gradient::Kind::TwoPointConical;
    g->x0 = x0;
    g->y0 = y0;
    g->r0 = r0;
    g->x1 = x1;
    g->y1 = y1;
    g->r1 = r1;
    built = std::move(g);
}

void Shader::createSweep(float cx, float cy) {
    built.reset();
    if (stopColors.empty() || !allFinite({cx, cy}))
        return;
    auto g = startBuild(TileMode::Clamp);
    if (!g)
        return;
    g->kind = Gradient::Kind::Sweep;
    g->x0 = cx;
    g->y0 = cy;
    g->startAngle = 0.0f;
    g->endAngle = 360.0f;
    built = std::move(g);
}

} // namespace Toolkit
