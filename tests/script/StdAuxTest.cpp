// The standard error handlers print through the engine's print function.

#include "script/SquirrelStdLib.h"
#include "tests/script/ScriptHarness.h"

#include <gtest/gtest.h>

namespace std_aux_test {

using halvo::script::test::ScriptHarness;

TEST(StdAuxTest, RuntimeErrorPrintsMessageCallStackAndLocals) {
    ScriptHarness h;
    sqstd_seterrorhandlers(h.vm());
    const auto run = h.run("function inner(n) { var word = \"w\"; throw \"bad \" + n; }\n"
                           "function outer() { var k = 3; inner(k); }\n"
                           "outer();\n",
                           "aux.nut");
    EXPECT_EQ(run.error, "bad 3");
    const std::string& p = run.printed;
    EXPECT_NE(p.find("AN ERROR HAS OCCURRED [bad 3]"), std::string::npos) << p;
    EXPECT_NE(p.find("CALLSTACK"), std::string::npos) << p;
    const size_t inner = p.find("*FUNCTION [inner()] aux.nut line [1]");
    const size_t outer = p.find("*FUNCTION [outer()] aux.nut line [2]");
    EXPECT_NE(inner, std::string::npos) << p;
    EXPECT_NE(outer, std::string::npos) << p;
    EXPECT_LT(inner, outer) << p;
    EXPECT_NE(p.find("LOCALS"), std::string::npos) << p;
    EXPECT_NE(p.find("[word] \"w\""), std::string::npos) << p;
    EXPECT_NE(p.find("[n] 3"), std::string::npos) << p;
    EXPECT_NE(p.find("[k] 3"), std::string::npos) << p;
}

TEST(StdAuxTest, CompileErrorPrintsSourceLineColumnAndMessage) {
    ScriptHarness h;
    sqstd_seterrorhandlers(h.vm());
    const auto run = h.run("var a = 1;\nvar b = (;\n", "broken.nut");
    EXPECT_EQ(run.printed.rfind("broken.nut line = (2) column = (", 0), 0u) << run.printed;
    EXPECT_NE(run.printed.find(") : error "), std::string::npos) << run.printed;
}

TEST(StdAuxTest, PrintCallStackFromANative) {
    ScriptHarness h;
    sq_pushroottable(h.vm());
    sq_pushstring(h.vm(), "dump", -1);
    sq_newclosure(
        h.vm(),
        [](HSQUIRRELVM v) -> SQInteger {
            sqstd_printcallstack(v);
            return 0;
        },
        0);
    sq_newslot(h.vm(), -3, SQFalse);
    sq_pop(h.vm(), 1);
    const auto run = h.run("function f() { dump(); }\nf();\n", "stack.nut");
    EXPECT_EQ(run.error, "");
    EXPECT_NE(run.printed.find("*FUNCTION [f()] stack.nut line [1]"), std::string::npos) << run.printed;
}

} // namespace std_aux_test
