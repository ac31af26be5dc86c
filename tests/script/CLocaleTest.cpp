#include "script/CLocale.h"

#include "ScriptHarness.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace halvo::script {
namespace c_locale_test {
namespace {

// The engine's numbers ignore a process locale with a decimal comma.
TEST(CLocaleTest, DecimalCommaLocaleDoesNotChangeScriptNumbers) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale must be installed";
    char buffer[32];
    CLocale::cLocaleSprintf(buffer, sizeof buffer, "%g", 1.5);
    EXPECT_STREQ(buffer, "1.5");
    EXPECT_EQ(CLocale::cLocaleStrtod("2.25", nullptr), 2.25);
    {
        test::ScriptHarness h;
        const test::ScriptRun r = h.run("print(1.5 + \" \" + \"2.25\".tofloat());");
        EXPECT_EQ(r.printed, "1.5 2.25");
    }
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(CLocaleTest, FormattingIsBoundedByTheBuffer) {
    char buffer[4];
    const int n = CLocale::cLocaleSprintf(buffer, sizeof buffer, "%d", 123456);
    EXPECT_EQ(n, 6);
    EXPECT_STREQ(buffer, "123");
}

} // namespace
} // namespace c_locale_test
} // namespace halvo::script
