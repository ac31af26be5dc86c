// sqstd_format and the regular-expression engine behind the "regexp" class.

#include "script/SquirrelStdLib.h"
#include "script/StdRegexp.h"
#include "tests/script/ScriptHarness.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace std_string_test {

using halvo::script::StdRegexp;
using halvo::script::test::ScriptHarness;

class StdStringTest : public testing::Test {
  protected:
    StdStringTest() {
        sq_pushroottable(h.vm());
        sqstd_register_stringlib(h.vm());
        sq_pop(h.vm(), 1);
    }
    ScriptHarness h;
};

TEST_F(StdStringTest, FormatFromC) {
    HSQUIRRELVM v = h.vm();
    const SQInteger top = sq_gettop(v);
    sq_pushstring(v, "%s|%5.2f|%x", -1);
    sq_pushstring(v, "ab", -1);
    sq_pushfloat(v, 1.25f);
    sq_pushinteger(v, 255);
    SQInteger length = 0;
    SQChar* text = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_format(v, top + 1, &length, &text)));
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "ab| 1.25|ff");
    // A negative index counts from the top, as everywhere in the API.
    sq_pushstring(v, "%d", -1);
    sq_pushinteger(v, 5);
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_format(v, -2, &length, &text)));
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "5");
    sq_settop(v, top);
}

TEST_F(StdStringTest, FormatUsesTheCLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const auto run = h.run("print(format(\"%.2f %g\", 1.5, 0.25));");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(run.printed, "1.50 0.25");
}

TEST_F(StdStringTest, FormatNeverWritesThroughPercentN) {
    const auto run = h.run("print(format(\"%n\", 1));");
    EXPECT_EQ(run.error, "invalid format");
    EXPECT_EQ(run.printed, "");
}

TEST_F(StdStringTest, LargestFieldsFormatWhole) {
    const auto run = h.run("print(format(\"%99.99f\", 1.0e30).len());");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.printed, "131"); // 31 integer digits, the point and 99 decimals
}

struct RegexpCase {
    const char* pattern;
    const char* subject;
    int begin; // -1: no match
    int end;
};

TEST(StdRegexpTest, SearchTable) {
    const RegexpCase cases[] = {
        {"a+b", "xaaab", 1, 5},     {"(ab|a)c", "abc", 0, 3}, {"a{2,3}", "aaaa", 0, 3},
        {"[^0-9]+", "12ab3", 2, 4}, {"\\bx", "ax x", 3, 4},   {"colou?r", "color", 0, 5},
        {"^b", "ab", -1, -1},       {"b$", "abb", 2, 3},      {"(?:a|b)*c", "ababc", 0, 5},
        {"\\d{3}", "12 345", 3, 6}, {"[.]", "a.b", 1, 2},     {"x|y|z", "--z", 2, 3},
    };
    for (const RegexpCase& c : cases) {
        StdRegexp re(c.pattern);
        ASSERT_TRUE(re.ok()) << c.pattern << ": " << re.error();
        std::vector<StdRegexp::Span> spans;
        const bool found = re.search(c.subject, static_cast<int32_t>(std::strlen(c.subject)), 0, spans);
        EXPECT_EQ(found, c.begin >= 0) << c.pattern;
        if (found) {
            EXPECT_EQ(spans[0].begin, c.begin) << c.pattern;
            EXPECT_EQ(spans[0].end, c.end) << c.pattern;
        }
    }
}

TEST(StdRegexpTest, SubjectWithEmbeddedZeroBytes) {
    StdRegexp re("b\\c?c");
    const char subject[] = {'a', 'b', '\0', 'c'};
    std::vector<StdRegexp::Span> spans;
    ASSERT_TRUE(re.search(subject, 4, 0, spans));
    EXPECT_EQ(spans[0].begin, 1);
    EXPECT_EQ(spans[0].end, 4);
}

TEST(StdRegexpTest, NestingIsBoundedWithAnError) {
    EXPECT_TRUE(StdRegexp(std::string(100, '(') + "a" + std::string(100, ')')).ok());
    StdRegexp deep(std::string(100000, '(') + "a" + std::string(100000, ')'));
    EXPECT_FALSE(deep.ok());
    StdRegexp huge("(((a{1000}){1000}){1000})");
    EXPECT_FALSE(huge.ok());
    EXPECT_EQ(huge.error(), "regexp too large");
}

TEST(StdRegexpTest, LongSubjectsNeedNoDeepNativeStack) {
    // A recursive matcher would take one native frame per character here.
    const std::string subject(4 << 20, 'a');
    std::vector<StdRegexp::Span> spans;
    StdRegexp greedy("(a|b)*$");
    ASSERT_TRUE(greedy.search(subject.data(), static_cast<int32_t>(subject.size()), 0, spans));
    EXPECT_EQ(spans[0].end, static_cast<int32_t>(subject.size()));
    EXPECT_TRUE(StdRegexp("(a*)*").match(subject.data(), static_cast<int32_t>(subject.size()), spans));
}

TEST_F(StdStringTest, BadPatternIsAScriptError) {
    const auto run = h.run("regexp(\"(a\");");
    EXPECT_EQ(run.error, "expected ')'");
}

} // namespace std_string_test
