#include "toolkit_multiwindow/ParameterFormat.h"

#include "toolkit_multiwindow/BoundedText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace Toolkit {

namespace {

// The blanks of the C locale, which "%f" skips before a number.
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (lowerAscii(c) >= 'a' && lowerAscii(c) <= 'f');
}

// from_chars leaves the value alone when the number is beyond float's range; "%f" gives infinity
// for a number too large and zero for one too small. The matched text [begin, end) tells which:
// its order of magnitude (digits, or bits for hexadecimal) is positive only for an overflow.
bool overflows(const char* begin, const char* end, bool hex) {
    const char exponentMark = hex ? 'p' : 'e';
    bool afterPoint = false;
    bool seenNonZero = false;
    long long integerDigits = 0;
    long long leadingFractionZeros = 0;
    const char* cursor = begin;
    for (; cursor < end; ++cursor) {
        const char c = *cursor;
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        if (lowerAscii(c) == exponentMark)
            break;
        if (!seenNonZero && c == '0') {
            if (afterPoint)
                ++leadingFractionZeros;
            continue;
        }
        seenNonZero = true;
        if (!afterPoint)
            ++integerDigits;
    }
    if (!seenNonZero)
        return false;

    constexpr long long kExponentLimit = 1'000'000'000'000'000LL;
    long long exponent = 0;
    if (cursor < end) {
        ++cursor;
        bool negative = false;
        if (cursor < end && (*cursor == '+' || *cursor == '-')) {
            negative = *cursor == '-';
            ++cursor;
        }
        const auto [ptr, ec] = std::from_chars(cursor, end, exponent);
        if (ec == std::errc::result_out_of_range)
            exponent = kExponentLimit;
        exponent = std::min(exponent, kExponentLimit);
        if (negative)
            exponent = -exponent;
    }
    const long long digitWeight = hex ? 4 : 1;
    const long long order = (integerDigits > 0 ? integerDigits : -leadingFractionZeros) * digitWeight;
    return order + exponent > 0;
}

} // namespace

PluginUtility::ParameterFormat::~ParameterFormat() = default;

float PluginUtility::ParameterFormat::mapValue(float normalised) const {
    return finiteNormalised(normalised);
}

float PluginUtility::ParameterFormat::unmapValue(float plain) const {
    return finiteNormalised(plain);
}

float PluginUtility::ParameterFormat::clampMappedValue(float plain) const {
    if (std::isnan(plain) || plain < 0.0f)
        return 0.0f;
    if (plain > 1.0f)
        return 1.0f;
    return plain;
}

std::string PluginUtility::ParameterFormat::toEditString(float normalised) const {
    return formatParameterNumber(finiteNormalised(normalised), 4, true, false);
}

float PluginUtility::ParameterFormat::fromEditString(std::string_view text) const {
    const std::optional<float> number = readEditNumber(text);
    if (!number || !std::isfinite(*number))
        return kNotUnderstood;
    return *number;
}

std::string PluginUtility::ParameterFormat::toDisplayString(float normalised) const {
    return formatParameterNumber(finiteNormalised(normalised), 2, true, false);
}

const std::string& PluginUtility::ParameterFormat::displaySuffix() const {
    static const std::string none;
    return none;
}

int PluginUtility::ParameterFormat::decimals() const {
    return 0;
}

void PluginUtility::ParameterFormat::setDecimals(int) {}

std::size_t PluginUtility::ParameterFormat::writeEditString(float normalised, char* out,
                                                            std::size_t size) const {
    return BoundedText::copy(toEditString(normalised), out, size);
}

std::size_t PluginUtility::ParameterFormat::writeDisplayString(float normalised, char* out,
                                                               std::size_t size) const {
    return BoundedText::copy(toDisplayString(normalised), out, size);
}

float PluginUtility::ParameterFormat::finiteNormalised(float normalised) {
    if (std::isnan(normalised))
        return 0.0f;
    if (std::isinf(normalised))
        return normalised > 0.0f ? 1.0f : 0.0f;
    return normalised;
}

std::optional<float> PluginUtility::ParameterFormat::readEditNumber(std::string_view text) {
    // Hosts and users type decimal commas; numbers are always read with a point, never through
    // the process locale.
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
    if (cursor == end || *cursor == '+' || *cursor == '-')
        return std::nullopt;

    float value = 0.0f;
    if (end - cursor >= 2 && cursor[0] == '0' && lowerAscii(cursor[1]) == 'x') {
        const char* const digits = cursor + 2;
        const bool hasDigits =
            digits < end &&
            (isHexDigit(*digits) || (*digits == '.' && digits + 1 < end && isHexDigit(digits[1])));
        if (hasDigits) {
            const auto [ptr, ec] = std::from_chars(digits, end, value, std::chars_format::hex);
            if (ec == std::errc::result_out_of_range)
                value = overflows(digits, ptr, true) ? std::numeric_limits<float>::infinity() : 0.0f;
        }
        // Without hexadecimal digits only the "0" before the "x" is a number.
    } else {
        const auto [ptr, ec] = std::from_chars(cursor, end, value, std::chars_format::general);
        if (ec == std::errc::invalid_argument)
            return std::nullopt;
        if (ec == std::errc::result_out_of_range)
            value = overflows(cursor, ptr, false) ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    return negative ? -value : value;
}

bool PluginUtility::ParameterFormat::equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

} // namespace Toolkit
