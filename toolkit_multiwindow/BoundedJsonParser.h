#pragma once
// Reads untrusted JSON texts (state chunks, stored trees) without trusting their shape. Our JSON
// code copies, writes and destroys values recursively, so a text nested deep enough would run a
// thread out of stack long after it was parsed; other parsers recurse while parsing. The text is
// walked iteratively and refused at its first level too deep, before anything deeper is built.
//
// Strict JSON only: one value, no comments, nothing but whitespace after it.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Toolkit {

class BoundedJsonParser {
  public:
    // The value of text when it is one JSON value whose arrays and objects are nested at most
    // maxDepth deep (a top-level array or object counts 1, a lone number 0); empty for any other.
    // Any text is safe to hand in. Json is nlohmann::json, or nlohmann::ordered_json where the
    // order of object members matters. One pass: the depth is checked while the value is built,
    // and a text nested too deeply stops at the first level too many, with nothing deeper built.
    template <typename Json> static std::optional<Json> parse(std::string_view text, int maxDepth) {
        Json value;
        BoundedBuilder<Json> builder(value, maxDepth);
        if (!Json::sax_parse(text.begin(), text.end(), &builder) || builder.refused())
            return std::nullopt;
        return std::optional<Json>(std::move(value));
    }

  private:
    // The library's own builder of parsed values, with the nesting counted on the way in.
    template <typename Json> class BoundedBuilder {
      public:
        using number_integer_t = typename Json::number_integer_t;
        using number_unsigned_t = typename Json::number_unsigned_t;
        using number_float_t = typename Json::number_float_t;
        using string_t = typename Json::string_t;
        using binary_t = typename Json::binary_t;

        BoundedBuilder(Json& value, int limit) : builder(value, false), maxDepth(limit) {}

        bool null() { return builder.null(); }
        bool boolean(bool flag) { return builder.boolean(flag); }
        bool number_integer(number_integer_t number) { return builder.number_integer(number); }
        bool number_unsigned(number_unsigned_t number) { return builder.number_unsigned(number); }
        bool number_float(number_float_t number, const string_t& text) {
            return builder.number_float(number, text);
        }
        bool string(string_t& text) { return builder.string(text); }
        bool binary(binary_t& bytes) { return builder.binary(bytes); }
        bool start_object(std::size_t size) { return enter() && builder.start_object(size); }
        bool key(string_t& name) { return builder.key(name); }
        bool end_object() { return leave() && builder.end_object(); }
        bool start_array(std::size_t size) { return enter() && builder.start_array(size); }
        bool end_array() { return leave() && builder.end_array(); }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
            failed = true;
            return false;
        }

        bool refused() const { return failed || builder.is_errored(); }

      private:
        bool enter() {
            if (++depth <= maxDepth)
                return true;
            failed = true;
            return false;
        }
        bool leave() {
            --depth;
            return true;
        }

        nlohmann::detail::json_sax_dom_parser<Json> builder;
        int maxDepth;
        int depth = 0;
        bool failed = false;
    };
};

} // namespace Toolkit
