#pragma once

// One fuzz input through the string library's regular expressions: the bytes before the first zero
// byte are the pattern, the bytes after it the subject (no zero byte: the input is both). A compiled
// pattern is matched against the whole subject and searched through it from every match on; every
// span must lie inside the subject. Shared by the libFuzzer target and the replay test.

#include "script/StdRegexp.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halvo::script::fuzz {

// Bounds the searches over one subject, so that a pattern matching the empty text cannot loop.
constexpr int32_t kMaxSearches = 1 << 12;

inline std::string spanProblem(const std::vector<StdRegexp::Span>& spans, int32_t count, int32_t length,
                               int32_t start) {
    if (static_cast<int32_t>(spans.size()) != count)
        return "a match does not report every group";
    const StdRegexp::Span whole = spans[0];
    if (whole.begin < start || whole.end < whole.begin || whole.end > length)
        return "the whole match lies outside the subject";
    for (const StdRegexp::Span& s : spans) {
        const bool unset = s.begin == -1 && s.end == -1;
        if (!unset && (s.begin < 0 || s.end < s.begin || s.end > length))
            return "a group lies outside the subject";
    }
    return "";
}

inline std::string runRegexpInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string pattern = input.substr(0, zero);
    const std::string subject = zero == std::string::npos ? input : input.substr(zero + 1);
    const StdRegexp re(pattern);
    if (!re.ok())
        return re.error().empty() ? "a refused pattern has no reason" : "";
    const auto length = static_cast<int32_t>(subject.size());
    const int32_t count = re.subExpressionCount();
    std::vector<StdRegexp::Span> spans;
    if (re.match(subject.data(), length, spans)) {
        std::string problem = spanProblem(spans, count, length, 0);
        if (!problem.empty())
            return problem;
        if (spans[0].begin != 0 || spans[0].end != length)
            return "a whole-subject match does not span the subject";
    }
    int32_t start = 0;
    for (int32_t n = 0; n < kMaxSearches && start <= length; ++n) {
        if (!re.search(subject.data(), length, start, spans))
            break;
        std::string problem = spanProblem(spans, count, length, start);
        if (!problem.empty())
            return problem;
        start = spans[0].end > spans[0].begin ? spans[0].end : spans[0].end + 1;
    }
    return "";
}

} // namespace halvo::script::fuzz
