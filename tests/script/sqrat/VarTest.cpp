#include "SqratHarness.h"

#include "script/sqrat/RootTable.h"
#include "script/sqrat/Var.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Sqrat::test {
namespace var_test {
namespace {

struct Case {
    const char* expression;
    const char* expected; // the result's text, or the script error
};

void expectCases(SqratHarness& h, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string got;
        try {
            got = h.eval<std::string>(c.expression);
        } catch (const Exception& e) {
            got = e.Message();
        }
        EXPECT_EQ(got, c.expected) << c.expression;
    }
}

TEST(VarTest, ArgumentsConvertByDeclaredType) {
    SqratHarness h;
    int seenInt = 0;
    float seenFloat = 0;
    double seenDouble = 0;
    RootTable(h.vm())
        .Func("int",
              [&](int n) {
                  seenInt = n;
                  return n;
              })
        .Func("float",
              [&](float f) {
                  seenFloat = f;
                  return f;
              })
        .Func("double",
              [&](double d) {
                  seenDouble = d;
                  return d;
              })
        .Func("bool", [](bool b) { return b; })
        .Func("string", [](const std::string& s) { return "<" + s + ">"; })
        .Func("cstring", [](const char* s) { return std::string(s) + "!"; })
        .Func("unsigned", [](unsigned short n) { return static_cast<int>(n); });
    expectCases(
        h, {
               {"int(5)", "5"},
               {"int(1.9)", "1"},
               {"int(-1.9)", "-1"},
               {"int(true)", "1"},
               {"int(false)", "0"},
               {"int(\"5\")", "parameter 1 has an invalid type 'string' ; expected: 'integer|float|bool'"},
               {"int(null)", "parameter 1 has an invalid type 'null' ; expected: 'integer|float|bool'"},
               {"int([])", "parameter 1 has an invalid type 'array' ; expected: 'integer|float|bool'"},
               {"float(2)", "2"},
               {"float(2.5)", "2.5"},
               {"float(true)", "parameter 1 has an invalid type 'bool' ; expected: 'float|integer'"},
               {"float(\"1\")", "parameter 1 has an invalid type 'string' ; expected: 'float|integer'"},
               {"double(3)", "3"},
               {"bool(0)", "false"},
               {"bool(0.0)", "false"},
               {"bool(null)", "false"},
               {"bool(false)", "false"},
               {"bool(1)", "true"},
               {"bool(\"\")", "true"},
               {"bool([])", "true"},
               {"bool({})", "true"},
               {"string(\"x\")", "<x>"},
               {"string(3)", "<3>"},
               {"string(1.5)", "<1.5>"},
               {"string(true)", "<true>"},
               {"string(null)", "<null>"},
               {"cstring(7)", "7!"},
               {"unsigned(65535)", "65535"},
               {"int()", "wrong number of parameters"},
               {"int(1, 2)", "wrong number of parameters"},
           });
    EXPECT_EQ(h.eval<int>("int(2.99)"), 2);
    EXPECT_EQ(seenInt, 2);
    h.eval<float>("float(7)");
    EXPECT_EQ(seenFloat, 7.0f);
    h.eval<double>("double(0.25)");
    EXPECT_EQ(seenDouble, 0.25);
}

TEST(VarTest, ResultsConvertBack) {
    SqratHarness h;
    static int cell = 0;
    RootTable(h.vm())
        .Func("answer", []() { return 42; })
        .Func("half", []() { return 0.5f; })
        .Func("third", []() { return 1.0 / 3.0; })
        .Func("yes", []() { return true; })
        .Func("text", []() { return std::string("hello"); })
        .Func("literal", []() { return "literal"; })
        .Func("nullText", []() -> const char* { return nullptr; })
        .Func("pointer", []() { return static_cast<void*>(&cell); })
        .Func("nothing", []() {})
        .Func("list", []() {
            return std::vector<std::string>{"a", "bc", ""};
        });
    EXPECT_EQ(h.eval<int>("answer()"), 42);
    EXPECT_EQ(h.eval<float>("half()"), 0.5f);
    // Script floats are 32 bits wide.
    EXPECT_EQ(h.eval<double>("third()"), static_cast<double>(static_cast<float>(1.0 / 3.0)));
    EXPECT_TRUE(h.eval<bool>("yes() == true"));
    EXPECT_EQ(h.eval<std::string>("text()"), "hello");
    EXPECT_EQ(h.eval<std::string>("literal()"), "literal");
    EXPECT_TRUE(h.eval<bool>("nullText() == null"));
    EXPECT_EQ(h.eval<std::string>("typeof pointer()"), "userpointer");
    EXPECT_EQ(h.eval<void*>("pointer()"), static_cast<void*>(&cell));
    EXPECT_TRUE(h.eval<bool>("nothing() == null"));
    EXPECT_EQ(h.eval<std::string>("typeof answer()"), "integer");
    EXPECT_EQ(h.eval<std::string>("typeof half()"), "float");
    EXPECT_EQ(h.eval<std::string>("typeof third()"), "float");
    EXPECT_EQ(h.eval<std::string>("typeof yes()"), "bool");
    EXPECT_EQ(h.eval<std::vector<std::string>>("list()"), (std::vector<std::string>{"a", "bc", ""}));
}

TEST(VarTest, UserPointersAndStringArraysCrossBothWays) {
    SqratHarness h;
    static int cell = 0;
    RootTable(h.vm())
        .Func("pointer", []() { return static_cast<void*>(&cell); })
        .Func("isCell", [](void* p) { return p == &cell; })
        .Func("isNull", [](void* p) { return p == nullptr; })
        .Func("join", [](const std::vector<std::string>& items) {
            std::string out;
            for (const std::string& s : items)
                out += s + ";";
            return out;
        });
    expectCases(h, {
                       {"isCell(pointer())", "true"},
                       {"isNull(null)", "true"},
                       {"isCell(5)", "parameter 1 has an invalid type 'integer' ; expected: 'userpointer'"},
                       {"join([\"a\", 1, 2.5, null, true])", "a;1;2.5;null;true;"},
                       {"join([])", ""},
                       {"join(\"a\")", "parameter 1 has an invalid type 'string' ; expected: 'array'"},
                   });
}

TEST(VarTest, AnyValueCanPassAsTheEnginesHandle) {
    SqratHarness h;
    RootTable(h.vm())
        .Func("kind", [](HSQOBJECT o) { return static_cast<int>(o._type == OT_TABLE); })
        .Func("same", [](HSQOBJECT o) { return o; });
    EXPECT_EQ(h.eval<int>("kind({})"), 1);
    EXPECT_EQ(h.eval<int>("kind(1)"), 0);
    EXPECT_EQ(h.eval<std::string>("same(\"text\")"), "text");
    EXPECT_TRUE(h.eval<bool>("same(null) == null"));
}

enum class Mode { Off = 0, On = 3 };

TEST(VarTest, EnumerationsTravelAsIntegers) {
    SqratHarness h;
    RootTable(h.vm()).Func("flip", [](Mode m) { return m == Mode::On ? Mode::Off : Mode::On; });
    EXPECT_EQ(h.eval<int>("flip(0)"), 3);
    EXPECT_EQ(h.eval<int>("flip(3.2)"), 0);
}

} // namespace
} // namespace var_test
} // namespace Sqrat::test
