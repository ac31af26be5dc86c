#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace Toolkit::svg {

// An affine transform (a, b, c, d, e, f): x' = a x + c y + e, y' = b x + d y + f.
class Transform {
  public:
    std::array<float, 6> m{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

    static Transform identity() { return {}; }
    static Transform translation(float tx, float ty);
    static Transform scaling(float sx, float sy);
    static Transform rotation(float degrees);
    static Transform skewX(float degrees);
    static Transform skewY(float degrees);

    // `first` applied, then `then`.
    static Transform compose(const Transform& first, const Transform& then);

    // The attribute grammar: matrix, translate, scale, rotate (with an optional centre), skewX
    // and skewY, separated by spaces or commas. Null when the text is malformed or a value is
    // not finite; the attribute is then ignored as a whole.
    static std::optional<Transform> parse(std::string_view text);

    void apply(float x, float y, float& outX, float& outY) const;
    // Mean length of the images of the unit axes, used for stroke widths and dashes.
    float averageScale() const;
    bool isFinite() const;
};

} // namespace Toolkit::svg
