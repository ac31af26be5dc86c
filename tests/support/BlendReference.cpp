#include "BlendReference.h"

#include <algorithm>
#include <cmath>

namespace halvo::test {

namespace {

struct Rgb {
    double c[3];
};

double lum(const Rgb& x) {
    return 0.3 * x.c[0] + 0.59 * x.c[1] + 0.11 * x.c[2];
}

Rgb clipColor(Rgb x) {
    const double l = lum(x);
    const double n = std::min({x.c[0], x.c[1], x.c[2]});
    const double m = std::max({x.c[0], x.c[1], x.c[2]});
    for (double& v : x.c) {
        if (n < 0.0)
            v = l + (v - l) * l / (l - n);
        if (m > 1.0)
            v = l + (v - l) * (1.0 - l) / (m - l);
    }
    return x;
}

Rgb setLum(Rgb x, double l) {
    const double d = l - lum(x);
    for (double& v : x.c)
        v += d;
    return clipColor(x);
}

double sat(const Rgb& x) {
    return std::max({x.c[0], x.c[1], x.c[2]}) - std::min({x.c[0], x.c[1], x.c[2]});
}

Rgb setSat(Rgb x, double s) {
    int hi = 0, lo = 0;
    for (int i = 1; i < 3; ++i) {
        if (x.c[i] > x.c[hi])
            hi = i;
        if (x.c[i] < x.c[lo])
            lo = i;
    }
    if (hi == lo)
        return {{0.0, 0.0, 0.0}};
    const int mid = 3 - hi - lo;
    Rgb out{};
    out.c[mid] = (x.c[mid] - x.c[lo]) * s / (x.c[hi] - x.c[lo]);
    out.c[hi] = s;
    out.c[lo] = 0.0;
    return out;
}

double separable(int mode, double cs, double cd) {
    switch (mode) {
    case 14:
        return cs + cd - cs * cd; // screen
    case 15:
        return cd <= 0.5 ? 2 * cs * cd : 1 - 2 * (1 - cs) * (1 - cd); // overlay
    case 16:
        return std::min(cs, cd); // darken
    case 17:
        return std::max(cs, cd); // lighten
    case 18:
        return cd == 0 ? 0 : (cs >= 1 ? 1 : std::min(1.0, cd / (1 - cs))); // colour dodge
    case 19:
        return cd == 1 ? 1 : (cs <= 0 ? 0 : 1 - std::min(1.0, (1 - cd) / cs)); // colour burn
    case 20:
        return cs <= 0.5 ? 2 * cs * cd : 1 - 2 * (1 - cs) * (1 - cd); // hard light
    case 21: {                                                        // soft light
        if (cs <= 0.5)
            return cd - (1 - 2 * cs) * cd * (1 - cd);
        const double d = cd <= 0.25 ? ((16 * cd - 12) * cd + 4) * cd : std::sqrt(cd);
        return cd + (2 * cs - 1) * (d - cd);
    }
    case 22:
        return std::fabs(cs - cd); // difference
    case 23:
        return cs + cd - 2 * cs * cd; // exclusion
    case 24:
        return cs * cd; // multiply
    default:
        return cs;
    }
}

Rgba each(const Rgba& s, const Rgba& d, double (*f)(double, double, double, double)) {
    return {f(s.r, d.r, s.a, d.a), f(s.g, d.g, s.a, d.a), f(s.b, d.b, s.a, d.a), f(s.a, d.a, s.a, d.a)};
}

} // namespace

Rgba BlendReference::blend(int mode, const Rgba& s, const Rgba& d) {
    switch (mode) {
    case 0:
        return {};
    case 1:
        return s;
    case 2:
        return d;
    case 3:
        return each(s, d, [](double x, double y, double sa, double) { return x + y * (1 - sa); });
    case 4:
        return each(s, d, [](double x, double y, double, double da) { return y + x * (1 - da); });
    case 5:
        return each(s, d, [](double x, double, double, double da) { return x * da; });
    case 6:
        return each(s, d, [](double, double y, double sa, double) { return y * sa; });
    case 7:
        return each(s, d, [](double x, double, double, double da) { return x * (1 - da); });
    case 8:
        return each(s, d, [](double, double y, double sa, double) { return y * (1 - sa); });
    case 9:
        return each(s, d, [](double x, double y, double sa, double da) { return x * da + y * (1 - sa); });
    case 10:
        return each(s, d, [](double x, double y, double sa, double da) { return y * sa + x * (1 - da); });
    case 11:
        return each(s, d,
                    [](double x, double y, double sa, double da) { return x * (1 - da) + y * (1 - sa); });
    case 12:
        return each(s, d, [](double x, double y, double, double) { return std::min(1.0, x + y); });
    case 13:
        return each(s, d, [](double x, double y, double, double) { return x * y; });
    default:
        break;
    }
    const Rgb cs{{s.a > 0 ? s.r / s.a : 0, s.a > 0 ? s.g / s.a : 0, s.a > 0 ? s.b / s.a : 0}};
    const Rgb cd{{d.a > 0 ? d.r / d.a : 0, d.a > 0 ? d.g / d.a : 0, d.a > 0 ? d.b / d.a : 0}};
    Rgb b{};
    switch (mode) {
    case 25:
        b = setLum(setSat(cs, sat(cd)), lum(cd));
        break;
    case 26:
        b = setLum(setSat(cd, sat(cs)), lum(cd));
        break;
    case 27:
        b = setLum(cs, lum(cd));
        break;
    case 28:
        b = setLum(cd, lum(cs));
        break;
    default:
        for (int i = 0; i < 3; ++i)
            b.c[i] = separable(mode, cs.c[i], cd.c[i]);
        break;
    }
    const double sc[3] = {s.r, s.g, s.b}, dc[3] = {d.r, d.g, d.b};
    double o[3];
    for (int i = 0; i < 3; ++i)
        o[i] = (1 - d.a) * sc[i] + (1 - s.a) * dc[i] + s.a * d.a * b.c[i];
    return {o[0], o[1], o[2], s.a + d.a - s.a * d.a};
}

Rgba BlendReference::blendWithCoverage(int mode, const Rgba& src, const Rgba& dst, double coverage) {
    const Rgba r = blend(mode, src, dst);
    return {dst.r + (r.r - dst.r) * coverage, dst.g + (r.g - dst.g) * coverage,
            dst.b + (r.b - dst.b) * coverage, dst.a + (r.a - dst.a) * coverage};
}

const char* BlendReference::name(int mode) {
    static const char* const kNames[] = {
        "Clear",    "Src",     "Dst",        "SrcOver",   "DstOver",   "SrcIn",     "DstIn",      "SrcOut",
        "DstOut",   "SrcATop", "DstATop",    "Xor",       "Plus",      "Modulate",  "Screen",     "Overlay",
        "Darken",   "Lighten", "ColorDodge", "ColorBurn", "HardLight", "SoftLight", "Difference", "Exclusion",
        "Multiply", "Hue",     "Saturation", "Color",     "Luminosity"};
    return mode >= 0 && mode <= 28 ? kNames[mode] : "Unknown";
}

} // namespace halvo::test
