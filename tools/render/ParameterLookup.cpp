#include "tools/render/ParameterLookup.h"

#include "toolkit_multiwindow/ParameterFormat.h"
#include "toolkit_multiwindow/PluginInterface.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace halvo::tools {

namespace {

bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

struct LeadingNumber {
    double value;
    int decimals; // digits after the point, for the rounding of a printed range end
};

// The number a text starts with, read as the formats read it (decimal comma accepted, blanks
// skipped, the unit after it ignored); never through the process locale.
std::optional<LeadingNumber> leadingNumber(std::string_view text) {
    std::string buffer(text);
    std::replace(buffer.begin(), buffer.end(), ',', '.');
    const char* cursor = buffer.data();
    const char* const end = cursor + buffer.size();
    while (cursor < end && isBlank(*cursor))
        ++cursor;
    bool negative = false;
    if (cursor < end && (*cursor == '+' || *cursor == '-')) {
        negative = *cursor == '-';
        ++cursor;
    }
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(cursor, end, value, std::chars_format::general);
    if (ec != std::errc() || std::isnan(value))
        return std::nullopt;
    int decimals = 0;
    const char* point = std::find(cursor, ptr, '.');
    if (point != ptr) {
        const char* digit = point + 1;
        while (digit < ptr && *digit >= '0' && *digit <= '9') {
            ++decimals;
            ++digit;
        }
    }
    return LeadingNumber{negative ? -value : value, decimals};
}

} // namespace

ParameterLookup::ParameterLookup(Toolkit::PluginInterface& pluginObject) : plugin(pluginObject) {}

int ParameterLookup::find(std::string_view name) const {
    const int count = plugin.getParameterCount();
    for (int index = 0; index < count; ++index) {
        if (name == plugin.getParameterName(index) || name == plugin.getParameterId(index))
            return index;
    }
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int hostId = 0;
        const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), hostId);
        if (ec == std::errc() && ptr == name.data() + name.size()) {
            const int index = plugin.getParameterIndexFromHostIndex(hostId);
            if (index >= 0 && index < count)
                return index;
        }
    }
    for (int index = 0; index < count; ++index) {
        if (equalsIgnoringCase(name, plugin.getParameterName(index)) ||
            equalsIgnoringCase(name, plugin.getParameterId(index)))
            return index;
    }
    throw std::invalid_argument(std::string("unknown parameter \"").append(name) + "\"");
}

float ParameterLookup::normalisedValue(int index, std::string_view text) const {
    const std::string value(text);
    const auto number = leadingNumber(value);
    auto unreadable = [&] {
        return std::invalid_argument("cannot read \"" + value + "\" as a value of " + describe(index));
    };
    auto outOfRange = [&] {
        return std::invalid_argument("value " + value + " is out of range for " + describe(index));
    };

    const float normalised = plugin.getParameterValueFromEditString(index, value.c_str());
    if (!(normalised >= 0.0f && normalised <= 1.0f))
        throw number ? outOfRange() : unreadable();

    const auto low = leadingNumber(editText(index, 0.0f));
    const auto high = leadingNumber(editText(index, 1.0f));
    if (!low || !high) {
        // Names or switches. A name must be one the format shows (an enumeration reads any other
        // text as its first entry); a number is an index within the plain range.
        if (!number) {
            if (!equalsIgnoringCase(editText(index, normalised), value))
                throw unreadable();
            return normalised;
        }
        const auto format = plugin.getParameterFormat(index);
        if (format) {
            const double bottom = std::min(format->mapValue(0.0f), format->mapValue(1.0f));
            const double top = std::max(format->mapValue(0.0f), format->mapValue(1.0f));
            if (number->value < bottom || number->value > top)
                throw outOfRange();
        }
        return normalised;
    }

    // Formats of numbers clamp what they read (and the linear ones take a text without a number as
    // -1), so the number is checked against the printed ends of the range: within half a printed
    // digit where an end shows decimals, else within a ten-thousandth of the range.
    if (!number)
        throw unreadable();
    const auto& bottom = low->value <= high->value ? *low : *high;
    const auto& top = low->value <= high->value ? *high : *low;
    const double span = std::isfinite(top.value - bottom.value) ? top.value - bottom.value : 0.0;
    auto slack = [span](const LeadingNumber& end) {
        return end.decimals > 0 ? 0.5 * std::pow(10.0, -end.decimals) : 1e-4 * span;
    };
    if (number->value < bottom.value - slack(bottom) || number->value > top.value + slack(top))
        throw outOfRange();
    return normalised;
}

std::string ParameterLookup::describe(int index) const {
    const std::string suffix = plugin.getParameterDisplaySuffix(index);
    return std::string("\"") + std::string(plugin.getParameterName(index)) + "\" (" + editText(index, 0.0f) +
           " to " + editText(index, 1.0f) + suffix + ")";
}

std::string ParameterLookup::editText(int index, float normalised) const {
    char text[Toolkit::PluginInterface::kUnsizedTextBufferSize] = {};
    plugin.getParameterEditString(index, normalised, text);
    text[sizeof text - 1] = '\0';
    return text;
}

} // namespace halvo::tools
