#pragma once
// Writes a JSON value as the compact text of the state chunk: no whitespace, object members in
// ascending byte order of their keys, non-ASCII text kept as UTF-8, floating-point numbers in the
// shortest form that reads back as the same double ("1.0", "0.800000011920929", "1e-05").
// Invalid UTF-8 in a string is written as U+FFFD instead of failing the whole text.

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace Toolkit {

class StateChunkWriter {
  public:
    // The deepest nesting of arrays and objects in a state chunk (the root object counts 1). Our
    // chunks and editor data stay within a handful of levels; JSON code copies, writes and frees
    // values recursively, so the loader refuses a deeper chunk while parsing, before anything is
    // applied, and the writer refuses to write one.
    static constexpr int kMaxNesting = 256;

    // Throws std::length_error for a value nested deeper than kMaxNesting.
    static std::string write(const nlohmann::json& value);

    // The number text alone, for one double.
    static std::string writeNumber(double value);

  private:
    static void append(std::string& out, const nlohmann::json& value, int depth);
    static void appendString(std::string& out, const std::string& text);
    static void appendDouble(std::string& out, double value);
};

} // namespace Toolkit
