#include "toolkit_multiwindow/svg/CssStyleSheet.h"

#include "toolkit_multiwindow/svg/SvgScanner.h"

#include <algorithm>

namespace Toolkit::svg {

namespace {

std::string withoutComments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos)
                break;
            i = end + 2;
            out += ' ';
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool isIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// The end of a block opened at `open` ('{'), nested blocks included; npos when unterminated.
size_t blockEnd(std::string_view s, size_t open) {
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        if (s[i] == '{')
            ++depth;
        else if (s[i] == '}' && --depth == 0)
            return i;
    }
    return std::string_view::npos;
}

} // namespace

bool CssStyleSheet::parseSelector(std::string_view text, Selector& out) {
    text = SvgScanner::trim(text);
    if (text.empty())
        return false;
    size_t i = 0;
    auto ident = [&](std::string& into) {
        const size_t start = i;
        while (i < text.size() && isIdentChar(text[i]))
            ++i;
        into.assign(text.substr(start, i - start));
        return i > start;
    };
    if (text[0] == '*') {
        out.tag.push_back('*');
        ++i;
    } else if (isIdentChar(text[0])) {
        ident(out.tag);
        out.specificity += 1;
    }
    while (i < text.size()) {
        const char c = text[i++];
        std::string name;
        if (c == '.' && ident(name)) {
            out.classes.push_back(std::move(name));
            out.specificity += 100;
        } else if (c == '#' && ident(name)) {
            out.id = std::move(name);
            out.specificity += 10000;
        } else {
            return false; // a combinator or anything fancier
        }
    }
    return true;
}

void CssStyleSheet::parse(std::string_view input) {
    const std::string text = withoutComments(input);
    const std::string_view s(text);
    size_t i = 0;
    while (i < s.size() && rules.size() < kMaxRules) {
        const size_t open = s.find('{', i);
        if (open == std::string_view::npos)
            return;
        const size_t close = blockEnd(s, open);
        if (close == std::string_view::npos)
            return;
        const std::string_view prelude = SvgScanner::trim(s.substr(i, open - i));
        const std::string_view body = s.substr(open + 1, close - open - 1);
        i = close + 1;
        if (prelude.empty() || prelude[0] == '@')
            continue;
        const std::vector<Declaration> declarations = parseDeclarations(body);
        size_t start = 0;
        while (start <= prelude.size() && rules.size() < kMaxRules) {
            size_t comma = prelude.find(',', start);
            if (comma == std::string_view::npos)
                comma = prelude.size();
            Rule rule;
            if (parseSelector(prelude.substr(start, comma - start), rule.selector)) {
                rule.order = rules.size();
                rule.declarations = declarations;
                rules.push_back(std::move(rule));
                index(rules.size() - 1);
            }
            start = comma + 1;
        }
    }
}

std::vector<CssStyleSheet::Declaration> CssStyleSheet::parseDeclarations(std::string_view text) {
    std::vector<Declaration> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view item = text.substr(start, end - start);
        start = end + 1;
        const size_t colon = item.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = SvgScanner::trim(item.substr(0, colon));
        std::string_view value = SvgScanner::trim(item.substr(colon + 1));
        const size_t bang = value.rfind('!');
        if (bang != std::string_view::npos && SvgScanner::trim(value.substr(bang + 1)) == "important")
            value = SvgScanner::trim(value.substr(0, bang));
        if (!name.empty())
            out.emplace_back(std::string(name), std::string(value));
    }
    return out;
}

void CssStyleSheet::index(std::size_t rule) {
    const Selector& sel = rules[rule].selector;
    if (!sel.id.empty())
        rulesByKey["#" + sel.id].push_back(rule);
    else if (!sel.classes.empty())
        rulesByKey["." + sel.classes.front()].push_back(rule);
    else if (!sel.tag.empty() && sel.tag != "*")
        rulesByKey[sel.tag].push_back(rule);
    else
        universalRules.push_back(rule);
}

void CssStyleSheet::candidates(const std::string& key, std::vector<std::size_t>& out) const {
    const auto it = rulesByKey.find(key);
    if (it != rulesByKey.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
}

std::vector<CssStyleSheet::Declaration>
CssStyleSheet::match(std::string_view tag, std::string_view id,
                     const std::vector<std::string_view>& classes) const {
    std::vector<std::size_t> found = universalRules;
    if (!id.empty())
        candidates("#" + std::string(id), found);
    for (std::string_view c : classes)
        candidates("." + std::string(c), found);
    candidates(std::string(tag), found);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());

    std::vector<const Rule*> hits;
    for (std::size_t index : found) {
        const Rule& rule = rules[index];
        const Selector& sel = rule.selector;
        if (!sel.tag.empty() && sel.tag != "*" && sel.tag != tag)
            continue;
        if (!sel.id.empty() && sel.id != id)
            continue;
        const bool allClasses =
            std::all_of(sel.classes.begin(), sel.classes.end(), [&](const std::string& c) {
                return std::find(classes.begin(), classes.end(), std::string_view(c)) != classes.end();
            });
        if (allClasses)
            hits.push_back(&rule);
    }
    // Candidates are in document order; a stable sort by specificity keeps it among equals.
    std::stable_sort(hits.begin(), hits.end(), [](const Rule* a, const Rule* b) {
        return a->selector.specificity < b->selector.specificity;
    });
    std::vector<Declaration> out;
    for (const Rule* rule : hits)
        out.insert(out.end(), rule->declarations.begin(), rule->declarations.end());
    return out;
}

} // namespace Toolkit::svg
