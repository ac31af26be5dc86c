#include "toolkit_multiwindow/svg/Length.h"

#include "toolkit_multiwindow/svg/SvgScanner.h"

namespace Toolkit::svg {

std::optional<Length::Unit> Length::parseUnit(std::string_view s) {
    if (s.empty())
        return Unit::User;
    if (s == "px")
        return Unit::Px;
    if (s == "pt")
        return Unit::Pt;
    if (s == "pc")
        return Unit::Pc;
    if (s == "mm")
        return Unit::Mm;
    if (s == "cm")
        return Unit::Cm;
    if (s == "in")
        return Unit::In;
    if (s == "em")
        return Unit::Em;
    if (s == "ex")
        return Unit::Ex;
    if (s == "%")
        return Unit::Percent;
    return std::nullopt;
}

std::optional<Length> Length::parse(std::string_view text) {
    float value = 0.0f;
    std::string_view suffix;
    if (!SvgScanner::numberWithSuffix(text, value, suffix))
        return std::nullopt;
    const auto unit = parseUnit(suffix);
    if (!unit)
        return std::nullopt;
    return Length(value, *unit);
}

float Length::toPixels(float dpi, float fontSize, float reference) const {
    switch (unit) {
    case Unit::User:
    case Unit::Px:
        return value;
    case Unit::Pt:
        return value / 72.0f * dpi;
    case Unit::Pc:
        return value / 6.0f * dpi;
    case Unit::Mm:
        return value / 25.4f * dpi;
    case Unit::Cm:
        return value / 2.54f * dpi;
    case Unit::In:
        return value * dpi;
    case Unit::Em:
        return value * fontSize;
    case Unit::Ex:
        return value * fontSize * 0.52f; // the x-height guess common readers use
    case Unit::Percent:
        return value / 100.0f * reference;
    }
    return value;
}

} // namespace Toolkit::svg
