#include "toolkit_multiwindow/PluginUtility.h"

#include "toolkit_multiwindow/LogarithmicParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"
#include "toolkit_multiwindow/PercentParameterFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace Toolkit {

namespace {

bool hasNonZeroDigit(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

} // namespace

std::shared_ptr<PluginUtility::LogarithmicVolumeParameterFormat>
PluginUtility::makeDecibelFormat(float min, float max, int decimals) {
    return std::make_shared<LogarithmicVolumeParameterFormat>(min, max, decimals, true, false, " dB");
}

std::shared_ptr<PluginUtility::PercentParameterFormat> PluginUtility::makePercentFormat(int min, int max,
                                                                                        int decimals) {
    return std::make_shared<PercentParameterFormat>(static_cast<float>(min), static_cast<float>(max),
                                                    decimals, true, false, "%");
}

std::shared_ptr<PluginUtility::LogarithmicVolumeParameterFormat>
PluginUtility::makeLogarithmicVolumeFormat(float min, float max) {
    return std::make_shared<LogarithmicVolumeParameterFormat>(min, max, 2, true, false, " dB");
}

std::shared_ptr<PluginUtility::LogarithmicParameterFormat> PluginUtility::makeLogarithmicFormat(float min,
                                                                                                float max) {
    return std::make_shared<LogarithmicParameterFormat>(min, max, 2, true, false, std::string());
}

std::string PluginUtility::formatParameterNumber(float x, int precision, bool trim, bool adaptive) {
    if (std::isnan(x))
        return "nan";
    if (std::isinf(x))
        return x < 0.0f ? "-inf" : "inf";
    if (std::fabs(x) < 6e-7f)
        x = 0.0f;
    int p = std::clamp(precision, 0, kMaxPrecision);

    if (adaptive) {
        const float a = std::fabs(x);
        if (a >= 1000.0f) {
            const int thousandsPrecision = a < 10000.0f    ? p
                                           : a < 100000.0f ? std::max(p - 1, 0)
                                                           : std::max(p - 2, 0);
            const float thousands = static_cast<float>(static_cast<double>(x) * 0.001);
            return formatParameterNumber(thousands, thousandsPrecision, trim, false) + "k";
        }
        if (a >= 100.0f)
            p = std::max(p - 2, 0);
        else if (a >= 10.0f)
            p = std::max(p - 1, 0);
    }

    // Fixed notation straight from the number, never through the process locale. The largest
    // float has 39 integer digits; with sign, point and kMaxPrecision decimals that fits.
    char buffer[64];
    const double value = p == 0 ? std::round(static_cast<double>(x)) : static_cast<double>(x);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, p);
    std::string text(buffer, result.ptr);

    if (trim && p > 0) {
        const std::size_t last = text.find_last_not_of('0');
        text.erase(text[last] == '.' ? last : last + 1);
    }
    // A value that rounds to zero is zero, whatever its sign was.
    if (!text.empty() && text.front() == '-' && !hasNonZeroDigit(text))
        text.erase(0, 1);
    return text;
}

} // namespace Toolkit
