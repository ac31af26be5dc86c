#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"

#include "toolkit_multiwindow/LogarithmicParameterFormat.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Toolkit {

namespace {

// Gains below this are shown as "-inf".
constexpr float kSilentGain = 1e-4f;
// Keeps the logarithm finite for gains that still get a number.
constexpr float kSmallestGain = 1e-7f;

} // namespace

PluginUtility::LogarithmicVolumeParameterFormat::~LogarithmicVolumeParameterFormat() = default;

float PluginUtility::LogarithmicVolumeParameterFormat::mapValue(float normalised) const {
    return LogarithmicParameterFormat::mapCurve(min, max, normalised);
}

float PluginUtility::LogarithmicVolumeParameterFormat::unmapValue(float plain) const {
    return LogarithmicParameterFormat::unmapCurve(min, max, plain);
}

std::string PluginUtility::LogarithmicVolumeParameterFormat::toEditString(float normalised) const {
    return decibelText(normalised, editPrecision());
}

float PluginUtility::LogarithmicVolumeParameterFormat::fromEditString(std::string_view text) const {
    if (equalsIgnoringCase(text, "-inf"))
        return unmapValue(silentEnd());
    // A text without a number counts as -1 dB, as stored sessions expect.
    const float decibels = readEditNumber(text).value_or(-1.0f);
    if (std::isnan(decibels) || decibels == HUGE_VALF)
        return kNotUnderstood;
    if (decibels == -HUGE_VALF)
        return unmapValue(silentEnd());
    return unmapValue(std::pow(10.0f, decibels * 0.05f));
}

std::string PluginUtility::LogarithmicVolumeParameterFormat::toDisplayString(float normalised) const {
    return decibelText(normalised, displayPrecision());
}

std::string PluginUtility::LogarithmicVolumeParameterFormat::decibelText(float normalised,
                                                                         int precision) const {
    const float gain = std::fabs(mapValue(normalised));
    if (gain < kSilentGain)
        return "-inf";
    return formatParameterNumber(20.0f * std::log10(std::max(gain, kSmallestGain)), precision, trimZeros,
                                 adaptivePrecision);
}

float PluginUtility::LogarithmicVolumeParameterFormat::silentEnd() const {
    if (min == 0.0f || max == 0.0f)
        return 0.0f;
    return std::fabs(min) <= std::fabs(max) ? min : max;
}

} // namespace Toolkit
