#include "script/CLocale.h"

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halvo::script {
namespace c_locale_fallback_test {
namespace {

std::string fallback(size_t size, const char* format, ...) {
    std::string out(size, '\0');
    va_list args;
    va_start(args, format);
    const int n = CLocale::formatWithoutLocale(out.data(), size, format, args);
    va_end(args);
    out.resize(std::min(static_cast<size_t>(n), size == 0 ? 0 : size - 1));
    return out;
}

std::string reference(const char* format, double d, int i, const char* s) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, d, i, s);
    return buffer;
}

// The formatting used when no C locale can be made gives the C locale's text under a decimal-comma
// locale, for the conversions the engine and its hosts use.
TEST(CLocaleFallbackTest, MatchesTheCLocaleUnderADecimalComma) {
    struct Case {
        const char* format;
        double d;
        int i;
        const char* s;
    };
    const Case kCases[] = {
        {"%g %d %s", 1.5, 42, "x"},         {"%.14g|%i|%5s", 3.14159265358979, -7, "ab"},
        {"%f|%x|%-4s|", 0.1, 255, "q"},     {"%e|%X|%.1s", 123456.789, 48879, "long"},
        {"%8.3f|%05d|%s", -2.5, 12, ""},    {"%+g|%u|%%|%s", 1e-7, 3, "end"},
        {"%010.2f|%c|%s", -1.25, 'Z', "s"}, {"%G|%o|%s", 1e300, 8, "big"},
        {"%g|%d|%s", 100000.0, 0, "n"},
    };
    std::vector<std::string> expected;
    for (const Case& c : kCases)
        expected.push_back(reference(c.format, c.d, c.i, c.s));
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale must be installed";
    for (size_t k = 0; k < std::size(kCases); ++k) {
        SCOPED_TRACE(kCases[k].format);
        EXPECT_EQ(fallback(256, kCases[k].format, kCases[k].d, kCases[k].i, kCases[k].s), expected[k]);
    }
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(CLocaleFallbackTest, IsBoundedByTheBufferAndCountsTheWholeText) {
    char buffer[5];
    const char* format = "%g-%s";
    auto call = [&](const char* f, ...) {
        va_list args;
        va_start(args, f);
        const int n = CLocale::formatWithoutLocale(buffer, sizeof buffer, f, args);
        va_end(args);
        return n;
    };
    EXPECT_EQ(call(format, 1.25, "tail"), 9);
    EXPECT_STREQ(buffer, "1.25");
}

} // namespace
} // namespace c_locale_fallback_test
} // namespace halvo::script
