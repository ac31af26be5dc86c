#include "toolkit_multiwindow/StateChunkWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace Toolkit {

namespace {

// Fixed notation for decimal point positions in (kMinPoint, kMaxPoint], scientific beyond: the
// layout the JSON library gives its own doubles, so that texts read the same either way.
constexpr int kMinPoint = -4;
constexpr int kMaxPoint = 15;

template <typename Integer> void appendInteger(std::string& out, Integer value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace

std::string StateChunkWriter::write(const nlohmann::json& value) {
    std::string out;
    append(out, value, 0);
    return out;
}

std::string StateChunkWriter::writeNumber(double value) {
    std::string out;
    appendDouble(out, value);
    return out;
}

void StateChunkWriter::append(std::string& out, const nlohmann::json& value, int depth) {
    using Type = nlohmann::json::value_t;
    if (value.is_structured() && ++depth > kMaxNesting)
        throw std::length_error("State chunk nested too deeply");
    switch (value.type()) {
    case Type::null:
        out += "null";
        return;
    case Type::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Type::number_integer:
        appendInteger(out, value.get<std::int64_t>());
        return;
    case Type::number_unsigned:
        appendInteger(out, value.get<std::uint64_t>());
        return;
    case Type::number_float:
        appendDouble(out, value.get<double>());
        return;
    case Type::string:
        appendString(out, value.get_ref<const std::string&>());
        return;
    case Type::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            append(out, element, depth);
        }
        out += ']';
        return;
    }
    case Type::object: {
        // The library's objects iterate in ascending byte order of their keys.
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, key);
            out += ':';
            append(out, member, depth);
        }
        out += '}';
        return;
    }
    case Type::binary:
    case Type::discarded:
        out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
}

void StateChunkWriter::appendString(std::string& out, const std::string& text) {
    // Printable ASCII without a quote or a backslash is written as it is; anything else takes the
    // library's escaping and its replacement of invalid UTF-8.
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    if (!plain) {
        out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

void StateChunkWriter::appendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (std::signbit(value)) {
        out += '-';
        value = -value;
    }
    if (value == 0.0) {
        out += "0.0";
        return;
    }

    // The shortest round-trip digits come from to_chars; only their layout is ours.
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t mark = scientific.find('e');
    char digitBuffer[40];
    std::size_t digitCount = 0;
    for (const char c : scientific.substr(0, mark))
        if (c != '.')
            digitBuffer[digitCount++] = c;
    const std::string_view digits(digitBuffer, digitCount);
    int exponent = 0;
    const std::string_view exponentText = scientific.substr(mark + 1);
    const char* exponentStart = exponentText.data() + (exponentText.front() == '+' ? 1 : 0);
    std::from_chars(exponentStart, exponentText.data() + exponentText.size(), exponent);
    const int k = static_cast<int>(digits.size());
    const int point = exponent + 1; // value = 0.digits x 10^point

    if (k <= point && point <= kMaxPoint) {
        out += digits;
        out.append(static_cast<std::size_t>(point - k), '0');
        out += ".0";
    } else if (0 < point && point <= kMaxPoint) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (kMinPoint < point && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        const int e = point - 1;
        out += e < 0 ? '-' : '+';
        const int magnitude = std::abs(e);
        if (magnitude < 10)
            out += '0';
        appendInteger(out, magnitude);
    }
}

} // namespace Toolkit
