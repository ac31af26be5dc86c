#pragma once

#include <optional>
#include <string_view>

namespace Toolkit::svg {

// An SVG length with its unit, turned into pixels at a given resolution.
class Length {
  public:
    enum class Unit { User, Px, Pt, Pc, Mm, Cm, In, Em, Ex, Percent };

    Length() = default;
    Length(float value, Unit unit) : value(value), unit(unit) {}

    // Null for text that is not a number followed by a known unit.
    static std::optional<Length> parse(std::string_view text);
    // The unit named by a bare unit text ("px", "mm", ...); null when unknown.
    static std::optional<Unit> parseUnit(std::string_view text);

    // Percentages are of `reference`; em and ex of the font size. The result may be infinite
    // for huge values; callers check.
    float toPixels(float dpi, float fontSize, float reference) const;

    float value = 0.0f;
    Unit unit = Unit::User;
};

} // namespace Toolkit::svg
