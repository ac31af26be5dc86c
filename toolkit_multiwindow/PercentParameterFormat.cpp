#include "toolkit_multiwindow/PercentParameterFormat.h"

#include <cmath>

namespace Toolkit {

PluginUtility::PercentParameterFormat::~PercentParameterFormat() = default;

std::string PluginUtility::PercentParameterFormat::toEditString(float normalised) const {
    return formatParameterNumber(mapValue(normalised) * 100.0f, editPrecision(), trimZeros,
                                 adaptivePrecision);
}

float PluginUtility::PercentParameterFormat::fromEditString(std::string_view text) const {
    // A text without a number counts as -1 %, the bottom of every configured range.
    const float percent = readEditNumber(text).value_or(-1.0f);
    if (!std::isfinite(percent))
        return kNotUnderstood;
    return unmapValue(static_cast<float>(static_cast<double>(percent) * 0.01));
}

std::string PluginUtility::PercentParameterFormat::toDisplayString(float normalised) const {
    return formatParameterNumber(mapValue(normalised) * 100.0f, displayPrecision(), trimZeros,
                                 adaptivePrecision);
}

} // namespace Toolkit
