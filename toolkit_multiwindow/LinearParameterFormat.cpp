#include "toolkit_multiwindow/LinearParameterFormat.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Toolkit {

PluginUtility::LinearParameterFormat::LinearParameterFormat(float min, float max, int decimals,
                                                            bool trimZeros, bool adaptivePrecision,
                                                            std::string unit)
    : min(min), max(max), trimZeros(trimZeros), adaptivePrecision(adaptivePrecision), unit(std::move(unit)),
      decimalCount(decimals) {}

PluginUtility::LinearParameterFormat::~LinearParameterFormat() = default;

float PluginUtility::LinearParameterFormat::mapValue(float normalised) const {
    const float plain = min + finiteNormalised(normalised) * (max - min);
    return std::isnan(plain) ? min : plain;
}

float PluginUtility::LinearParameterFormat::unmapValue(float plain) const {
    if (std::isnan(plain) || min == max)
        return 0.0f;
    const float normalised = (plain - min) / (max - min);
    if (std::isnan(normalised) || normalised < 0.0f)
        return 0.0f;
    return normalised > 1.0f ? 1.0f : normalised;
}

float PluginUtility::LinearParameterFormat::clampMappedValue(float plain) const {
    if (std::isnan(plain) || plain < min)
        return min;
    return plain > max ? max : plain;
}

std::string PluginUtility::LinearParameterFormat::toEditString(float normalised) const {
    return formatParameterNumber(mapValue(normalised), editPrecision(), trimZeros, adaptivePrecision);
}

float PluginUtility::LinearParameterFormat::fromEditString(std::string_view text) const {
    // A text without a number counts as -1 in the text's unit, as stored sessions expect.
    const float number = readEditNumber(text).value_or(-1.0f);
    if (!std::isfinite(number))
        return kNotUnderstood;
    return unmapValue(number);
}

std::string PluginUtility::LinearParameterFormat::toDisplayString(float normalised) const {
    return formatParameterNumber(mapValue(normalised), displayPrecision(), trimZeros, adaptivePrecision);
}

const std::string& PluginUtility::LinearParameterFormat::displaySuffix() const {
    return unit;
}

int PluginUtility::LinearParameterFormat::decimals() const {
    return decimalCount.load(std::memory_order_relaxed);
}

void PluginUtility::LinearParameterFormat::setDecimals(int decimals) {
    decimalCount.store(decimals, std::memory_order_relaxed);
}

int PluginUtility::LinearParameterFormat::editPrecision() const {
    // A script may set any count; formatParameterNumber limits it, this only avoids the overflow.
    return std::min(decimals(), kMaxPrecision) + 2;
}

int PluginUtility::LinearParameterFormat::displayPrecision() const {
    return decimals();
}

} // namespace Toolkit
