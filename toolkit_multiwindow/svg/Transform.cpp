#include "toolkit_multiwindow/svg/Transform.h"

#include "toolkit_multiwindow/svg/SvgScanner.h"

#include <cctype>
#include <cmath>
#include <numbers>

namespace Toolkit::svg {

namespace {

float radians(float degrees) {
    return static_cast<float>(double(degrees) * std::numbers::pi / 180.0);
}

// Reads up to `maximum` numbers of an argument list "( n, n ... )".
int readArguments(SvgScanner& s, float* args, int maximum) {
    s.skipSpaces();
    if (s.peek() != '(')
        return -1;
    s.advance();
    int count = 0;
    s.skipSpaces();
    while (s.peek() != ')') {
        if (count == maximum)
            return -1;
        if (!s.number(args[count]))
            return -1;
        ++count;
        s.skipCommaSpaces();
    }
    s.advance();
    return count;
}

} // namespace

Transform Transform::translation(float tx, float ty) {
    Transform t;
    t.m = {1.0f, 0.0f, 0.0f, 1.0f, tx, ty};
    return t;
}

Transform Transform::scaling(float sx, float sy) {
    Transform t;
    t.m = {sx, 0.0f, 0.0f, sy, 0.0f, 0.0f};
    return t;
}

Transform Transform::rotation(float degrees) {
    const double a = double(radians(degrees));
    const float c = static_cast<float>(std::cos(a));
    const float s = static_cast<float>(std::sin(a));
    Transform t;
    t.m = {c, s, -s, c, 0.0f, 0.0f};
    return t;
}

Transform Transform::skewX(float degrees) {
    Transform t;
    t.m = {1.0f, 0.0f, std::tan(radians(degrees)), 1.0f, 0.0f, 0.0f};
    return t;
}

Transform Transform::skewY(float degrees) {
    Transform t;
    t.m = {1.0f, std::tan(radians(degrees)), 0.0f, 1.0f, 0.0f, 0.0f};
    return t;
}

Transform Transform::compose(const Transform& first, const Transform& then) {
    const auto& a = first.m;
    const auto& b = then.m;
    Transform t;
    t.m = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
           a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
    return t;
}

std::optional<Transform> Transform::parse(std::string_view text) {
    SvgScanner s(text);
    Transform result;
    s.skipCommaSpaces();
    while (!s.atEnd()) {
        const std::string_view rest = s.rest();
        size_t nameLength = 0;
        while (nameLength < rest.size() && std::isalpha(static_cast<unsigned char>(rest[nameLength])))
            ++nameLength;
        const std::string_view name = rest.substr(0, nameLength);
        for (size_t i = 0; i < nameLength; ++i)
            s.advance();
        float a[6];
        const int n = readArguments(s, a, 6);
        Transform t;
        if (name == "matrix" && n == 6) {
            t.m = {a[0], a[1], a[2], a[3], a[4], a[5]};
        } else if (name == "translate" && (n == 1 || n == 2)) {
            t = translation(a[0], n == 2 ? a[1] : 0.0f);
        } else if (name == "scale" && (n == 1 || n == 2)) {
            t = scaling(a[0], n == 2 ? a[1] : a[0]);
        } else if (name == "rotate" && (n == 1 || n == 3)) {
            t = rotation(a[0]);
            if (n == 3)
                t = compose(compose(translation(-a[1], -a[2]), t), translation(a[1], a[2]));
        } else if (name == "skewX" && n == 1) {
            t = skewX(a[0]);
        } else if (name == "skewY" && n == 1) {
            t = skewY(a[0]);
        } else {
            return std::nullopt;
        }
        // The list reads left to right as nested coordinate systems: later items apply first.
        result = compose(t, result);
        if (!result.isFinite())
            return std::nullopt;
        s.skipCommaSpaces();
    }
    return result;
}

void Transform::apply(float x, float y, float& outX, float& outY) const {
    outX = m[0] * x + m[2] * y + m[4];
    outY = m[1] * x + m[3] * y + m[5];
}

float Transform::averageScale() const {
    const float sx = std::hypot(m[0], m[1]);
    const float sy = std::hypot(m[2], m[3]);
    return (sx + sy) * 0.5f;
}

bool Transform::isFinite() const {
    for (float v : m)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace Toolkit::svg
