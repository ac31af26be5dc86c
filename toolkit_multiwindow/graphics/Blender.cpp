#include "toolkit_multiwindow/graphics/Blender.h"

#include <algorithm>
#include <cmath>

namespace Toolkit::graphics {

namespace {

using drawing::BlendMode;

float lum(const float c[3]) {
    return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
}

void clipColor(float c[3]) {
    const float l = lum(c);
    const float n = std::min({c[0], c[1], c[2]});
    const float x = std::max({c[0], c[1], c[2]});
    for (int i = 0; i < 3; ++i) {
        if (n < 0.0f && l - n > 0.0f)
            c[i] = l + (c[i] - l) * l / (l - n);
        if (x > 1.0f && x - l > 0.0f)
            c[i] = l + (c[i] - l) * (1.0f - l) / (x - l);
    }
}

void setLum(float c[3], float l) {
    const float d = l - lum(c);
    for (int i = 0; i < 3; ++i)
        c[i] += d;
    clipColor(c);
}

float sat(const float c[3]) {
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

void setSat(float c[3], float s) {
    int maxI = 0, minI = 0;
    for (int i = 1; i < 3; ++i) {
        if (c[i] > c[maxI])
            maxI = i;
        if (c[i] < c[minI])
            minI = i;
    }
    if (maxI == minI) {
        c[0] = c[1] = c[2] = 0.0f;
        return;
    }
    const int midI = 3 - maxI - minI;
    const float range = c[maxI] - c[minI];
    c[midI] = (c[midI] - c[minI]) * s / range;
    c[maxI] = s;
    c[minI] = 0.0f;
}

float separable(BlendMode mode, float cs, float cd) {
    switch (mode) {
    case BlendMode::Multiply:
        return cs * cd;
    case BlendMode::Screen:
        return cs + cd - cs * cd;
    case BlendMode::Overlay:
        return cd <= 0.5f ? 2.0f * cs * cd : 1.0f - 2.0f * (1.0f - cs) * (1.0f - cd);
    case BlendMode::HardLight:
        return cs <= 0.5f ? 2.0f * cs * cd : 1.0f - 2.0f * (1.0f - cs) * (1.0f - cd);
    case BlendMode::Darken:
        return std::min(cs, cd);
    case BlendMode::Lighten:
        return std::max(cs, cd);
    case BlendMode::ColorDodge:
        if (cd <= 0.0f)
            return 0.0f;
        return cs >= 1.0f ? 1.0f : std::min(1.0f, cd / (1.0f - cs));
    case BlendMode::ColorBurn:
        if (cd >= 1.0f)
            return 1.0f;
        return cs <= 0.0f ? 0.0f : 1.0f - std::min(1.0f, (1.0f - cd) / cs);
    case BlendMode::SoftLight: {
        if (cs <= 0.5f)
            return cd - (1.0f - 2.0f * cs) * cd * (1.0f - cd);
        const float d = cd <= 0.25f ? ((16.0f * cd - 12.0f) * cd + 4.0f) * cd : std::sqrt(cd);
        return cd + (2.0f * cs - 1.0f) * (d - cd);
    }
    case BlendMode::Difference:
        return std::fabs(cs - cd);
    case BlendMode::Exclusion:
        return cs + cd - 2.0f * cs * cd;
    default:
        return cs;
    }
}

} // namespace

void Blender::blend(BlendMode mode, const float s[4], const float d[4], float o[4]) noexcept {
    const float sa = s[3], da = d[3];
    switch (mode) {
    case BlendMode::Clear:
        o[0] = o[1] = o[2] = o[3] = 0.0f;
        return;
    case BlendMode::Src:
        std::copy(s, s + 4, o);
        return;
    case BlendMode::Dst:
        std::copy(d, d + 4, o);
        return;
    case BlendMode::SrcOver:
        for (int i = 0; i < 4; ++i)
            o[i] = s[i] + d[i] * (1.0f - sa);
        return;
    case BlendMode::DstOver:
        for (int i = 0; i < 4; ++i)
            o[i] = d[i] + s[i] * (1.0f - da);
        return;
    case BlendMode::SrcIn:
        for (int i = 0; i < 4; ++i)
            o[i] = s[i] * da;
        return;
    case BlendMode::DstIn:
        for (int i = 0; i < 4; ++i)
            o[i] = d[i] * sa;
        return;
    case BlendMode::SrcOut:
        for (int i = 0; i < 4; ++i)
            o[i] = s[i] * (1.0f - da);
        return;
    case BlendMode::DstOut:
        for (int i = 0; i < 4; ++i)
            o[i] = d[i] * (1.0f - sa);
        return;
    case BlendMode::SrcATop:
        for (int i = 0; i < 4; ++i)
            o[i] = s[i] * da + d[i] * (1.0f - sa);
        return;
    case BlendMode::DstATop:
        for (int i = 0; i < 4; ++i)
            o[i] = d[i] * sa + s[i] * (1.0f - da);
        return;
    case BlendMode::Xor:
        for (int i = 0; i < 4; ++i)
            o[i] = s[i] * (1.0f - da) + d[i] * (1.0f - sa);
        return;
    case BlendMode::Plus:
        for (int i = 0; i < 4; ++i)
            o[i] = std::min(s[i] + d[i], 1.0f);
        return;
    case BlendMode::Modulate:
        for (int i = 0; i < 4; ++i)
            o[i] = s[i] * d[i];
        return;
    default:
        break;
    }
    // The W3C compositing formula over unpremultiplied colours.
    float cs[3], cd[3], b[3];
    for (int i = 0; i < 3; ++i) {
        cs[i] = sa > 0.0f ? std::clamp(s[i] / sa, 0.0f, 1.0f) : 0.0f;
        cd[i] = da > 0.0f ? std::clamp(d[i] / da, 0.0f, 1.0f) : 0.0f;
    }
    switch (mode) {
    case BlendMode::Hue:
        std::copy(cs, cs + 3, b);
        setSat(b, sat(cd));
        setLum(b, lum(cd));
        break;
    case BlendMode::Saturation:
        std::copy(cd, cd + 3, b);
        setSat(b, sat(cs));
        setLum(b, lum(cd));
        break;
    case BlendMode::Color:
        std::copy(cs, cs + 3, b);
        setLum(b, lum(cd));
        break;
    case BlendMode::Luminosity:
        std::copy(cd, cd + 3, b);
        setLum(b, lum(cs));
        break;
    default:
        for (int i = 0; i < 3; ++i)
            b[i] = separable(mode, cs[i], cd[i]);
        break;
    }
    for (int i = 0; i < 3; ++i)
        o[i] = s[i] * (1.0f - da) + d[i] * (1.0f - sa) + sa * da * b[i];
    o[3] = sa + da - sa * da;
}

namespace {

uint8_t toByte(float v) {
    if (!(v > 0.0f)) // NaN as well
        return 0;
    if (v >= 1.0f)
        return 255;
    // Adding one half and truncating rounds as lround does for these values.
    return static_cast<uint8_t>(static_cast<int>(v * 255.0f + 0.5f));
}

// Source-over, by far the most common mode through layers (shadows, blurs, mask clips), without
// the general dispatch: dst * (1 - a * c) + src * c is the coverage lerp of src + dst * (1 - a).
void sourceOverRow(uint8_t* dst, const float* src, int srcStep, const uint8_t* coverage, float coverageScale,
                   int count) noexcept {
    constexpr float kToFloat = 1.0f / 255.0f;
    for (int x = 0; x < count; ++x, dst += 4, src += srcStep) {
        const float c = (coverage ? coverage[x] * kToFloat : 1.0f) * coverageScale;
        if (c <= 0.0f || src[3] <= 0.0f)
            continue; // transparent source: the pixel stays as it is
        const float keep = 1.0f - src[3] * c;
        float out[4];
        for (int i = 0; i < 4; ++i)
            out[i] = std::clamp(dst[i] * kToFloat * keep + src[i] * c, 0.0f, 1.0f);
        dst[3] = toByte(out[3]);
        dst[0] = std::min(toByte(out[0]), dst[3]);
        dst[1] = std::min(toByte(out[1]), dst[3]);
        dst[2] = std::min(toByte(out[2]), dst[3]);
    }
}

} // namespace

void Blender::blendRow(BlendMode mode, uint8_t* dst, const float* src, int srcStep, const uint8_t* coverage,
                       float coverageScale, int count) noexcept {
    if (mode == BlendMode::SrcOver) {
        sourceOverRow(dst, src, srcStep, coverage, coverageScale, count);
        return;
    }
    constexpr float kToFloat = 1.0f / 255.0f;
    for (int x = 0; x < count; ++x, dst += 4, src += srcStep) {
        const float c = (coverage ? coverage[x] * kToFloat : 1.0f) * coverageScale;
        if (c <= 0.0f)
            continue;
        const float d[4] = {dst[0] * kToFloat, dst[1] * kToFloat, dst[2] * kToFloat, dst[3] * kToFloat};
        float r[4];
        blend(mode, src, d, r);
        for (int i = 0; i < 4; ++i) {
            dst[i] = toByte(std::clamp(d[i] + (r[i] - d[i]) * c, 0.0f, 1.0f));
        }
        // Keep the premultiplied invariant after rounding.
        dst[0] = std::min(dst[0], dst[3]);
        dst[1] = std::min(dst[1], dst[3]);
        dst[2] = std::min(dst[2], dst[3]);
    }
}

} // namespace Toolkit::graphics
