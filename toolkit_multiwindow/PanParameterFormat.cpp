#include "toolkit_multiwindow/PanParameterFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Toolkit {

namespace {

// The whole part of a percentage, kept within int so that any input converts defined.
std::string percentText(const char* side, float percent) {
    const int whole = static_cast<int>(std::clamp(percent, -1e9f, 1e9f));
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, whole);
    return std::string(side) + std::string(digits, result.ptr) + "%";
}

} // namespace

PluginUtility::PanParameterFormat::~PanParameterFormat() = default;

std::string PluginUtility::PanParameterFormat::toDisplayString(float normalised) const {
    // NaN fails both tests and shows as the centre.
    if (std::isnan(normalised))
        return "C";
    const float n = finiteNormalised(normalised);
    if (n < 0.5f)
        return percentText("L ", 100.0f - 200.0f * n);
    if (n > 0.5f)
        return percentText("R ", 200.0f * n - 100.0f);
    return "C";
}

} // namespace Toolkit
