#include "tools/render/ParameterLookup.h"

#include "toolkit_multiwindow/OnOffParameterFormat.h"
#include "toolkit_multiwindow/PanParameterFormat.h"
#include "toolkit_multiwindow/ParameterFormat.h"
#include "toolkit_multiwindow/PluginInterface.h"
#include "toolkit_multiwindow/TypedValueReader.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace halvo::tools {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// A position between left and right reads "C", a side and a number ("L 30", "R 30%", "30% L") or a
// signed number ("-30"); a percentage without a side is another parameter's unit, and anything after
// the side another unit again.
bool isPanText(std::string_view text) {
    const auto isSide = [](char c) { return lowerAscii(c) == 'l' || lowerAscii(c) == 'r'; };
    const auto trimmed = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
            t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
            t.remove_suffix(1);
        return t;
    };
    std::string_view t = trimmed(text);
    if (equalsIgnoringCase(t, "c") || equalsIgnoringCase(t, "center") || equalsIgnoringCase(t, "centre"))
        return true;
    bool sided = !t.empty() && isSide(t.front());
    if (sided)
        t.remove_prefix(1);
    const auto rest = Toolkit::TypedValueReader::unitAfterNumber(t);
    if (!rest)
        return true; // no number: the reader refuses it with its own message
    std::string_view unit = *rest;
    const bool percent = !unit.empty() && unit.front() == '%';
    if (percent)
        unit = trimmed(unit.substr(1));
    if (!sided && unit.size() == 1 && isSide(unit.front())) {
        sided = true;
        unit = {};
    }
    return unit.empty() && (sided || !percent);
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
    // The editor's knobs read typed values with the same reader, so both take the same texts.
    static const Toolkit::PluginUtility::ParameterFormat plain;
    const auto format = plugin.getParameterFormat(index);
    // A switch takes 0 and 1 like a plain parameter, besides its names.
    if (dynamic_cast<const Toolkit::PluginUtility::OnOffParameterFormat*>(format.get()) != nullptr &&
        Toolkit::TypedValueReader::unitAfterNumber(text) == std::string_view()) {
        const auto asPlain = Toolkit::TypedValueReader::read(plain, text);
        if (asPlain.outcome == Toolkit::TypedValueReader::Outcome::Read &&
            (asPlain.normalised == 0.0f || asPlain.normalised == 1.0f))
            return asPlain.normalised;
    }
    refuseForeignUnit(index, text);
    const auto reading = Toolkit::TypedValueReader::read(format ? *format : plain, text);
    switch (reading.outcome) {
    case Toolkit::TypedValueReader::Outcome::Read:
        return reading.normalised;
    case Toolkit::TypedValueReader::Outcome::OutOfRange:
        throw std::invalid_argument(std::string("value ").append(text) + " is out of range for " +
                                    describe(index));
    case Toolkit::TypedValueReader::Outcome::Ambiguous:
        throw std::invalid_argument(std::string("\"").append(text) + "\" is ambiguous for " +
                                    describe(index) +
                                    ": a separator before three digits may group thousands or mark "
                                    "decimals; write thousands without a separator, and decimals with "
                                    "fewer or more digits than three");
    case Toolkit::TypedValueReader::Outcome::NotUnderstood:
        break;
    }
    throw std::invalid_argument(std::string("cannot read \"").append(text) + "\" as a value of " +
                                describe(index));
}

void ParameterLookup::refuseForeignUnit(int index, std::string_view text) const {
    const auto format = plugin.getParameterFormat(index);
    if (dynamic_cast<const Toolkit::PluginUtility::PanParameterFormat*>(format.get()) != nullptr) {
        if (!isPanText(text))
            throw std::invalid_argument(std::string("\"").append(text) + "\" is not in the unit of " +
                                        describe(index) +
                                        ": give a side and a percentage (\"L 30\", \"R 30%\") or C");
        return;
    }
    if (!format)
        return;
    using Toolkit::TypedValueReader;
    const auto unit = TypedValueReader::unitAfterNumber(text);
    // Names and switches read their own texts; only numbers carry a unit.
    if (!unit || unit->empty() || !TypedValueReader::unitAfterNumber(format->toEditString(0.0f)) ||
        !TypedValueReader::unitAfterNumber(format->toEditString(1.0f)))
        return;
    // The suffix's own blanks (" dB") are no part of the unit.
    const std::string suffixed = "0" + format->displaySuffix();
    const std::string_view own = TypedValueReader::unitAfterNumber(suffixed).value_or("");
    if (TypedValueReader::isOwnUnit(*format, *unit))
        return;
    throw std::invalid_argument(
        std::string("\"").append(text) + "\" is not in the unit of " + describe(index) +
        (own.empty() ? std::string(": give a number without a unit") : ": give it in " + std::string(own)));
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
