#include "toolkit_multiwindow/LogarithmicParameterFormat.h"

#include <cmath>

namespace Toolkit {

namespace {

// Below this a lower bound counts as zero and the square law takes over.
constexpr float kZeroBound = 1e-7f;

float clampNormalised(float normalised) {
    if (std::isnan(normalised) || normalised < 0.0f)
        return 0.0f;
    return normalised > 1.0f ? 1.0f : normalised;
}

} // namespace

PluginUtility::LogarithmicParameterFormat::~LogarithmicParameterFormat() = default;

float PluginUtility::LogarithmicParameterFormat::mapValue(float normalised) const {
    return mapCurve(min, max, normalised);
}

float PluginUtility::LogarithmicParameterFormat::unmapValue(float plain) const {
    return unmapCurve(min, max, plain);
}

float PluginUtility::LogarithmicParameterFormat::mapCurve(float min, float max, float normalised) {
    const float n = finiteNormalised(normalised);
    const float plain =
        std::fabs(min) < kZeroBound ? min + n * n * (max - min) : min * std::pow(max / min, n);
    return std::isnan(plain) ? min : plain;
}

float PluginUtility::LogarithmicParameterFormat::unmapCurve(float min, float max, float plain) {
    if (std::isnan(plain) || min == max)
        return 0.0f;
    if (std::fabs(min) < kZeroBound) {
        const float fraction = (plain - min) / (max - min);
        // Below the range the square root is undefined: the bottom.
        if (!(fraction > 0.0f))
            return 0.0f;
        return clampNormalised(std::sqrt(fraction));
    }
    const float ratio = plain / min;
    // A ratio that is not positive has no logarithm: the bottom.
    if (!(ratio > 0.0f))
        return 0.0f;
    return clampNormalised(std::log(ratio) / std::log(max / min));
}

} // namespace Toolkit
