// The standard error handlers print through the engine's print function.

#include "script/SquirrelStdLib.h"
#include "tests/script/ScriptHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Anonymous functions have no name of their own: the report's fallback texts must outlive the call
// that handed them out (AddressSanitizer reads every byte printed).
TEST(StdAuxTest, AnonymousFramesPrintWithTheirFallbackNames) {
    ScriptHarness h;
    sqstd_seterrorhandlers(h.vm());
    sq_pushroottable(h.vm());
    sq_pushstring(h.vm(), "each", -1);
    sq_newclosure(
        h.vm(),
        [](HSQUIRRELVM v) -> SQInteger {
            sq_push(v, 2);
            sq_pushroottable(v);
            return SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)) ? 0 : SQ_ERROR;
        },
        0);
    sq_newslot(h.vm(), -3, SQFalse);
    sq_pop(h.vm(), 1);
    const auto run =
        h.run("function map(a, f) { foreach (x in a) f(x); }\n"
              "each(function() { map([1], function(x) { var text = \"t\"; throw \"bad item\"; }); });\n",
              "anon.nut");
    EXPECT_EQ(run.error, "bad item");
    const std::string& p = run.printed;
    const size_t inner = p.find("*FUNCTION [unknown()] anon.nut line [2]");
    const size_t map = p.find("*FUNCTION [map()] anon.nut line [1]");
    const size_t native = p.find("*FUNCTION [unknown()] NATIVE line [-1]");
    EXPECT_NE(inner, std::string::npos) << p;
    EXPECT_LT(inner, map) << p;
    EXPECT_NE(map, std::string::npos) << p;
    EXPECT_LT(map, native) << p;
    EXPECT_NE(native, std::string::npos) << p;
    EXPECT_NE(p.find("[text] \"t\""), std::string::npos) << p;
}

// The names stay readable while their functions run, after the engine has made and dropped further
// strings and collected.
TEST(StdAuxTest, StackInfoNamesOutliveTheCall) {
    ScriptHarness h;
    static std::vector<std::string> names;
    names.clear();
    sq_pushroottable(h.vm());
    sq_pushstring(h.vm(), "probe", -1);
    sq_newclosure(
        h.vm(),
        [](HSQUIRRELVM v) -> SQInteger {
            std::vector<SQStackInfos> seen;
            SQStackInfos si;
            for (SQInteger level = 0; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level)
                seen.push_back(si);
            for (int i = 0; i < 64; ++i)
                sq_pushstring(v, ("churn " + std::to_string(i)).c_str(), -1);
            sq_pop(v, 64);
            sq_collectgarbage(v);
            for (const SQStackInfos& s : seen)
                names.push_back(std::string(s.funcname) + "@" + s.source);
            return 0;
        },
        0);
    sq_newslot(h.vm(), -3, SQFalse);
    sq_pop(h.vm(), 1);
    const auto run = h.run("var f = function() { probe(); };\nf();\n", "names.nut");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(names, (std::vector<std::string>{"unknown@NATIVE", "unknown@names.nut", "main@names.nut"}));
}

} // namespace std_aux_test
