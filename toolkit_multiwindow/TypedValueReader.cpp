#include "toolkit_multiwindow/TypedValueReader.h"

#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"
#include "toolkit_multiwindow/PanParameterFormat.h"
#include "toolkit_multiwindow/ParameterFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include <langinfo.h>
#include <locale.h>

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
    double value = 0.0;    // with the last separator read as the decimal point
    int decimals = 0;      // digits after the point, for the rounding of a printed range end
    std::string_view rest; // what follows the number
    // "20,000" or "1.500": one separator, then three digits, after one to three digits that do not
    // start with 0. Digit grouping writes thousands so, and a decimal point writes decimals so.
    std::optional<double> grouped; // the reading with the separator as a digit group
    char separator = 0;            // the separator of that form
    std::string_view numeral;      // the digits as typed, with the sign and separators
};

// A number in the form from_chars reads; huge exponents give an infinity of their sign.
std::optional<double> numberOf(const std::string& clean) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (error == std::errc::result_out_of_range)
        return clean.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    if (error != std::errc() || end != clean.data() + clean.size())
        return std::nullopt;
    return value;
}

bool isSeparator(char c) {
    return c == '.' || c == ',';
}

// A decimal number at the start of text: blanks, a sign, digits and an exponent. Digits may be
// grouped in threes by "." or ",", and the last separator of another kind ("20.000,5"), or a lone
// one, is the decimal point; other mixes of separators are no number. Only what a person types:
// no hexadecimal, no "inf" or "nan".
std::optional<Number> leadingNumber(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    const std::size_t numeralStart = i;
    std::string clean;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            clean += '-';
        ++i;
    }
    const std::size_t leadStart = i;
    while (i < n && isDigit(text[i]))
        ++i;
    const std::string_view lead = text.substr(leadStart, i - leadStart);

    struct Group {
        char separator;
        std::string_view digits;
    };
    constexpr std::size_t kMaxGroups = 8;
    Group groups[kMaxGroups] = {};
    std::size_t count = 0;
    while (i + 1 < n && isSeparator(text[i]) && isDigit(text[i + 1])) {
        if (count == kMaxGroups)
            return std::nullopt;
        std::size_t j = i + 1;
        while (j < n && isDigit(text[j]))
            ++j;
        groups[count++] = {text[i], text.substr(i + 1, j - i - 1)};
        i = j;
    }
    if (count == 0 && i < n && isSeparator(text[i]) && !lead.empty())
        ++i; // "5." is five
    if (lead.empty() && count == 0)
        return std::nullopt;
    const std::string_view numeral = text.substr(numeralStart, i - numeralStart);

    const bool groupLead = !lead.empty() && lead.size() <= 3 && lead.front() != '0';
    auto isGroup = [](const Group& group) { return group.digits.size() == 3; };
    Number number;
    number.numeral = numeral;
    clean += lead;
    if (count == 1) {
        clean += '.';
        clean += groups[0].digits;
        number.decimals = static_cast<int>(groups[0].digits.size());
        if (groupLead && isGroup(groups[0]))
            number.separator = groups[0].separator;
    } else if (count > 1) {
        // Groups of three behind one kind of separator, then a decimal point of the other kind.
        if (!groupLead)
            return std::nullopt;
        const char grouping = groups[0].separator;
        const bool lastIsPoint = groups[count - 1].separator != grouping;
        const std::size_t grouped = lastIsPoint ? count - 1 : count;
        for (std::size_t g = 0; g < grouped; ++g) {
            if (groups[g].separator != grouping || !isGroup(groups[g]))
                return std::nullopt;
            clean += groups[g].digits;
        }
        if (lastIsPoint) {
            clean += '.';
            clean += groups[count - 1].digits;
            number.decimals = static_cast<int>(groups[count - 1].digits.size());
        }
    }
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
    const auto value = numberOf(clean);
    if (!value)
        return std::nullopt;
    number.value = *value;
    if (number.separator != 0) {
        // The same digits without the point.
        std::string whole = clean;
        whole.erase(whole.find('.'), 1);
        number.grouped = numberOf(whole);
    }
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

using Separators = TypedValueReader::Separators;

// The reading of a number to take: the only one it has, or for a lone separator before three digits
// the decimal point where the format prints the text so (printedSo), or where the user's locale
// names the separator; else the decimal point where only that reading lies in range (inRange) and
// its digits do not end in 0, which nobody types after a point ("1.125 s", not "100.000 Hz"). None
// when it stays ambiguous.
template <typename InRange, typename PrintedSo>
std::optional<double> chosenReading(const Number& number, Separators separators, double scale,
                                    InRange inRange, PrintedSo printedSo) {
    const double decimal = number.value * scale;
    if (number.separator == 0 || !number.grouped)
        return decimal;
    const double grouped = *number.grouped * scale;
    if (printedSo(decimal))
        return decimal;
    if (number.separator == separators.thousands)
        return grouped;
    if (number.separator == separators.decimalPoint && separators.thousands != 0)
        return decimal;
    if (inRange(decimal) && !inRange(grouped) && number.numeral.back() != '0')
        return decimal;
    return std::nullopt;
}

constexpr auto kPrintedNever = [](double) { return false; };

// "C", "L 30", "R 30%", "30 L", or a signed percentage (negative is left); 100 % is either side.
Result readPan(std::string_view text, Separators separators) {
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
    const auto value = chosenReading(
        *number, separators, 1.0, [](double x) { return std::fabs(x) <= 100.0; }, kPrintedNever);
    if (!value)
        return {Outcome::Ambiguous, 0.0f};
    std::string_view rest = trimmed(number->rest);
    if (!rest.empty() && rest.front() == '%')
        rest = trimmed(rest.substr(1));
    if (side == 0 && !rest.empty() && (lowerAscii(rest.front()) == 'l' || lowerAscii(rest.front()) == 'r'))
        side = lowerAscii(rest.front()) == 'l' ? -1 : 1;
    const double percent = side != 0 ? side * std::fabs(*value) : *value;
    const float normalised = clamp01(static_cast<float>(0.5 + percent / 200.0));
    return {std::fabs(percent) <= 100.0 ? Outcome::Read : Outcome::OutOfRange, normalised};
}

// Names and switches: a name the format shows (an enumeration reads any other text as its first
// entry), or a number within the plain range.
Result readName(const PluginUtility::ParameterFormat& format, std::string_view text,
                const std::optional<Number>& number, Separators separators) {
    const double bottom = std::min(format.mapValue(0.0f), format.mapValue(1.0f));
    const double top = std::max(format.mapValue(0.0f), format.mapValue(1.0f));
    auto inRange = [&](double x) { return x >= bottom && x <= top; };
    std::optional<double> value;
    if (number) {
        value = chosenReading(*number, separators, 1.0, inRange, kPrintedNever);
        if (!value)
            return {Outcome::Ambiguous, 0.0f};
    }
    const float normalised = value ? format.fromEditString(numberText(*value)) : format.fromEditString(text);
    if (!(normalised >= 0.0f && normalised <= 1.0f))
        return {number ? Outcome::OutOfRange : Outcome::NotUnderstood, number ? clamp01(normalised) : 0.0f};
    if (!value)
        return {equalsIgnoringCase(format.toEditString(normalised), trimmed(text)) ? Outcome::Read
                                                                                   : Outcome::NotUnderstood,
                normalised};
    return {inRange(*value) ? Outcome::Read : Outcome::OutOfRange, normalised};
}

} // namespace

TypedValueReader::Separators TypedValueReader::userSeparators() {
    Separators separators;
    // An empty name takes the locale from the environment, as setlocale does, for this object only.
    const locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return separators;
    auto mark = [](const char* text) {
        return text != nullptr && (text[0] == '.' || text[0] == ',') && text[1] == '\0' ? text[0] : '\0';
    };
    separators.decimalPoint = mark(nl_langinfo_l(RADIXCHAR, locale));
    separators.thousands = mark(nl_langinfo_l(THOUSEP, locale));
    freelocale(locale);
    return separators;
}

TypedValueReader::Result TypedValueReader::read(const PluginUtility::ParameterFormat& format,
                                                std::string_view text, Separators separators) {
    if (dynamic_cast<const PluginUtility::PanParameterFormat*>(&format) != nullptr)
        return readPan(text, separators);
    if (equalsIgnoringCase(trimmed(text), "-inf")) {
        // Silence is a value of a gain in decibels, which its format reads; no other unit has a
        // minus infinity, so elsewhere it is no value, like any other non-finite text.
        if (dynamic_cast<const PluginUtility::LogarithmicVolumeParameterFormat*>(&format) == nullptr)
            return {};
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
        return readName(format, text, number, separators);
    if (!number)
        return {};

    const std::string_view unit = trimmed(number->rest);
    const std::string_view suffix = trimmed(format.displaySuffix());
    const bool milliseconds =
        equalsIgnoringCase(suffix, "s") && unit.size() >= 2 && equalsIgnoringCase(unit.substr(0, 2), "ms");
    const bool thousands = !milliseconds && startsWithThousands(unit) && usesThousands(format);
    const double scale = milliseconds ? 1e-3 : thousands ? kThousands : 1.0;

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
    auto inRange = [&](double x) { return x >= bottom.value - slack(bottom) && x <= top.value + slack(top); };
    // The format's own edit text of a value, as the knob offers it for editing ("31.123 Hz"), is
    // never ambiguous. Milliseconds are not the format's texts.
    auto printedSo = [&](double x) {
        if (milliseconds)
            return false;
        const std::string printed = format.toEditString(clamp01(format.fromEditString(numberText(x))));
        const auto own = leadingNumber(printed);
        if (!own || startsWithThousands(own->rest) != thousands)
            return false;
        std::string typed(number->numeral.substr(number->numeral.front() == '+' ? 1 : 0));
        std::replace(typed.begin(), typed.end(), ',', '.');
        return typed == own->numeral;
    };
    const auto value = chosenReading(*number, separators, scale, inRange, printedSo);
    if (!value)
        return {Outcome::Ambiguous, 0.0f};

    // The format's own reader does the unit's arithmetic (percent, dB, a curve).
    const float normalised = format.fromEditString(numberText(*value));
    if (!(normalised >= 0.0f))
        return {};
    return {inRange(*value) ? Outcome::Read : Outcome::OutOfRange, clamp01(normalised)};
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
