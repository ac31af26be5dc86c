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

size_t heapBytes(HSQUIRRELVM v) {
    size_t current = 0;
    sq_getheapbytes(v, &current, nullptr);
    return current;
}

// The engine counts what its allocation functions hold: a dropped cyclic structure (tables, an
// array, closures, an instance and strings) raises the count and the peak, and one collection
// brings the count back to exactly where it stood before.
TEST(SharedStateTest, HeapCountReturnsToBaselineAfterCollectingDroppedCycles) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    const ScriptRun defined =
        h.run("class Node { next = null; items = null; }\n"
              "function build(n) {\n"
              "  var first = Node(); var node = first;\n"
              "  for (var i = 0; i < n; i++) {\n"
              "    var a = {}; var b = { other = a }; a.other := b;\n"
              "    var list = [a, b, \"name \" + i]; list.append(list);\n"
              "    a.f := function() : (a, list) { return a.other; };\n"
              "    var next = Node(); next.items = list; node.next = next; node = next;\n"
              "  }\n"
              "  node.next = first;\n"
              "  return n;\n"
              "}\n");
    ASSERT_EQ(defined.error, "");
    sq_collectgarbage(v);
    const size_t baseline = heapBytes(v);
    EXPECT_GT(baseline, 0u);
    sq_resetheappeak(v);

    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, "build", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    sq_pushinteger(v, 500);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 2, SQFalse, SQTrue)));
    sq_settop(v, top);

    size_t peak = 0;
    sq_getheapbytes(v, nullptr, &peak);
    EXPECT_GT(heapBytes(v), baseline + 500 * 64) << "the cycles are still held";
    EXPECT_GE(peak, heapBytes(v));
    EXPECT_GT(sq_collectgarbage(v), 500 * 4);
    EXPECT_EQ(heapBytes(v), baseline);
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
