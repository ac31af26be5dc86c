#include "ScriptHarness.h"

#include "script/ArrayObject.h"
#include "script/SharedState.h"
#include "script/TableObject.h"
#include "script/Vm.h"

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

// The counting collection on its own: a cycle nothing else holds is freed; a cycle held by a C++
// value, a cycle held by an object still being built (a count of 0) and a young cycle held by an
// old object live, with everything they reach; a pass over all objects then frees old cycles.
TEST(SharedStateTest, CountingCollectionKeepsWhatIsHeldFromOutside) {
    SharedState shared(nullptr);
    const size_t baseline = shared.liveBytes();
    auto table = [&shared] { return Value::object(new TableObject(shared)); };
    auto link = [&shared](const Value& from, const char* key, const Value& to) {
        from.as<TableObject>()->newSlot(shared.string(key), to);
    };
    auto cycle = [&](const Value& extra) {
        Value a = table();
        Value b = table();
        link(a, "b", b);
        link(b, "a", a);
        link(b, "extra", extra);
        return a;
    };
    shared.collectByCounts(false); // the state's own tables become old
    cycle(Value::integer(1));
    Value held = cycle(table());
    auto* building = new ArrayObject(shared);
    building->items.push_back(cycle(Value::integer(2)));
    EXPECT_EQ(shared.collectByCounts(false), 2) << "only the unheld cycle";
    EXPECT_EQ(building->refCount(), 0u);
    Value buildingValue = Value::object(building);

    Value young = cycle(Value::integer(3));
    link(held, "young", young);
    young.reset();
    EXPECT_EQ(shared.collectByCounts(false), 0) << "held by an old object";
    const Value* kept = held.as<TableObject>()->find(shared.string("young"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->as<TableObject>()->find(shared.string("b"))->as<TableObject>()->count(), 2u);

    held.reset();
    buildingValue.reset();
    EXPECT_EQ(shared.collectByCounts(false), 0) << "old cycles wait for a pass over all objects";
    // The builder went with its count; its cycle, the held one and the young one stay.
    EXPECT_EQ(shared.collectByCounts(true), 2 + 3 + 2);
    EXPECT_EQ(shared.liveBytes(), baseline);
}

// Scripts that make far more cyclic garbage than one young collection takes, with no collection
// asked for: the heap stays small, and what the script still reaches is intact: a structure with
// random cross links that is changed as the garbage is made, a suspended generator and thread that
// hold cycles of their own and make garbage when resumed, and a running function whose only other
// reference was dropped.
TEST(SharedStateTest, AutomaticCollectionsFreeCyclesAndKeepWhatIsReachable) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    sq_resetheappeak(v);
    v->shared().resetCollectionStats();
    const ScriptRun r =
        h.run("function garbage(n) { for (var i = 0; i < n; i++) { var a = {}; var b = [a]; a.b := b;\n"
              "  a.f := function() : (a) { return a; }; } }\n"
              "var nodes = []; ::seed := 12345;\n"
              "function rnd(n) { ::seed = (::seed * 1103515245 + 12345) & 0x7fffffff; return ::seed % n; }\n"
              "for (var i = 0; i < 300; i++) nodes.append({ id = i, links = [] });\n"
              "for (var i = 0; i < 300; i++) nodes[i].links.append(nodes[(i + 1) % 300]);\n"
              "function gen() { var c = { v = 5 }; c.me := c; yield 1; garbage(3000); yield c.me.v; }\n"
              "var g = gen(); resume g;\n"
              "var t = newthread(function() { var c = { v = 7 }; c.me := c; suspend(1); garbage(3000);\n"
              "  return c.me.v; });\n"
              "t.call();\n"
              "for (var round = 0; round < 40; round++) {\n"
              "  for (var k = 0; k < 20; k++) { var n = nodes[rnd(300)]; n.links.append(nodes[rnd(300)]);\n"
              "    if (n.links.len() > 4) n.links.remove(0); }\n"
              "  garbage(500);\n"
              "}\n"
              "::dropped := function() { ::dropped = null; garbage(3000); return \"alive\"; };\n"
              "var sum = 0;\n"
              "foreach (n in nodes) foreach (l in n.links) sum += l.id;\n"
              "var again = 0;\n"
              "foreach (n in nodes) foreach (l in n.links) again += nodes[l.id].id;\n"
              "print((sum == again) + \" \" + resume g + \" \" + t.wakeup() + \" \" + dropped());\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "true 5 7 alive");
    const SharedState::CollectionStats& stats = v->shared().collectionStats();
    EXPECT_GE(stats.young.count, 10u);
    EXPECT_GT(stats.objectsFreed, 60000u);
    size_t peak = 0;
    sq_getheapbytes(v, nullptr, &peak);
    EXPECT_LT(peak, size_t(4) << 20) << "about 29,000 cycles were made; they must not all have waited";
}

} // namespace
} // namespace shared_state_test
} // namespace halvo::script::test
