#pragma once

// The regular expressions of the string library: the manual's syntax (literals and escapes, ".", sets
// and ranges, the class escapes \w \s \d \x \l \u \a \c \p with their negations, \b \B, "^" "$",
// alternation, capturing groups, "(?:", and * + ? {n} {n,} {n,m}), compiled to a small program and
// run by a breadth-first matcher. The matcher keeps its own lists instead of recursing, so neither a
// long subject nor a nested pattern can exhaust the native stack, and it runs in time proportional to
// subject length times program size. Earlier alternatives and longer repeats win, as in a backtracking
// matcher.

#include <cstdint>
#include <string>
#include <vector>

namespace halvo::script {

class StdRegexp {
  public:
    struct Span {
        int32_t begin = -1;
        int32_t end = -1;
    };

    // Compiles `pattern`; on failure error() holds the reason and nothing matches.
    explicit StdRegexp(const std::string& pattern);

    bool ok() const { return errorText.empty(); }
    const std::string& error() const { return errorText; }
    // Whole match plus capturing groups.
    int32_t subExpressionCount() const { return groups + 1; }

    // Bytes the compiled program holds.
    size_t footprint() const noexcept;

    // The whole subject must match.
    bool match(const char* text, int32_t length, std::vector<Span>& spans) const;
    // The leftmost match starting at or after `start`.
    bool search(const char* text, int32_t length, int32_t start, std::vector<Span>& spans) const;

  private:
    enum class Op : uint8_t {
        Char,
        Any,
        Set,
        Split,
        Jump,
        Save,
        LineStart,
        LineEnd,
        WordEdge,
        NotWordEdge,
        Match
    };
    struct Instruction {
        Op op;
        unsigned char ch = 0;
        int32_t x = 0; // jump target, first branch, set index or capture slot
        int32_t y = 0; // second branch
    };
    struct Node;

    bool run(const char* text, int32_t length, int32_t start, bool whole, std::vector<Span>& spans) const;

    std::vector<Instruction> program;
    std::vector<std::vector<bool>> sets;
    int32_t groups = 0;
    std::string errorText;

    friend class StdRegexpCompiler;
};

} // namespace halvo::script
