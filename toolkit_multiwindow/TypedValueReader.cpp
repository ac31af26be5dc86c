#include "toolkit_multiwindow/TypedValueReader.h"

#include "toolkit_multiwindow/PanParameterFormat.h"
#include "toolkit_multiwindow/ParameterFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace Toolkit {

namespace {

using Outcome = TypedValueReader::Outcome;
using Result = TypedValueReader::Result;

bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

struct Number {
    double value = 0.0;
    int decimals = 0;      // digits after the point, for the rounding of a printed range end
    std::string_view rest; // what follows the number
};

// A decimal number at the start of text: blanks, a sign, digits with "." or "," and an exponent.
// Only what a person types: no hexadecimal, no "inf" or "nan".
std::optional<Number> leadingNumber(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    std::string clean;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            clean += '-';
        ++i;
    }
    int digits = 0;
    Number number;
    for (; i < n && isDigit(text[i]); ++i, ++digits)
        clean += text[i];
    if (i + 1 < n && (text[i] == '.' || text[i] == ',') && isDigit(text[i + 1])) {
        clean += '.';
        for (++i; i < n && isDigit(text[i]); ++i, ++digits, ++number.decimals)
            clean += text[i];
    } else if (i < n && (text[i] == '.' || text[i] == ',') && digits > 0) {
        ++i; // "5." is five
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < n && (text[j] == '+' || text[j] == '-'))
            exponent += text[j++];
        if (j < n && isDigit(text[j])) {
            for (; j < n && isDigit(text[j]); ++j)
                exponent += text[j];
            clean += exponent;
            i = j;
        }
    }
    const auto [end, error] = std::from_chars(clean.data(), clean.data() + clean.size(), number.value);
    if (error == std::errc::result_out_of_range)
        number.value = clean.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    else if (error != std::errc() || end != clean.data() + clean.size())
        return std::nullopt;
    number.rest = text.substr(i);
    return number;
}

// The unit prefix a format's texts use: formats of adaptive precision print thousands as "20k".
// A typed number may carry it too, with or without the unit after it ("1k", "1 kHz", "20k Hz").
constexpr char kThousandsPrefix = 'k';
constexpr double kThousands = 1000.0;

bool startsWithThousands(std::string_view rest) {
    return !rest.empty() && lowerAscii(rest.front()) == kThousandsPrefix;
}

// A printed end of the format's range: "20k" is 20000, and its last digit weighs a thousand times
// more.
struct RangeEnd {
    double value = 0.0;
    double lastDigit = 0.0; // 0 when the text shows no decimals
};

RangeEnd rangeEnd(const Number& printed) {
    const double factor = startsWithThousands(printed.rest) ? kThousands : 1.0;
    return {printed.value * factor, printed.decimals > 0 ? std::pow(10.0, -printed.decimals) * factor : 0.0};
}

// Whether the format's range texts write thousands with the prefix.
bool usesThousands(const PluginUtility::ParameterFormat& format) {
    for (const float end : {0.0f, 1.0f}) {
        const std::string text = format.toEditString(end);
        const auto printed = leadingNumber(text);
        if (printed && startsWithThousands(printed->rest))
            return true;
    }
    return false;
}

float clamp01(float x) {
    return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
}

// The shortest text that reads back as x, for the format's own reader.
std::string numberText(double x) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// "C", "L 30", "R 30%", "30 L", or a signed percentage (negative is left); 100 % is either side.
Result readPan(std::string_view text) {
    std::string_view t = trimmed(text);
    if (equalsIgnoringCase(t, "C") || equalsIgnoringCase(t, "center") || equalsIgnoringCase(t, "centre"))
        return {Outcome::Read, 0.5f};
    int side = 0;
    if (!t.empty() && (lowerAscii(t.front()) == 'l' || lowerAscii(t.front()) == 'r')) {
        side = lowerAscii(t.front()) == 'l' ? -1 : 1;
        t.remove_prefix(1);
    }
    const auto number = leadingNumber(t);
    if (!number)
        return {};
    std::string_view rest = trimmed(number->rest);
    if (!rest.empty() && rest.front() == '%')
        rest = trimmed(rest.substr(1));
    if (side == 0 && !rest.empty() && (lowerAscii(rest.front()) == 'l' || lowerAscii(rest.front()) == 'r'))
        side = lowerAscii(rest.front()) == 'l' ? -1 : 1;
    const double percent = side != 0 ? side * std::fabs(number->value) : number->value;
    const float normalised = clamp01(static_cast<float>(0.5 + percent / 200.0));
    return {std::fabs(percent) <= 100.0 ? Outcome::Read : Outcome::OutOfRange, normalised};
}

// Names and switches: a name the format shows (an enumeration reads any other text as its first
// entry), or a number within the plain range.
Result readName(const PluginUtility::ParameterFormat& format, std::string_view text,
                const std::optional<Number>& number) {
    const float normalised = format.fromEditString(text);
    if (!(normalised >= 0.0f && normalised <= 1.0f))
        return {number ? Outcome::OutOfRange : Outcome::NotUnderstood, number ? clamp01(normalised) : 0.0f};
    if (!number)
        return {equalsIgnoringCase(format.toEditString(normalised), trimmed(text)) ? Outcome::Read
                                                                                   : Outcome::NotUnderstood,
                normalised};
    const double bottom = std::min(format.mapValue(0.0f), format.mapValue(1.0f));
    const double top = std::max(format.mapValue(0.0f), format.mapValue(1.0f));
    return {number->value < bottom || number->value > top ? Outcome::OutOfRange : Outcome::Read, normalised};
}

} // namespace

TypedValueReader::Result TypedValueReader::read(const PluginUtility::ParameterFormat& format,
                                                std::string_view text) {
    if (dynamic_cast<const PluginUtility::PanParameterFormat*>(&format) != nullptr)
        return readPan(text);
    if (equalsIgnoringCase(trimmed(text), "-inf")) {
        const float bottom = format.fromEditString("-inf");
        return {Outcome::Read, bottom >= 0.0f ? clamp01(bottom) : 0.0f};
    }

    const auto number = leadingNumber(text);
    // The numbers' units are read from the texts, which therefore live as long as the numbers.
    const std::string lowText = format.toEditString(0.0f);
    const std::string highText = format.toEditString(1.0f);
    const auto low = leadingNumber(lowText);
    const auto high = leadingNumber(highText);
    if (!low || !high)
        return readName(format, text, number);
    if (!number)
        return {};

    double value = number->value;
    const std::string_view unit = trimmed(number->rest);
    const std::string_view suffix = trimmed(format.displaySuffix());
    if (equalsIgnoringCase(suffix, "s") && unit.size() >= 2 && equalsIgnoringCase(unit.substr(0, 2), "ms"))
        value /= 1000.0;
    else if (startsWithThousands(unit) && usesThousands(format))
        value *= kThousands;
    // The format's own reader does the unit's arithmetic (percent, dB, a curve).
    const float normalised = format.fromEditString(numberText(value));
    if (!(normalised >= 0.0f))
        return {};

    // Formats of numbers clamp what they read, so the number is checked against the printed ends
    // of the range: within half a printed digit where an end shows decimals, else within a
    // ten-thousandth of the range, or of the end where that is less (the bottom of 20 Hz to 20 kHz
    // would otherwise take 19 Hz).
    const RangeEnd lowEnd = rangeEnd(*low);
    const RangeEnd highEnd = rangeEnd(*high);
    const RangeEnd& bottom = lowEnd.value <= highEnd.value ? lowEnd : highEnd;
    const RangeEnd& top = lowEnd.value <= highEnd.value ? highEnd : lowEnd;
    const double span = std::isfinite(top.value - bottom.value) ? top.value - bottom.value : 0.0;
    auto slack = [span](const RangeEnd& end) {
        if (end.lastDigit > 0.0)
            return 0.5 * end.lastDigit;
        return 1e-4 * (end.value != 0.0 ? std::min(span, std::fabs(end.value)) : span);
    };
    const bool inRange = value >= bottom.value - slack(bottom) && value <= top.value + slack(top);
    return {inRange ? Outcome::Read : Outcome::OutOfRange, clamp01(normalised)};
}

bool TypedValueReader::isOwnUnit(const PluginUtility::ParameterFormat& format, std::string_view unit) {
    unit = trimmed(unit);
    if (unit.empty())
        return true;
    // The suffix's own blanks (" dB") are no part of the unit.
    const std::string_view own = trimmed(format.displaySuffix());
    if (equalsIgnoringCase(own, "s") && equalsIgnoringCase(unit, "ms"))
        return true;
    if (startsWithThousands(unit) && usesThousands(format)) {
        unit = trimmed(unit.substr(1));
        if (unit.empty())
            return true;
    }
    return equalsIgnoringCase(unit, own);
}

std::optional<std::string_view> TypedValueReader::unitAfterNumber(std::string_view text) {
    const auto number = leadingNumber(text);
    if (!number)
        return std::nullopt;
    return trimmed(number->rest);
}

} // namespace Toolkit
