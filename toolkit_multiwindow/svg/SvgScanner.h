#pragma once

#include <cstddef>
#include <string_view>

namespace Toolkit::svg {

// A cursor over attribute text for the number grammar of SVG (sign, digits, fraction, exponent;
// "1.5.5" is two numbers). Numbers are read locale-independently, and one that is not finite in
// single precision is a failure, so no infinity or NaN ever leaves the reader.
class SvgScanner {
  public:
    explicit SvgScanner(std::string_view text) : text(text) {}

    bool atEnd() const { return pos >= text.size(); }
    char peek() const { return atEnd() ? '\0' : text[pos]; }
    void advance() { ++pos; }
    std::string_view rest() const { return text.substr(pos); }

    void skipSpaces();
    // Spaces, at most one comma, spaces.
    void skipCommaSpaces();
    // A number at the cursor (no spaces skipped); on failure the cursor stays.
    bool number(float& out);
    // An arc flag: a single '0' or '1', needing no separator after it.
    bool flag(bool& out);

    // The whole text as one number with an optional unit suffix after it.
    static bool numberWithSuffix(std::string_view text, float& value, std::string_view& suffix);

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
    // The text without the white space at either end.
    static std::string_view trim(std::string_view s) {
        while (!s.empty() && isSpace(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && isSpace(s.back()))
            s.remove_suffix(1);
        return s;
    }

  private:
    std::string_view text;
    std::size_t pos = 0;
};

} // namespace Toolkit::svg
