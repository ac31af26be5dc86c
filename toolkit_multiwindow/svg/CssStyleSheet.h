#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Toolkit::svg {

// The rules of a document's <style> elements, enough for icons: simple selectors made of an
// element name or "*", ids and classes ("path.a.b", "#logo", ".st0"), in comma-separated
// groups. A rule with any other selector (combinators, attributes, pseudo-classes) is skipped
// whole, as are at-rules. Declarations lose a trailing "!important".
class CssStyleSheet {
  public:
    static constexpr std::size_t kMaxRules = 4096;

    using Declaration = std::pair<std::string, std::string>;

    void parse(std::string_view text);

    // The declarations that apply to an element, weakest first: by specificity, then order.
    std::vector<Declaration> match(std::string_view tag, std::string_view id,
                                   const std::vector<std::string_view>& classes) const;

    bool empty() const { return rules.empty(); }

    // "a: b; c: d" split into trimmed pairs (also the reader of style attributes).
    static std::vector<Declaration> parseDeclarations(std::string_view text);

  private:
    struct Selector {
        std::string tag; // empty or "*" matches any element
        std::string id;
        std::vector<std::string> classes;
        int specificity = 0;
    };
    struct Rule {
        Selector selector;
        std::size_t order = 0;
        std::vector<Declaration> declarations;
    };

    static bool parseSelector(std::string_view text, Selector& out);
    void index(std::size_t rule);
    void candidates(const std::string& key, std::vector<std::size_t>& out) const;

    std::vector<Rule> rules;
    // Rules by the most telling part of their selector ("#id", ".class" or the element name), so
    // matching an element looks only at rules that can apply to it.
    std::unordered_map<std::string, std::vector<std::size_t>> rulesByKey;
    std::vector<std::size_t> universalRules;
};

} // namespace Toolkit::svg
