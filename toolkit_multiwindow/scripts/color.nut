// Colours as 32-bit ARGB integers (alpha in the top byte).

function colorChannel(color, shift) {
    return (color >> shift) & 0xFF;
}

function makeArgb(a, r, g, b) {
    return (clamp(a, 0, 255) << 24) | (clamp(r, 0, 255) << 16) | (clamp(g, 0, 255) << 8) | clamp(b, 0, 255);
}

// h in degrees (any), s and v from 0 to 1; opaque.
function colorFromHSV(h, s, v) {
    h = fmod(h.tofloat(), 360.0) / 60.0;
    s = clamp01(s);
    v = clamp01(v);
    var sector = ::floor(h).tointeger();
    var f = h - sector;
    var p = v * (1 - s);
    var q = v * (1 - s * f);
    var t = v * (1 - s * (1 - f));
    var rgb = [[v, t, p], [q, v, p], [p, v, t], [p, q, v], [t, p, v], [v, p, q]][sector % 6];
    return makeArgb(255, (rgb[0] * 255 + 0.5).tointeger(), (rgb[1] * 255 + 0.5).tointeger(),
                    (rgb[2] * 255 + 0.5).tointeger());
}

// One 8-bit component raised to gamma.
function colorGammaComponent(component, gamma) {
    return (::pow(clamp(component, 0, 255) / 255.0, gamma) * 255.0 + 0.5).tointeger();
}

// f applied to each of R, G and B; alpha kept.
function colorProc(color, f) {
    return makeArgb(colorChannel(color, 24), f(colorChannel(color, 16)), f(colorChannel(color, 8)),
                    f(colorChannel(color, 0)));
}

function colorGamma(color, gamma) {
    return colorProc(color, function(c) : (gamma) {
        return colorGammaComponent(c, gamma);
    });
}

// The colour with R, G and B scaled by factor.
function brightness(color, factor) {
    return colorProc(color, function(c) : (factor) {
        return (c * factor + 0.5).tointeger();
    });
}

// The colour with alpha from 0 to 1 (a multiple of its own).
function colorAlpha(color, opacity) {
    var a = (colorChannel(color, 24) * clamp01(opacity) + 0.5).tointeger();
    return (a << 24) | (color & 0xFFFFFF);
}

class Rgb {
    r = 0;
    g = 0;
    b = 0;
    constructor(red, green, blue) {
        r = red;
        g = green;
        b = blue;
    }
    function toColor() {
        return makeArgb(255, r, g, b);
    }
}

class Argb extends Rgb {
    a = 255;
    constructor(alpha, red, green, blue) {
        Rgb.constructor.call(this, red, green, blue);
        a = alpha;
    }
    function toColor() {
        return makeArgb(a, r, g, b);
    }
}

class Hsv {
    h = 0.0;
    s = 0.0;
    v = 0.0;
    constructor(hue, saturation, value) {
        h = hue;
        s = saturation;
        v = value;
    }
    function toColor() {
        return colorFromHSV(h, s, v);
    }
}
