// The math library's edge cases that the corpus cannot show as well as a direct check.

#include "script/SquirrelStdLib.h"
#include "tests/script/ScriptHarness.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>

namespace std_math_test {

using halvo::script::test::ScriptHarness;

class StdMathTest : public testing::Test {
  protected:
    StdMathTest() {
        sq_pushroottable(h.vm());
        sqstd_register_mathlib(h.vm());
        sq_pop(h.vm(), 1);
    }
    ScriptHarness h;
};

TEST_F(StdMathTest, AbsOfTheSmallestIntegerWraps) {
    const auto run = h.run("print(abs(-2147483647 - 1) == -2147483647 - 1);");
    EXPECT_EQ(run.printed, "true");
}

TEST_F(StdMathTest, FunctionsAgreeWithTheCLibraryInSinglePrecision) {
    struct Case {
        const char* expression;
        double reference;
    } const cases[] = {
        {"sin(0.5)", std::sin(0.5)},           {"cos(0.5)", std::cos(0.5)},
        {"tan(0.5)", std::tan(0.5)},           {"asin(0.5)", std::asin(0.5)},
        {"acos(0.5)", std::acos(0.5)},         {"atan(0.5)", std::atan(0.5)},
        {"atan2(0.5, 2)", std::atan2(0.5, 2)}, {"log(3)", std::log(3.0)},
        {"log10(3)", std::log10(3.0)},         {"exp(1.5)", std::exp(1.5)},
        {"pow(1.5, 2.5)", std::pow(1.5, 2.5)}, {"sqrt(2)", std::sqrt(2.0)},
        {"PI", 3.14159265358979323846},
    };
    HSQUIRRELVM v = h.vm();
    for (const Case& c : cases) {
        h.run(std::string("::result := ") + c.expression + ";");
        sq_pushroottable(v);
        sq_pushstring(v, "result", -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2))) << c.expression;
        SQFloat f = 0;
        ASSERT_TRUE(SQ_SUCCEEDED(sq_getfloat(v, -1, &f))) << c.expression;
        sq_pop(v, 2);
        // Script floats are single precision: a relative error of 1e-6 covers the rounding.
        EXPECT_NEAR(f, c.reference, std::fabs(c.reference) * 1e-6 + 1e-7) << c.expression;
    }
}

TEST_F(StdMathTest, ArgumentsAreChecked) {
    EXPECT_NE(h.run("sqrt(\"x\");").error, "");
    EXPECT_NE(h.run("pow(1);").error, "");
    EXPECT_NE(h.run("abs();").error, "");
}

} // namespace std_math_test
