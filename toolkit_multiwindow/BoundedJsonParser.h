#pragma once
// Reads untrusted JSON texts (state chunks, stored trees) without trusting their shape. Our JSON
// code copies, writes and destroys values recursively, so a text nested deep enough would run a
// thread out of stack long after it was parsed; other parsers recurse while parsing. The check
// here walks the text iteratively and refuses it before any value is built.
//
// Strict JSON only: one value, no comments, nothing but whitespace after it.

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace Toolkit {

class BoundedJsonParser {
  public:
    // True when text is one JSON value whose arrays and objects are nested at most maxDepth deep
    // (a top-level array or object counts 1, a lone number 0). Any text is safe to hand in.
    static bool accepts(std::string_view text, int maxDepth) noexcept;

    // The value of an accepted text; empty for any other. Json is nlohmann::json, or
    // nlohmann::ordered_json where the order of object members matters.
    template <typename Json> static std::optional<Json> parse(std::string_view text, int maxDepth) {
        if (!accepts(text, maxDepth))
            return std::nullopt;
        Json value = Json::parse(text.begin(), text.end(), nullptr, false);
        if (value.is_discarded())
            return std::nullopt;
        return value;
    }
};

} // namespace Toolkit
