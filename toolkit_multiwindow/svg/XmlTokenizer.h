#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Toolkit::svg {

// A lenient XML tokenizer for SVG documents. It never loads or processes a DTD (a DOCTYPE and
// its internal subset are skipped), never resolves external entities, and expands only the five
// predefined entities and numeric character references. The handler always sees a balanced
// stream: a stray end tag is dropped, an end tag closes the elements it skips, elements still
// open at the end are closed. Elements nested deeper than kMaxDepth are skipped with their
// content, and attributes beyond kMaxAttributes on one element are ignored.
class XmlTokenizer {
  public:
    static constexpr std::size_t kMaxDepth = 128;
    static constexpr std::size_t kMaxAttributes = 256;

    struct Attribute {
        std::string name;
        std::string value; // entities expanded
    };

    class Handler {
      public:
        virtual ~Handler() = default;
        virtual void startElement(std::string_view name, const std::vector<Attribute>& attributes) = 0;
        virtual void endElement(std::string_view name) = 0;
        // Character data of the innermost open element (entities expanded; CDATA as it stands).
        virtual void text(std::string_view text) = 0;
        // True once the handler wants nothing more: the tokenizer ends without closing elements.
        virtual bool stopped() const { return false; }
    };

    static void tokenize(std::string_view input, Handler& handler);

    static std::string expandEntities(std::string_view raw);
};

} // namespace Toolkit::svg
