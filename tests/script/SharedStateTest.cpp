#include "ScriptHarness.h"

#include <gtest/gtest.h>

namespace halvo::script::test {
namespace shared_state_test {
namespace {

int gHookRuns = 0;
SQInteger countHook(SQUserPointer, SQInteger) {
    ++gHookRuns;
    return 0;
}

SQInteger makeTracked(HSQUIRRELVM v) {
    sq_newuserdata(v, 8);
    sq_setreleasehook(v, -1, countHook);
    return 1;
}

// A cycle that holds a userdata is freed by collection, its release hook runs exactly once, and a
// weak reference to a member of the cycle reads null afterwards.
TEST(SharedStateTest, CollectionFreesCyclesAndClearsWeakReferences) {
    gHookRuns = 0;
    {
        ScriptHarness h;
        HSQUIRRELVM v = h.vm();
        sq_pushroottable(v);
        sq_pushstring(v, "tracked", -1);
        sq_newclosure(v, makeTracked, 0);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
        const ScriptRun r = h.run("function make() { var a = { u = tracked() }; var b = { a = a }; a.b := b; "
                                  "return a.weakref(); }\n"
                                  "var w = make();\n"
                                  "print((w.ref() != null) + \" \");\n"
                                  "var freed = collectgarbage();\n"
                                  "print((w.ref() == null) + \" \" + (freed >= 2));");
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.printed, "true true true");
        EXPECT_EQ(gHookRuns, 1);
    }
    EXPECT_EQ(gHookRuns, 1);
}

// Objects still in cycles at close are released, and their hooks run once.
TEST(SharedStateTest, CloseReleasesRemainingCycles) {
    gHookRuns = 0;
    {
        ScriptHarness h;
        HSQUIRRELVM v = h.vm();
        sq_pushroottable(v);
        sq_pushstring(v, "tracked", -1);
        sq_newclosure(v, makeTracked, 0);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
        h.run("keep := { u = tracked() }; keep.self := keep;");
        EXPECT_EQ(gHookRuns, 0);
    }
    EXPECT_EQ(gHookRuns, 1);
}

TEST(SharedStateTest, ClassesInstancesAndClosuresInCyclesAreCollected) {
    ScriptHarness h;
    const ScriptRun r =
        h.run("class Node { next = null; fn = null; }\n"
              "function make() { var n = Node(); n.next = n; n.fn = function() : (n) { return n; };\n"
              "  var g = Node(); g.next = n; n.fn = g; return n.weakref(); }\n"
              "var w = make(); collectgarbage(); print(w.ref() == null);");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "true");
}

} // namespace
} // namespace shared_state_test
} // namespace halvo::script::test
