#include "toolkit_multiwindow/EnumParameterFormat.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace Toolkit {

PluginUtility::EnumParameterFormat::EnumParameterFormat(std::vector<std::string> names)
    // An empty list gets the range 0..0, so that every value unmaps to 0.
    : IntegerParameterFormat(0.0f, names.empty() ? 0.0f : static_cast<float>(names.size() - 1), 0, false,
                             false, std::string()),
      names(std::move(names)) {}

PluginUtility::EnumParameterFormat::~EnumParameterFormat() = default;

float PluginUtility::EnumParameterFormat::mapValue(float normalised) const {
    const float plain = std::floor(min + finiteNormalised(normalised) * (max - min) + 0.5f);
    return std::isnan(plain) ? min : plain;
}

float PluginUtility::EnumParameterFormat::unmapValue(float plain) const {
    if (std::isnan(plain) || min == max)
        return 0.0f;
    const float normalised = (std::floor(plain + 0.5f) - min) / (max - min);
    if (std::isnan(normalised) || normalised < 0.0f)
        return 0.0f;
    return normalised > 1.0f ? 1.0f : normalised;
}

std::string PluginUtility::EnumParameterFormat::toEditString(float normalised) const {
    return nameAt(normalised);
}

float PluginUtility::EnumParameterFormat::fromEditString(std::string_view text) const {
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (equalsIgnoringCase(text, names[index]))
            return unmapValue(static_cast<float>(index));
    }
    return LinearParameterFormat::fromEditString(text);
}

std::string PluginUtility::EnumParameterFormat::toDisplayString(float normalised) const {
    return nameAt(normalised);
}

const std::string& PluginUtility::EnumParameterFormat::nameAt(float normalised) const {
    static const std::string none;
    if (names.empty())
        return none;
    // mapValue never gives NaN; clamping before the conversion keeps it defined for any input.
    const float last = static_cast<float>(names.size() - 1);
    const float index = std::clamp(mapValue(normalised), 0.0f, last);
    return names[static_cast<std::size_t>(index)];
}

} // namespace Toolkit
