#include "ScriptHarness.h"
#include "support/TestFolder.h"

#include "script/ClosureObject.h"
#include "script/FunctionProto.h"
#include "script/Vm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace halvo::script::test {
namespace compiler_test {
namespace {

struct ErrorCase {
    const char* name;
    std::string source;
    const char* expected;
};

class CompilerErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(CompilerErrorTest, ReportsMessageLineAndColumn) {
    ScriptHarness h;
    EXPECT_EQ(h.run(GetParam().source).compileError, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CompilerErrorTest,
    testing::Values(ErrorCase{"local_keyword", "var a = 1;\nlocal y = 2;",
                              "end of statement expected (; or lf) (line 2, column 7)"},
                    ErrorCase{"new_slot_on_local", "var a = 1;\na := 2;",
                              "can't 'create' a local slot (line 2, column 7)"},
                    ErrorCase{"embed_without_name", "var e = embed 12;",
                              "expected file name after embed (line 1, column 16)"},
                    ErrorCase{"embed_missing_file", "var e = embed \"/no/such/file\";",
                              "embed: file not found (line 1, column 29)"},
                    ErrorCase{"line_directive", "var a = 1;\n# 40 \"other.nut\"\nlocal y = 2;",
                              "end of statement expected (; or lf) (line 40, column 7)"},
                    ErrorCase{"const_needs_scalar", "const X = {};",
                              "scalar expected : integer,float or string (line 1, column 11)"},
                    ErrorCase{"too_many_locals",
                              [] {
                                  std::string s;
                                  for (int i = 0; i < 300; ++i)
                                      s += "var v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
                                  return s;
                              }(),
                              "too many locals (line 255, column 14)"},
                    ErrorCase{"break_outside_loop", "break;",
                              "'break' has to be in a loop block (line 1, column 5)"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(CompilerTest, EmbedYieldsUserdataOfTheFileBytes) {
    halvo::test::TestFolder folder;
    const std::string path = folder.path() + "/three.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("abc", 1, 3, f);
    std::fclose(f);
    ScriptHarness h;
    const std::string embed = "embed \"" + path + "\"";
    const ScriptRun r =
        h.run("function e() { return " + embed + "; }\n" + "var a = e(), b = e(), c = " + embed + ";\n" +
              "print(typeof a + \" \" + (a == b) + \" \" + (a == c));");
    EXPECT_EQ(r.printed, "userdata true false");
}

// Whether the body of `function f(a)` returns through a tail call: only a call whose result is
// returned at once, outside try, in a function that is not a generator.
struct TailCase {
    const char* name;
    const char* body;
    bool tail;
};

class CompilerTailCallTest : public testing::TestWithParam<TailCase> {};

TEST_P(CompilerTailCallTest, EmitsTailCallsOnlyWhereTheFrameCanGo) {
    ScriptHarness h;
    const std::string source = std::string("function f(a) { ") + GetParam().body + " }";
    HSQUIRRELVM v = h.vm();
    ASSERT_TRUE(SQ_SUCCEEDED(
        sq_compilebuffer(v, source.c_str(), static_cast<SQInteger>(source.size()), "t", SQTrue)));
    const FunctionProto* root = v->at(-1).as<ClosureObject>()->proto();
    ASSERT_EQ(root->functions.size(), 1u);
    const FunctionProto* f = root->functions[0].as<FunctionProto>();
    int tails = 0;
    for (const Instruction& i : f->code)
        tails += i.op == Op::TAILCALL ? 1 : 0;
    EXPECT_EQ(tails, GetParam().tail ? 1 : 0) << source;
    sq_pop(v, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Returns, CompilerTailCallTest,
    testing::Values(TailCase{"plain", "return g(a);", true}, TailCase{"method", "return this.m(a, 1);", true},
                    TailCase{"parenthesised", "return (g(a));", true},
                    TailCase{"after_other_statements", "var b = a + 1; if (b) return g(b); return 0;", true},
                    TailCase{"operand", "return g(a) + 1;", false},
                    TailCase{"inside_try", "try { return g(a); } catch (e) { return 0; }", false},
                    TailCase{"in_generator", "yield 1; return g(a);", false},
                    TailCase{"local_returned", "var r = g(a); return r;", false},
                    TailCase{"conditional", "return a ? g(a) : 0;", false},
                    TailCase{"short_circuit", "return a || g(a);", false}),
    [](const testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace compiler_test
} // namespace halvo::script::test
