#include "toolkit_multiwindow/svg/SvgParser.h"

#include "toolkit_multiwindow/graphics/EditorSurface.h"
#include "toolkit_multiwindow/svg/ColorParser.h"
#include "toolkit_multiwindow/svg/CssStyleSheet.h"
#include "toolkit_multiwindow/svg/Length.h"
#include "toolkit_multiwindow/svg/PathBuilder.h"
#include "toolkit_multiwindow/svg/PathDataParser.h"
#include "toolkit_multiwindow/svg/SvgScanner.h"
#include "toolkit_multiwindow/svg/Transform.h"
#include "toolkit_multiwindow/svg/XmlTokenizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Toolkit::svg {

namespace {

using Attributes = std::vector<XmlTokenizer::Attribute>;

// Handle length of a quarter circle drawn as one cubic.
constexpr float kKappa = 0.5522847493f;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr std::size_t kMaxDashes = 8;
constexpr std::size_t kMaxClassesPerElement = 32;

const std::string* findAttribute(const Attributes& attributes, std::string_view name) {
    for (const auto& a : attributes)
        if (a.name == name)
            return &a.value;
    return nullptr;
}

std::string_view localName(std::string_view name) {
    if (name.starts_with("svg:"))
        name.remove_prefix(4);
    return name;
}

uint32_t withAlpha(uint32_t abgr, float opacity) {
    const float a = float(abgr >> 24) / 255.0f * std::clamp(opacity, 0.0f, 1.0f);
    return (abgr & 0x00FFFFFFu) | (uint32_t(a * 255.0f) << 24);
}

struct PaintSpec {
    enum class Kind { None, Color, CurrentColor, Url };
    Kind kind = Kind::None;
    uint32_t color = kOpaqueBlack;
    std::string url;
    std::optional<PaintSpec::Kind> fallbackKind; // what a missing url falls back to
};

struct Style {
    Transform xform;
    PaintSpec fill{PaintSpec::Kind::Color, kOpaqueBlack, {}, {}};
    PaintSpec stroke;
    float fillOpacity = 1.0f;
    float strokeOpacity = 1.0f;
    float opacity = 1.0f; // accumulated down the tree
    uint32_t color = kOpaqueBlack;
    float strokeWidth = 1.0f;
    float dashOffset = 0.0f;
    std::vector<float> dashes;
    int32_t join = NSVG_JOIN_MITER;
    int32_t cap = NSVG_CAP_BUTT;
    float miterLimit = 4.0f;
    int32_t fillRule = NSVG_FILLRULE_NONZERO;
    float fontSize = 16.0f;
    bool displayed = true;
    bool visibilityVisible = true;
    // Not inherited: reset for every element.
    uint32_t stopColor = kOpaqueBlack;
    float stopOpacity = 1.0f;
};

struct GradientDef {
    bool linear = true;
    std::string href;
    std::map<std::string, std::string, std::less<>> attributes;
    std::vector<NSVGgradientStop> stops; // colour without opacity folded in; alpha from the stop
};

enum class Axis { X, Y, Other };

struct PendingGradient {
    std::size_t shape;
    bool fill;
    std::string id;
    std::optional<PaintSpec::Kind> fallbackKind;
    uint32_t fallbackColor;
    Transform xform;
    std::array<float, 4> localBounds;
    float opacity;
};

std::optional<float> parseOpacity(std::string_view value) {
    float v = 0.0f;
    std::string_view suffix;
    if (!SvgScanner::numberWithSuffix(value, v, suffix))
        return std::nullopt;
    if (suffix == "%")
        v /= 100.0f;
    else if (!suffix.empty())
        return std::nullopt;
    return std::clamp(v, 0.0f, 1.0f);
}

std::optional<PaintSpec> parsePaint(std::string_view value) {
    value = SvgScanner::trim(value);
    PaintSpec p;
    if (value == "none") {
        p.kind = PaintSpec::Kind::None;
        return p;
    }
    if (value == "currentColor") {
        p.kind = PaintSpec::Kind::CurrentColor;
        return p;
    }
    if (value.starts_with("url(")) {
        const size_t close = value.find(')');
        if (close == std::string_view::npos)
            return std::nullopt;
        std::string_view ref = SvgScanner::trim(value.substr(4, close - 4));
        if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'') && ref.back() == ref.front())
            ref = ref.substr(1, ref.size() - 2);
        if (!ref.starts_with("#"))
            return std::nullopt;
        p.kind = PaintSpec::Kind::Url;
        p.url = std::string(ref.substr(1));
        const std::string_view fallback = SvgScanner::trim(value.substr(close + 1));
        if (auto fb = fallback.empty() ? std::nullopt : parsePaint(fallback);
            fb && fb->kind != PaintSpec::Kind::Url) {
            p.fallbackKind = fb->kind;
            p.color = fb->color;
        }
        return p;
    }
    if (auto c = ColorParser::parse(value)) {
        p.kind = PaintSpec::Kind::Color;
        p.color = *c;
        return p;
    }
    return std::nullopt;
}

class Reader : public XmlTokenizer::Handler {
  public:
    Reader(const CssStyleSheet& sheet, float dpi, float unitScale)
        : sheet(sheet), dpi(dpi), unitScale(unitScale), builderBudget(SvgParser::kMaxPoints) {
        Style root;
        styles.push_back(root);
    }

    std::unique_ptr<NSVGimage> finish();

    void startElement(std::string_view rawName, const Attributes& attributes) override;
    void endElement(std::string_view rawName) override;
    void text(std::string_view) override {}
    bool stopped() const override { return refused; }

  private:
    struct Frame {
        bool hidesShapes = false;
        bool gradient = false;
    };

    float viewReference(Axis axis) const {
        switch (axis) {
        case Axis::X:
            return viewWidth;
        case Axis::Y:
            return viewHeight;
        case Axis::Other:
            break;
        }
        return std::sqrt(viewWidth * viewWidth + viewHeight * viewHeight) / std::sqrt(2.0f);
    }

    std::optional<float> length(std::string_view text, Axis axis, float fontSize) const {
        const auto l = Length::parse(text);
        if (!l)
            return std::nullopt;
        const float px = l->toPixels(dpi, fontSize, viewReference(axis));
        if (!std::isfinite(px))
            return std::nullopt;
        return px;
    }

    float lengthAttribute(const Attributes& a, std::string_view name, Axis axis, float fallback) const {
        const std::string* v = findAttribute(a, name);
        if (!v)
            return fallback;
        return length(*v, axis, styles.back().fontSize).value_or(fallback);
    }

    void applyProperty(Style& s, std::string_view name, std::string_view value, float& ownOpacity,
                       bool& displayNone, const Style& parent);
    void applyStyles(Style& s, std::string_view tag, const Attributes& attributes, float& ownOpacity,
                     bool& displayNone, const Style& parent);
    void rootElement(Style& s, const Attributes& attributes);
    void gradientElement(bool linear, const Attributes& attributes);
    void stopElement(const Style& s, const Attributes& attributes);
    void shapeElement(std::string_view tag, const Attributes& attributes, const Style& s);
    void addShape(PathBuilder& builder, const Style& s, const std::string* id);
    void resolvePaint(NSVGpaint& paint, const PaintSpec& spec, float opacity, const Style& s, bool fill,
                      std::size_t shapeIndex, const std::array<float, 4>& localBounds);
    std::optional<NSVGgradient> buildGradient(const PendingGradient& pending) const;
    const std::string* gradientAttribute(const GradientDef& def, std::string_view name) const;
    const std::vector<NSVGgradientStop>* gradientStops(const GradientDef& def) const;
    bool gradientIsLinear(const PendingGradient& pending) const;

    const CssStyleSheet& sheet;
    float dpi;
    float unitScale;
    std::size_t builderBudget;
    std::size_t sheetBudget = SvgParser::kMaxSheetDeclarations;
    std::size_t segments = 0;
    std::size_t drawingWork = 0;
    // Past a work bound: the reader stops and the document is refused.
    bool refused = false;
    std::vector<Style> styles;
    std::vector<Frame> frames;
    int hiddenDepth = 0;
    std::optional<std::size_t> openGradient;

    bool rootSeen = false;
    float imageWidth = 0.0f; // 0 while unknown
    float imageHeight = 0.0f;
    float viewWidth = 100.0f;
    float viewHeight = 100.0f;

    NSVGimage image;
    std::vector<GradientDef> gradients;
    std::map<std::string, std::size_t, std::less<>> gradientIds;
    std::vector<PendingGradient> pending;
};

void Reader::applyProperty(Style& s, std::string_view name, std::string_view rawValue, float& ownOpacity,
                           bool& displayNone, const Style& parent) {
    const std::string_view value = SvgScanner::trim(rawValue);
    if (value == "inherit")
        return;
    if (name == "fill") {
        if (auto p = parsePaint(value))
            s.fill = *p;
    } else if (name == "stroke") {
        if (auto p = parsePaint(value))
            s.stroke = *p;
    } else if (name == "opacity") {
        if (auto o = parseOpacity(value))
            ownOpacity = *o;
    } else if (name == "fill-opacity") {
        if (auto o = parseOpacity(value))
            s.fillOpacity = *o;
    } else if (name == "stroke-opacity") {
        if (auto o = parseOpacity(value))
            s.strokeOpacity = *o;
    } else if (name == "stop-opacity") {
        if (auto o = parseOpacity(value))
            s.stopOpacity = *o;
    } else if (name == "stop-color") {
        if (value == "currentColor")
            s.stopColor = s.color;
        else if (auto c = ColorParser::parse(value))
            s.stopColor = *c;
    } else if (name == "color") {
        if (auto c = ColorParser::parse(value))
            s.color = *c;
    } else if (name == "stroke-width") {
        if (auto w = length(value, Axis::Other, s.fontSize); w && *w >= 0.0f)
            s.strokeWidth = *w;
    } else if (name == "stroke-dashoffset") {
        if (auto w = length(value, Axis::Other, s.fontSize))
            s.dashOffset = *w;
    } else if (name == "stroke-dasharray") {
        if (value == "none") {
            s.dashes.clear();
            return;
        }
        std::vector<float> dashes;
        SvgScanner sc(value);
        sc.skipSpaces();
        while (!sc.atEnd()) {
            const std::string_view rest = sc.rest();
            size_t end = 0;
            while (end < rest.size() && rest[end] != ',' && !SvgScanner::isSpace(rest[end]))
                ++end;
            const auto d = length(rest.substr(0, end), Axis::Other, s.fontSize);
            if (!d || *d < 0.0f)
                return; // an invalid list is ignored whole
            dashes.push_back(*d);
            for (size_t i = 0; i < end; ++i)
                sc.advance();
            sc.skipCommaSpaces();
        }
        if (dashes.size() % 2 == 1) // an odd list repeats to make it even
            dashes.insert(dashes.end(), dashes.begin(), dashes.end());
        float sum = 0.0f;
        for (float d : dashes)
            sum += d;
        if (dashes.size() > kMaxDashes)
            dashes.resize(kMaxDashes);
        if (sum <= 0.0f)
            dashes.clear();
        s.dashes = std::move(dashes);
    } else if (name == "stroke-linecap") {
        if (value == "butt")
            s.cap = NSVG_CAP_BUTT;
        else if (value == "round")
            s.cap = NSVG_CAP_ROUND;
        else if (value == "square")
            s.cap = NSVG_CAP_SQUARE;
    } else if (name == "stroke-linejoin") {
        if (value == "miter")
            s.join = NSVG_JOIN_MITER;
        else if (value == "round")
            s.join = NSVG_JOIN_ROUND;
        else if (value == "bevel")
            s.join = NSVG_JOIN_BEVEL;
    } else if (name == "stroke-miterlimit") {
        float v = 0.0f;
        std::string_view suffix;
        if (SvgScanner::numberWithSuffix(value, v, suffix) && suffix.empty() && v >= 1.0f)
            s.miterLimit = v;
    } else if (name == "fill-rule") {
        if (value == "nonzero")
            s.fillRule = NSVG_FILLRULE_NONZERO;
        else if (value == "evenodd")
            s.fillRule = NSVG_FILLRULE_EVENODD;
    } else if (name == "display") {
        displayNone = value == "none";
    } else if (name == "visibility") {
        if (value == "visible")
            s.visibilityVisible = true;
        else if (value == "hidden" || value == "collapse")
            s.visibilityVisible = false;
    } else if (name == "font-size") {
        if (auto l = Length::parse(value)) {
            const float px = l->toPixels(dpi, parent.fontSize, parent.fontSize);
            if (std::isfinite(px) && px >= 0.0f)
                s.fontSize = px;
        }
    }
}

void Reader::applyStyles(Style& s, std::string_view tag, const Attributes& attributes, float& ownOpacity,
                         bool& displayNone, const Style& parent) {
    // font-size first: other lengths on the element may be in em.
    if (const std::string* fs = findAttribute(attributes, "font-size"))
        applyProperty(s, "font-size", *fs, ownOpacity, displayNone, parent);
    for (const auto& a : attributes)
        applyProperty(s, a.name, a.value, ownOpacity, displayNone, parent);
    if (!sheet.empty() && sheetBudget > 0) {
        const std::string* id = findAttribute(attributes, "id");
        std::vector<std::string_view> classes;
        if (const std::string* cls = findAttribute(attributes, "class")) {
            SvgScanner sc(*cls);
            // Bounded: every class name multiplies the candidate rules.
            while (classes.size() < kMaxClassesPerElement) {
                sc.skipSpaces();
                if (sc.atEnd())
                    break;
                const std::string_view rest = sc.rest();
                size_t end = 0;
                while (end < rest.size() && !SvgScanner::isSpace(rest[end]))
                    ++end;
                classes.push_back(rest.substr(0, end));
                for (size_t i = 0; i < end; ++i)
                    sc.advance();
            }
        }
        const auto declarations = sheet.match(tag, id ? std::string_view(*id) : std::string_view(), classes);
        const std::size_t count = std::min(declarations.size(), sheetBudget);
        sheetBudget -= count;
        for (std::size_t i = 0; i < count; ++i)
            applyProperty(s, declarations[i].first, declarations[i].second, ownOpacity, displayNone, parent);
    }
    if (const std::string* style = findAttribute(attributes, "style"))
        for (const auto& [name, value] : CssStyleSheet::parseDeclarations(*style))
            applyProperty(s, name, value, ownOpacity, displayNone, parent);
}

void Reader::startElement(std::string_view rawName, const Attributes& attributes) {
    const std::string_view tag = localName(rawName);
    const Style& parent = styles.back();
    Style s = parent;
    s.stopColor = kOpaqueBlack;
    s.stopOpacity = 1.0f;
    float ownOpacity = 1.0f;
    bool displayNone = false;
    applyStyles(s, tag, attributes, ownOpacity, displayNone, parent);
    s.opacity = parent.opacity * ownOpacity;
    s.displayed = parent.displayed && !displayNone;

    if (const std::string* t = findAttribute(attributes, "transform"); t && tag != "svg")
        if (auto parsed = Transform::parse(*t))
            s.xform = Transform::compose(*parsed, parent.xform);

    Frame frame;
    if (tag == "svg") {
        if (!rootSeen) {
            rootSeen = true;
            rootElement(s, attributes);
        } else {
            // A nested document acts as a group placed at its x and y.
            const float x = lengthAttribute(attributes, "x", Axis::X, 0.0f);
            const float y = lengthAttribute(attributes, "y", Axis::Y, 0.0f);
            s.xform = Transform::compose(Transform::translation(x, y), parent.xform);
        }
    } else if (tag == "defs" || tag == "symbol" || tag == "clipPath" || tag == "mask" || tag == "pattern" ||
               tag == "marker") {
        frame.hidesShapes = true;
    } else if (tag == "linearGradient" || tag == "radialGradient") {
        frame.gradient = true;
        gradientElement(tag == "linearGradient", attributes);
    } else if (tag == "stop") {
        stopElement(s, attributes);
    } else if (rootSeen && hiddenDepth == 0) {
        shapeElement(tag, attributes, s);
    }
    if (frame.hidesShapes)
        ++hiddenDepth;
    frames.push_back(frame);
    styles.push_back(std::move(s));
}

void Reader::endElement(std::string_view) {
    if (frames.empty())
        return;
    const Frame frame = frames.back();
    frames.pop_back();
    styles.pop_back();
    if (frame.hidesShapes)
        --hiddenDepth;
    if (frame.gradient)
        openGradient.reset();
}

void Reader::rootElement(Style& s, const Attributes& attributes) {
    auto dimension = [&](std::string_view name) {
        const std::string* v = findAttribute(attributes, name);
        if (!v)
            return 0.0f;
        const auto l = Length::parse(*v);
        if (!l || l->unit == Length::Unit::Percent)
            return 0.0f; // a relative size says nothing on its own
        const float px = l->toPixels(dpi, 16.0f, 0.0f);
        return std::isfinite(px) && px > 0.0f ? px : 0.0f;
    };
    imageWidth = dimension("width");
    imageHeight = dimension("height");

    std::optional<std::array<float, 4>> viewBox;
    if (const std::string* vb = findAttribute(attributes, "viewBox")) {
        SvgScanner sc(*vb);
        std::array<float, 4> v{};
        bool ok = true;
        sc.skipSpaces();
        for (int i = 0; i < 4 && ok; ++i) {
            if (i > 0)
                sc.skipCommaSpaces();
            ok = sc.number(v[i]);
        }
        if (ok && v[2] > 0.0f && v[3] > 0.0f)
            viewBox = v;
    }
    Transform t;
    if (viewBox) {
        viewWidth = (*viewBox)[2];
        viewHeight = (*viewBox)[3];
        if (imageWidth == 0.0f)
            imageWidth = viewWidth;
        if (imageHeight == 0.0f)
            imageHeight = viewHeight;
        float sx = imageWidth / viewWidth;
        float sy = imageHeight / viewHeight;
        // preserveAspectRatio: alignment per axis (0 min, 1 mid, 2 max) and meet or slice.
        int alignX = 1, alignY = 1;
        bool none = false, slice = false;
        if (const std::string* par = findAttribute(attributes, "preserveAspectRatio")) {
            std::string_view p = SvgScanner::trim(*par);
            if (p.starts_with("defer"))
                p = SvgScanner::trim(p.substr(5));
            if (p.starts_with("none")) {
                none = true;
            } else if (p.size() >= 8) {
                const std::string_view xs = p.substr(1, 3);
                const std::string_view ys = p.substr(5, 3);
                alignX = xs == "Min" ? 0 : xs == "Max" ? 2 : 1;
                alignY = ys == "Min" ? 0 : ys == "Max" ? 2 : 1;
                slice = p.find("slice") != std::string_view::npos;
            }
        }
        float tx = 0.0f, ty = 0.0f;
        if (!none) {
            const float k = slice ? std::max(sx, sy) : std::min(sx, sy);
            sx = sy = k;
            tx = (imageWidth - viewWidth * k) * 0.5f * float(alignX);
            ty = (imageHeight - viewHeight * k) * 0.5f * float(alignY);
        }
        t = Transform::compose(
            Transform::translation(-(*viewBox)[0], -(*viewBox)[1]),
            Transform::compose(Transform::scaling(sx, sy), Transform::translation(tx, ty)));
    } else {
        viewWidth = imageWidth > 0.0f ? imageWidth : 100.0f;
        viewHeight = imageHeight > 0.0f ? imageHeight : 100.0f;
    }
    s.xform = Transform::compose(t, Transform::scaling(unitScale, unitScale));
    if (!s.xform.isFinite())
        s.xform = Transform::scaling(unitScale, unitScale);
}

void Reader::gradientElement(bool linear, const Attributes& attributes) {
    openGradient.reset();
    if (gradients.size() >= SvgParser::kMaxGradients)
        return;
    GradientDef def;
    def.linear = linear;
    for (const auto& a : attributes) {
        if (a.name == "href" || a.name == "xlink:href") {
            if (a.value.starts_with("#"))
                def.href = a.value.substr(1);
        } else {
            def.attributes.emplace(a.name, a.value);
        }
    }
    const std::string* id = findAttribute(attributes, "id");
    gradients.push_back(std::move(def));
    openGradient = gradients.size() - 1;
    if (id && !id->empty())
        gradientIds.emplace(*id, gradients.size() - 1); // the first definition of an id wins
}

void Reader::stopElement(const Style& s, const Attributes& attributes) {
    if (!openGradient)
        return;
    GradientDef& def = gradients[*openGradient];
    if (def.stops.size() >= SvgParser::kMaxStops)
        return;
    float offset = 0.0f;
    if (const std::string* o = findAttribute(attributes, "offset"))
        offset = parseOpacity(*o).value_or(0.0f); // a number or a percentage, clamped to 0..1
    // Offsets never decrease.
    if (!def.stops.empty())
        offset = std::max(offset, def.stops.back().offset);
    def.stops.push_back({withAlpha(s.stopColor, s.stopOpacity), offset});
}

void Reader::shapeElement(std::string_view tag, const Attributes& a, const Style& s) {
    if (image.shapes.size() >= SvgParser::kMaxShapes)
        return;
    PathBuilder b(builderBudget);
    const float fs = s.fontSize;
    auto len = [&](std::string_view name, Axis axis, float fallback) {
        const std::string* v = findAttribute(a, name);
        if (!v)
            return fallback;
        return length(*v, axis, fs).value_or(fallback);
    };
    if (tag == "path") {
        const std::string* d = findAttribute(a, "d");
        if (!d)
            return;
        PathDataParser::parse(*d, b);
    } else if (tag == "rect") {
        const float x = len("x", Axis::X, 0.0f);
        const float y = len("y", Axis::Y, 0.0f);
        const float w = len("width", Axis::X, 0.0f);
        const float h = len("height", Axis::Y, 0.0f);
        float rx = len("rx", Axis::X, -1.0f);
        float ry = len("ry", Axis::Y, -1.0f);
        if (!(w > 0.0f && h > 0.0f))
            return;
        if (rx < 0.0f && ry >= 0.0f)
            rx = ry;
        if (ry < 0.0f && rx >= 0.0f)
            ry = rx;
        rx = std::clamp(rx, 0.0f, w / 2.0f);
        ry = std::clamp(ry, 0.0f, h / 2.0f);
        if (rx < 0.00001f || ry < 0.00001f) {
            b.moveTo(x, y);
            b.lineTo(x + w, y);
            b.lineTo(x + w, y + h);
            b.lineTo(x, y + h);
        } else {
            const float kx = rx * (1.0f - kKappa);
            const float ky = ry * (1.0f - kKappa);
            b.moveTo(x + rx, y);
            b.lineTo(x + w - rx, y);
            b.cubicTo(x + w - kx, y, x + w, y + ky, x + w, y + ry);
            b.lineTo(x + w, y + h - ry);
            b.cubicTo(x + w, y + h - ky, x + w - kx, y + h, x + w - rx, y + h);
            b.lineTo(x + rx, y + h);
            b.cubicTo(x + kx, y + h, x, y + h - ky, x, y + h - ry);
            b.lineTo(x, y + ry);
            b.cubicTo(x, y + ky, x + kx, y, x + rx, y);
        }
        b.close();
    } else if (tag == "circle" || tag == "ellipse") {
        const float cx = len("cx", Axis::X, 0.0f);
        const float cy = len("cy", Axis::Y, 0.0f);
        float rx, ry;
        if (tag == "circle") {
            rx = ry = len("r", Axis::Other, 0.0f);
        } else {
            rx = len("rx", Axis::X, -1.0f);
            ry = len("ry", Axis::Y, -1.0f);
            if (rx < 0.0f && ry >= 0.0f)
                rx = ry;
            if (ry < 0.0f && rx >= 0.0f)
                ry = rx;
        }
        if (!(rx > 0.0f && ry > 0.0f))
            return;
        b.moveTo(cx + rx, cy);
        b.cubicTo(cx + rx, cy + ry * kKappa, cx + rx * kKappa, cy + ry, cx, cy + ry);
        b.cubicTo(cx - rx * kKappa, cy + ry, cx - rx, cy + ry * kKappa, cx - rx, cy);
        b.cubicTo(cx - rx, cy - ry * kKappa, cx - rx * kKappa, cy - ry, cx, cy - ry);
        b.cubicTo(cx + rx * kKappa, cy - ry, cx + rx, cy - ry * kKappa, cx + rx, cy);
        b.close();
    } else if (tag == "line") {
        b.moveTo(len("x1", Axis::X, 0.0f), len("y1", Axis::Y, 0.0f));
        b.lineTo(len("x2", Axis::X, 0.0f), len("y2", Axis::Y, 0.0f));
    } else if (tag == "polyline" || tag == "polygon") {
        const std::string* points = findAttribute(a, "points");
        if (!points)
            return;
        SvgScanner sc(*points);
        sc.skipSpaces();
        int count = 0;
        for (;;) {
            float px = 0.0f, py = 0.0f;
            if (!sc.number(px))
                break;
            sc.skipCommaSpaces();
            if (!sc.number(py))
                break; // an odd number out is ignored
            sc.skipCommaSpaces();
            if (count++ == 0)
                b.moveTo(px, py);
            else
                b.lineTo(px, py);
            if (b.ranOut())
                break;
        }
        if (tag == "polygon")
            b.close();
    } else {
        return;
    }
    if (b.ranOut()) {
        refused = true;
        return;
    }
    addShape(b, s, findAttribute(a, "id"));
}

void Reader::addShape(PathBuilder& builder, const Style& s, const std::string* id) {
    std::array<float, 4> local{};
    NSVGshape shape;
    shape.paths = builder.finish(s.xform, local);
    if (shape.paths.empty())
        return;
    if (id)
        shape.id = *id;
    shape.opacity = std::clamp(s.opacity, 0.0f, 1.0f);
    const float scale = s.xform.averageScale();
    shape.strokeWidth = s.strokeWidth * scale;
    if (!std::isfinite(shape.strokeWidth))
        shape.strokeWidth = 0.0f;
    shape.strokeDashOffset = s.dashOffset * scale;
    if (!std::isfinite(shape.strokeDashOffset))
        shape.strokeDashOffset = 0.0f;
    for (float d : s.dashes) {
        const float scaled = d * scale;
        if (!std::isfinite(scaled)) {
            shape.strokeDashArray.clear();
            break;
        }
        shape.strokeDashArray.push_back(scaled);
    }
    shape.strokeLineJoin = s.join;
    shape.strokeLineCap = s.cap;
    shape.miterLimit = s.miterLimit;
    shape.fillRule = s.fillRule;
    shape.flags = (s.displayed && s.visibilityVisible) ? NSVG_FLAGS_VISIBLE : 0;
    shape.bounds = shape.paths[0].bounds;
    for (const auto& p : shape.paths) {
        shape.bounds[0] = std::min(shape.bounds[0], p.bounds[0]);
        shape.bounds[1] = std::min(shape.bounds[1], p.bounds[1]);
        shape.bounds[2] = std::max(shape.bounds[2], p.bounds[2]);
        shape.bounds[3] = std::max(shape.bounds[3], p.bounds[3]);
    }
    std::size_t shapeSegments = 0;
    for (const auto& p : shape.paths)
        shapeSegments += (p.pts.size() / 2 - 1) / 3;
    const bool stroked = s.stroke.kind != PaintSpec::Kind::None && shape.strokeWidth > 0.0f;
    segments += shapeSegments;
    drawingWork += shapeSegments * (stroked ? 1 + SvgParser::kStrokeCost : 1);
    if (segments > SvgParser::kMaxSegments || drawingWork > SvgParser::kMaxDrawingWork) {
        refused = true;
        return;
    }
    const std::size_t index = image.shapes.size();
    resolvePaint(shape.fill, s.fill, s.fillOpacity, s, true, index, local);
    resolvePaint(shape.stroke, s.stroke, s.strokeOpacity, s, false, index, local);
    image.shapes.push_back(std::move(shape));
}

void Reader::resolvePaint(NSVGpaint& paint, const PaintSpec& spec, float opacity, const Style& s, bool fill,
                          std::size_t shapeIndex, const std::array<float, 4>& localBounds) {
    switch (spec.kind) {
    case PaintSpec::Kind::None:
        paint.type = NSVG_PAINT_NONE;
        return;
    case PaintSpec::Kind::Color:
        paint.type = NSVG_PAINT_COLOR;
        paint.color = withAlpha(spec.color, opacity);
        return;
    case PaintSpec::Kind::CurrentColor:
        paint.type = NSVG_PAINT_COLOR;
        paint.color = withAlpha(s.color, opacity);
        return;
    case PaintSpec::Kind::Url:
        // Gradients may be defined after their use: resolved when the document is complete.
        paint.type = NSVG_PAINT_NONE;
        pending.push_back(
            {shapeIndex, fill, spec.url, spec.fallbackKind, spec.color, s.xform, localBounds, opacity});
        if (spec.fallbackKind == PaintSpec::Kind::CurrentColor)
            pending.back().fallbackColor = s.color;
        return;
    }
}

const GradientDef* findGradient(const std::vector<GradientDef>& gradients,
                                const std::map<std::string, std::size_t, std::less<>>& ids,
                                std::string_view id) {
    const auto it = ids.find(id);
    return it == ids.end() ? nullptr : &gradients[it->second];
}

const std::string* Reader::gradientAttribute(const GradientDef& def, std::string_view name) const {
    const GradientDef* d = &def;
    for (int depth = 0; d && depth <= SvgParser::kMaxGradientReferences; ++depth) {
        const auto it = d->attributes.find(name);
        if (it != d->attributes.end())
            return &it->second;
        d = d->href.empty() ? nullptr : findGradient(gradients, gradientIds, d->href);
    }
    return nullptr;
}

const std::vector<NSVGgradientStop>* Reader::gradientStops(const GradientDef& def) const {
    const GradientDef* d = &def;
    for (int depth = 0; d && depth <= SvgParser::kMaxGradientReferences; ++depth) {
        if (!d->stops.empty())
            return &d->stops;
        d = d->href.empty() ? nullptr : findGradient(gradients, gradientIds, d->href);
    }
    return nullptr;
}

std::optional<NSVGgradient> Reader::buildGradient(const PendingGradient& p) const {
    const GradientDef* def = findGradient(gradients, gradientIds, p.id);
    if (!def)
        return std::nullopt;
    NSVGgradient g;
    const std::vector<NSVGgradientStop>* stops = gradientStops(*def);
    if (stops)
        for (const auto& stop : *stops)
            g.stops.push_back({withAlpha(stop.color, p.opacity), stop.offset});

    const std::string* unitsText = gradientAttribute(*def, "gradientUnits");
    const bool userSpace = unitsText && SvgScanner::trim(*unitsText) == "userSpaceOnUse";
    // In bounding-box units a length is a fraction of the box; otherwise pixels of the view.
    auto coordinate = [&](std::string_view name, Axis axis, float fallbackFraction) {
        const std::string* v = gradientAttribute(*def, name);
        std::optional<Length> l = v ? Length::parse(*v) : std::nullopt;
        if (userSpace) {
            if (!l)
                return fallbackFraction * viewReference(axis);
            const float px = l->toPixels(dpi, 16.0f, viewReference(axis));
            return std::isfinite(px) ? px : fallbackFraction * viewReference(axis);
        }
        if (!l)
            return fallbackFraction;
        return l->unit == Length::Unit::Percent ? l->value / 100.0f : l->value;
    };

    Transform unit;
    if (def->linear) {
        const float x1 = coordinate("x1", Axis::X, 0.0f);
        const float y1 = coordinate("y1", Axis::Y, 0.0f);
        const float x2 = coordinate("x2", Axis::X, 1.0f);
        const float y2 = coordinate("y2", Axis::Y, 0.0f);
        const float dx = x2 - x1;
        const float dy = y2 - y1;
        unit.m = {dy, -dx, dx, dy, x1, y1};
    } else {
        const float cx = coordinate("cx", Axis::X, 0.5f);
        const float cy = coordinate("cy", Axis::Y, 0.5f);
        const float r = coordinate("r", Axis::Other, 0.5f);
        const float fx = gradientAttribute(*def, "fx") ? coordinate("fx", Axis::X, 0.5f) : cx;
        const float fy = gradientAttribute(*def, "fy") ? coordinate("fy", Axis::Y, 0.5f) : cy;
        unit.m = {r, 0.0f, 0.0f, r, cx, cy};
        if (r > 0.0f) {
            g.fx = (fx - cx) / r;
            g.fy = (fy - cy) / r;
        }
    }
    Transform t = unit;
    if (const std::string* gt = gradientAttribute(*def, "gradientTransform"))
        if (auto parsed = Transform::parse(*gt))
            t = Transform::compose(t, *parsed);
    if (!userSpace) {
        const float bw = p.localBounds[2] - p.localBounds[0];
        const float bh = p.localBounds[3] - p.localBounds[1];
        if (!(bw > 0.0f && bh > 0.0f))
            return std::nullopt; // a box without area has no gradient space
        Transform box;
        box.m = {bw, 0.0f, 0.0f, bh, p.localBounds[0], p.localBounds[1]};
        t = Transform::compose(t, box);
    }
    t = Transform::compose(t, p.xform);
    if (!t.isFinite() || !std::isfinite(g.fx) || !std::isfinite(g.fy))
        return std::nullopt;
    g.xform = t.m;
    if (const std::string* spread = gradientAttribute(*def, "spreadMethod")) {
        const std::string_view sm = SvgScanner::trim(*spread);
        g.spread = sm == "reflect"  ? NSVG_SPREAD_REFLECT
                   : sm == "repeat" ? NSVG_SPREAD_REPEAT
                                    : NSVG_SPREAD_PAD;
    }
    return g;
}

bool Reader::gradientIsLinear(const PendingGradient& p) const {
    const GradientDef* def = findGradient(gradients, gradientIds, p.id);
    return def && def->linear;
}

std::unique_ptr<NSVGimage> Reader::finish() {
    if (refused)
        return nullptr;
    for (const PendingGradient& p : pending) {
        NSVGshape& shape = image.shapes[p.shape];
        NSVGpaint& paint = p.fill ? shape.fill : shape.stroke;
        const bool known = findGradient(gradients, gradientIds, p.id) != nullptr;
        std::optional<NSVGgradient> g = buildGradient(p);
        if (!known) {
            // A missing reference falls back as written, else paints nothing.
            if (p.fallbackKind == PaintSpec::Kind::Color || p.fallbackKind == PaintSpec::Kind::CurrentColor) {
                paint.type = NSVG_PAINT_COLOR;
                paint.color = withAlpha(p.fallbackColor, p.opacity);
            }
            continue;
        }
        if (!g || g->stops.empty()) {
            paint.type = NSVG_PAINT_NONE;
        } else if (g->stops.size() == 1) {
            paint.type = NSVG_PAINT_COLOR; // one stop paints its colour
            paint.color = g->stops[0].color;
        } else {
            paint.type = gradientIsLinear(p) ? NSVG_PAINT_LINEAR_GRADIENT : NSVG_PAINT_RADIAL_GRADIENT;
            paint.gradient = std::make_shared<const NSVGgradient>(std::move(*g));
        }
    }

    // Without a viewBox, a missing size is taken from the drawing's extent, which is moved to
    // the origin.
    float shiftX = 0.0f, shiftY = 0.0f;
    float width = imageWidth * unitScale;
    float height = imageHeight * unitScale;
    if ((imageWidth == 0.0f || imageHeight == 0.0f) && !image.shapes.empty()) {
        std::array<float, 4> b = image.shapes[0].bounds;
        for (const auto& sh : image.shapes) {
            b[0] = std::min(b[0], sh.bounds[0]);
            b[1] = std::min(b[1], sh.bounds[1]);
            b[2] = std::max(b[2], sh.bounds[2]);
            b[3] = std::max(b[3], sh.bounds[3]);
        }
        if (imageWidth == 0.0f) {
            shiftX = -b[0];
            width = b[2] - b[0];
        }
        if (imageHeight == 0.0f) {
            shiftY = -b[1];
            height = b[3] - b[1];
        }
    }
    if (shiftX != 0.0f || shiftY != 0.0f) {
        for (auto& sh : image.shapes) {
            for (auto& path : sh.paths) {
                for (size_t i = 0; i + 1 < path.pts.size(); i += 2) {
                    path.pts[i] += shiftX;
                    path.pts[i + 1] += shiftY;
                }
                path.bounds = {path.bounds[0] + shiftX, path.bounds[1] + shiftY, path.bounds[2] + shiftX,
                               path.bounds[3] + shiftY};
            }
            sh.bounds = {sh.bounds[0] + shiftX, sh.bounds[1] + shiftY, sh.bounds[2] + shiftX,
                         sh.bounds[3] + shiftY};
            for (NSVGpaint* paint : {&sh.fill, &sh.stroke}) {
                if (!paint->gradient)
                    continue;
                auto moved = std::make_shared<NSVGgradient>(*paint->gradient);
                moved->xform[4] += shiftX;
                moved->xform[5] += shiftY;
                paint->gradient = std::move(moved);
            }
        }
    }
    image.width = std::isfinite(width) ? width : 0.0f;
    image.height = std::isfinite(height) ? height : 0.0f;
    return std::make_unique<NSVGimage>(std::move(image));
}

// First pass: the text of every <style> element, so rules apply wherever they stand.
class StyleCollector : public XmlTokenizer::Handler {
  public:
    void startElement(std::string_view name, const Attributes&) override {
        if (localName(name) == "style")
            ++inStyle;
    }
    void endElement(std::string_view name) override {
        if (localName(name) == "style" && inStyle > 0) {
            --inStyle;
            if (inStyle == 0) {
                sheet.parse(buffer);
                buffer.clear();
            }
        }
    }
    void text(std::string_view text) override {
        if (inStyle > 0 && total + text.size() <= SvgParser::kMaxStyleBytes) {
            buffer.append(text);
            total += text.size();
        }
    }

    CssStyleSheet sheet;

  private:
    int inStyle = 0;
    std::string buffer;
    std::size_t total = 0;
};

} // namespace

std::unique_ptr<NSVGimage> SvgParser::parse(std::string_view text, std::string_view units, float dpi) {
    // The reader works up to a zero byte, as the C readers of this format do.
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (text.size() > kMaxInputBytes)
        return nullptr;
    if (!(std::isfinite(dpi) && dpi > 0.0f))
        dpi = 96.0f;
    float unitScale = 1.0f;
    if (const auto unit = Length::parseUnit(units); unit && *unit != Length::Unit::Percent) {
        const float perUnit = Length(1.0f, *unit).toPixels(dpi, 16.0f, 1.0f);
        if (std::isfinite(perUnit) && perUnit > 0.0f)
            unitScale = 1.0f / perUnit;
    }

    StyleCollector styles;
    XmlTokenizer::tokenize(text, styles);
    Reader reader(styles.sheet, dpi, unitScale);
    XmlTokenizer::tokenize(text, reader);
    auto image = reader.finish();
    if (image && !(rasterWork(*image) <= kMaxRasterWork))
        return nullptr;
    return image;
}

double SvgParser::rasterWork(const NSVGimage& image) {
    constexpr double kWindowWidth = kEditorSurfaceWidth, kWindowHeight = kEditorSurfaceHeight;
    // Curves flatten into lines within a tenth of a pixel (Wang's bound).
    constexpr double kTolerance = 0.1;
    double scale = 2.0;
    if (image.width > 0.0f && image.height > 0.0f)
        scale = std::max({2.0, kWindowWidth / image.width, kWindowHeight / image.height});
    double work = 0.0;
    for (const auto& shape : image.shapes) {
        const bool filled = shape.fill.type != NSVG_PAINT_NONE;
        const bool stroked = shape.stroke.type != NSVG_PAINT_NONE && shape.strokeWidth > 0.0f;
        if (!filled && !stroked)
            continue;
        const double widening = stroked ? double(shape.strokeWidth) * scale : 0.0;
        double fillRows = 0.0, strokeRows = 0.0;
        for (const auto& path : shape.paths) {
            for (std::size_t i = 0; i + 7 < path.pts.size(); i += 6) {
                const float* p = &path.pts[i];
                const double ax = p[0] - 2.0 * p[2] + p[4], ay = p[1] - 2.0 * p[3] + p[5];
                const double bx = p[2] - 2.0 * p[4] + p[6], by = p[3] - 2.0 * p[5] + p[7];
                const double bend = std::max(std::hypot(ax, ay), std::hypot(bx, by)) * scale;
                // A curve within the window needs a few hundred lines at most; more lie outside it.
                const double lines =
                    std::clamp(std::ceil(std::sqrt(0.75 * bend / kTolerance)), 1.0, kWindowHeight);
                const double top = std::min({p[1], p[3], p[5], p[7]});
                const double bottom = std::max({p[1], p[3], p[5], p[7]});
                const double rows = std::min((bottom - top) * scale, kWindowHeight);
                fillRows += rows + lines;
                strokeRows += std::min(rows + widening, kWindowHeight) + lines;
            }
        }
        const double area =
            std::min((double(shape.bounds[2]) - shape.bounds[0]) * scale + widening, kWindowWidth) *
            std::min((double(shape.bounds[3]) - shape.bounds[1]) * scale + widening, kWindowHeight);
        if (filled)
            work += std::max(area, 0.0) + kEdgeRowCost * fillRows;
        if (stroked)
            work += std::max(area, 0.0) + kEdgeRowCost * kStrokeEdgeCost * strokeRows;
    }
    return work;
}

std::unique_ptr<NSVGimage> SvgParser::parseFile(const char* path, std::string_view units, float dpi) {
    if (!path)
        return nullptr;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return nullptr;
    std::string text;
    char chunk[65536];
    while (file) {
        file.read(chunk, sizeof chunk);
        text.append(chunk, static_cast<size_t>(file.gcount()));
        if (text.size() > kMaxInputBytes)
            return nullptr;
    }
    if (file.bad())
        return nullptr;
    return parse(text, units, dpi);
}

} // namespace Toolkit::svg
