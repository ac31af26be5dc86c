#include "toolkit_multiwindow/svg/SvgScanner.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace Toolkit::svg {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void SvgScanner::skipSpaces() {
    while (!atEnd() && isSpace(text[pos]))
        ++pos;
}

void SvgScanner::skipCommaSpaces() {
    skipSpaces();
    if (peek() == ',') {
        ++pos;
        skipSpaces();
    }
}

bool SvgScanner::number(float& out) {
    size_t i = pos;
    const size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t mantissaStart = i;
    size_t digits = 0;
    while (i < n && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        size_t j = i + 1;
        size_t fraction = 0;
        while (j < n && isDigit(text[j])) {
            ++j;
            ++fraction;
        }
        if (fraction > 0 || digits > 0) {
            i = j;
            digits += fraction;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // An exponent only when digits follow: "1em" is a number and a unit.
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    double value = 0.0;
    const char* first = text.data() + mantissaStart;
    const char* last = text.data() + i;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is no number.
        if (std::fabs(value) > 1.0)
            return false;
        value = 0.0;
    } else if (result.ec != std::errc() || result.ptr != last) {
        return false;
    }
    if (negative)
        value = -value;
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        return false;
    out = static_cast<float>(value);
    pos = i;
    return true;
}

bool SvgScanner::flag(bool& out) {
    const char c = peek();
    if (c != '0' && c != '1')
        return false;
    out = c == '1';
    ++pos;
    return true;
}

bool SvgScanner::numberWithSuffix(std::string_view text, float& value, std::string_view& suffix) {
    SvgScanner s(text);
    s.skipSpaces();
    if (!s.number(value))
        return false;
    std::string_view rest = s.rest();
    while (!rest.empty() && isSpace(rest.back()))
        rest.remove_suffix(1);
    suffix = rest;
    return true;
}

} // namespace Toolkit::svg
