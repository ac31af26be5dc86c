#include "ScriptHarness.h"

#include "script/ArrayObject.h"
#include "script/SharedState.h"
#include "script/TableObject.h"
#include "script/Vm.h"
#include "script/WeakRefObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace halvo::script::test {
namespace shared_state_test {
namespace {

int gHookRuns = 0;
SQInteger countHook(SQUserPointer, SQInteger) {
    ++gHookRuns;
    return 0;
}

// A native that makes a userdata whose release runs `hook`.
template <SQRELEASEHOOK hook> SQInteger makeUserDataReleasedBy(HSQUIRRELVM v) {
    sq_newuserdata(v, 8);
    sq_setreleasehook(v, -1, hook);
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
        sq_newclosure(v, makeUserDataReleasedBy<countHook>, 0);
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
        sq_newclosure(v, makeUserDataReleasedBy<countHook>, 0);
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
    auto table = [&shared] { return Value::object(shared.make<TableObject>()); };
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
    auto* building = shared.make<ArrayObject>();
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


// The pass over the old objects, driven from a script one unit at a time: `pass_to(phase)` runs it
// to the start of a phase ("count", "roots", "mark", "sweep"), `pass_step(n)` runs n units,
// `is_black(x)` tells whether the pass has marked x, `pass_finish()` runs it to its end and
// `young_collect()` collects the young objects. Each case changes references while the pass is
// under way; what the script still reaches must come through intact (a missed barrier frees it:
// wrong output or a use after free).
SharedState::PassPhase phaseNamed(const std::string& name) {
    if (name == "count")
        return SharedState::PassPhase::Count;
    if (name == "roots")
        return SharedState::PassPhase::Roots;
    if (name == "mark")
        return SharedState::PassPhase::Mark;
    return SharedState::PassPhase::Sweep;
}

SQInteger passTo(HSQUIRRELVM v) {
    SharedState& shared = v->shared();
    const SQChar* name = nullptr;
    sq_getstring(v, 2, &name);
    if (!shared.passInProgress()) {
        shared.collectByCounts(false); // what the script made so far becomes old
        shared.beginPass();
    }
    const SharedState::PassPhase target = phaseNamed(name);
    while (shared.passInProgress() && shared.passPhase() != target)
        shared.passStep(1);
    sq_pushbool(v, shared.passPhase() == target);
    return 1;
}

SQInteger passStep(HSQUIRRELVM v) {
    SQInteger n = 0;
    sq_getinteger(v, 2, &n);
    for (SQInteger i = 0; i < n; ++i)
        v->shared().passStep(1);
    return 0;
}

SQInteger isBlack(HSQUIRRELVM v) {
    HSQOBJECT o{};
    sq_getstackobj(v, 2, &o);
    sq_pushbool(v, o._type & SQOBJECT_REF_COUNTED &&
                       static_cast<GcObject*>(o._unVal.pRefCounted)->gcState() == kBlack);
    return 1;
}

SQInteger passFinish(HSQUIRRELVM v) {
    SharedState& shared = v->shared();
    const uint64_t before = shared.collectionStats().objectsFreed;
    while (shared.passStep(1)) {
    }
    sq_pushinteger(v, static_cast<SQInteger>(shared.collectionStats().objectsFreed - before));
    return 1;
}

SQInteger youngCollect(HSQUIRRELVM v) {
    v->shared().collectByCounts(false);
    return 0;
}

// A table's delegate is set through the C interface only.
SQInteger setDelegate(HSQUIRRELVM v) {
    sq_push(v, 3);
    return SQ_SUCCEEDED(sq_setdelegate(v, 2)) ? 0 : SQ_ERROR;
}

void registerPassNatives(HSQUIRRELVM v) {
    const std::pair<const char*, SQFUNCTION> natives[] = {{"pass_to", passTo},
                                                          {"pass_step", passStep},
                                                          {"is_black", isBlack},
                                                          {"pass_finish", passFinish},
                                                          {"young_collect", youngCollect},
                                                          {"set_delegate", setDelegate}};
    sq_pushroottable(v);
    for (const auto& [name, fn] : natives) {
        sq_pushstring(v, name, -1);
        sq_newclosure(v, fn, 0);
        sq_newslot(v, -3, SQFalse);
    }
    sq_pop(v, 1);
}

struct PassCase {
    const char* name;
    const char* script;
    const char* printed;
};

// `clobber` overwrites the registers a finished call left behind (they still count as held).
const char* const kPair = "function pair(v) { var a = { v = v }; var b = { a = a }; a.b := b; return a; }\n"
                          "function clobber() { var a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;\n"
                          "  var i = 0, j = 0, k = 0, l = 0, m = 0, n = 0, o = 0, p = 0; return a; }\n";

// Each change is made in a function of its own, so that when the pass goes on nothing of it is
// left in registers: the object is then held from the heap alone, by an object the pass does not
// read again (black) or does not read at all (young).
const PassCase kPassCases[] = {
    {"moved_out_of_a_counted_array_into_a_young_one",
     "var keep = []; for (var i = 0; i < 50; i++) keep.append(pair(i));\n"
     "pass_to(\"roots\");\n"
     "function act(keep) { var y = [keep.pop(), keep.remove(0)]; keep.clear(); return y; }\n"
     "var y = act(keep); clobber(); pass_finish(); print(y[0].v + \" \" + y[0].b.a.v + \" \" + y[1].b.a.v);",
     "49 49 0"},
    // The pass marks the oldest roots first: `h` is made before the chain, so it turns black
    // before the chain's tail does.
    {"stored_into_a_black_table",
     "function setup() { var chain = { next = null }; var last = chain;\n"
     "  for (var i = 0; i < 30; i++) { last.next = { next = null }; last = last.next; }\n"
     "  last.link := pair(7); return chain; }\n"
     "var h = {}; var chain = setup(); clobber();\n"
     "pass_to(\"mark\"); while (!is_black(h)) pass_step(1);\n"
     "function act(chain, h) { var tail = chain; while (tail.next != null) tail = tail.next;\n"
     "  var wasBlack = is_black(tail); h.w := tail.link; tail.link = null; return wasBlack; }\n"
     "var wasBlack = act(chain, h); clobber(); pass_finish(); print(wasBlack + \" \" + h.w.v + \" \" + h.w.b.a.v);",
     "false 7 7"},
    {"young_stored_into_a_black_table",
     "var h = {}; pass_to(\"mark\"); while (!is_black(h)) pass_step(1);\n"
     "h.y := pair(4); young_collect(); pass_finish(); young_collect();\n"
     "print(h.y.v + \" \" + h.y.b.a.v);",
     "4 4"},
    {"taken_back_through_a_weak_reference_into_a_black_table",
     "var p = pair(3); young_collect(); var w = p.weakref(); p = null; var h = {};\n"
     "pass_to(\"mark\"); while (!is_black(h)) pass_step(1);\n"
     "function act(h, w) { h.r := w.ref(); }\n"
     "act(h, w); clobber(); pass_finish(); print(h.r.v + \" \" + (w.ref() != null) + \" \" + h.r.b.a.v);",
     "3 true 3"},
    {"found_dead_reads_null_before_it_is_freed",
     "var p = pair(3); young_collect(); var w = p.weakref(); p = null;\n"
     "pass_to(\"sweep\"); var early = w.ref() == null;\n"
     "var freed = pass_finish(); print(early + \" \" + (w.ref() == null) + \" \" + (freed >= 2));",
     "true true true"},
    {"closure_moved_from_a_counted_table",
     "function mk() { var t = pair(5); return function() : (t) { return t.v + t.b.a.v; }; }\n"
     "var box = { f = mk() }; pass_to(\"roots\");\n"
     "function act(box) { var y = [box.f]; box.f = null; return y; }\n"
     "var y = act(box); clobber(); pass_finish(); print(y[0]());",
     "10"},
    {"suspended_generator_moved_from_a_counted_table",
     "function gen() { var t = pair(6); yield t.v; yield t.b.a.v; }\n"
     "var box = { g = gen() }; resume box.g; pass_to(\"roots\");\n"
     "function act(box) { var y = [box.g]; box.g = null; return y; }\n"
     "var y = act(box); clobber(); pass_finish(); print(resume y[0]);",
     "6"},
    {"suspended_thread_moved_from_a_counted_table",
     "function setup() { var box = { t = newthread(function() { var t = pair(8); suspend(t.v);\n"
     "  return t.b.a.v; }) }; box.t.call(); return box; }\n"
     "var box = setup(); clobber(); pass_to(\"roots\");\n"
     "function act(box) { var y = [box.t]; box.t = null; return y; }\n"
     "var y = act(box); clobber(); pass_finish(); print(y[0].wakeup());",
     "8"},
    {"table_with_a_delegate_moved_from_a_counted_table",
     "var box = { o = {} }; set_delegate(box.o, pair(9)); pass_to(\"roots\");\n"
     "function act(box) { var y = [box.o]; box.o = null; return y; }\n"
     "var y = act(box); clobber(); pass_finish(); print(y[0].v + \" \" + y[0].b.a.v);",
     "9 9"},
    {"running_function_dropped_during_the_pass",
     "::f := function() { pass_to(\"roots\"); ::f = null; var t = pair(2); pass_finish();\n"
     "  return t.v + t.b.a.v; };\n"
     "print(f());",
     "4"},
};

// Helpers of the cases on objects read in part (below): `part_read(x)` runs the pass until it has
// read x in part, `report(x)` ends the pass and prints what x still holds.
const char* const kPartRead =
    "function fill(n) { var a = []; for (var i = 0; i < n; i++) a.append(pair(i)); return a; }\n"
    "function hashed(n) { var t = {}; for (var i = 0; i < n; i++) t[\"k\" + i] := pair(i); return t; }\n"
    "function total(x) { var s = 0; foreach (p in x) if (typeof p == \"table\") s += p.v + p.b.a.v;\n"
    "  return s; }\n"
    "function part_read(x) { pass_to(\"mark\"); while (!is_black(x)) pass_step(1); }\n"
    "function report(x) { clobber(); pass_finish(); print(x.len() + \" \" + total(x)); }\n";

class PassBarrierTest : public testing::TestWithParam<PassCase> {};

TEST_P(PassBarrierTest, WhatTheScriptReachesSurvivesAPassUnderWay) {
    ScriptHarness h;
    registerPassNatives(h.vm());
    const ScriptRun r = h.run(std::string(kPair) + kPartRead + GetParam().script);
    EXPECT_EQ(r.compileError, "");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(Cases, PassBarrierTest, testing::ValuesIn(kPassCases),
                         [](const testing::TestParamInfo<PassCase>& info) { return info.param.name; });

// Operations that move references inside one object while a pass has read that object in part. An
// array or table of more than 256 references turns black with its first 256 read (a step of one
// unit reads one part); cells moved from the unread part into the read one must still be marked
// (GcObject::touch), or the pairs only they hold are freed while the object still holds them.
const PassCase kPartReadCases[] = {
    {"array_reversed",
     "var a = fill(600); part_read(a); function act(a) { a.reverse(); }\n"
     "act(a); report(a); print(\" \" + a[0].v);",
     "600 359400 599"},
    {"array_sorted",
     "var a = fill(600); part_read(a); function act(a) { a.sort(function(x, y) { return y.v - x.v; }); }\n"
     "act(a); report(a); print(\" \" + a[0].v);",
     "600 359400 599"},
    {"array_inserted_into",
     "var a = fill(600); part_read(a);\n"
     "function act(a) { a.insert(0, pair(1000)); a.insert(300, pair(2000)); }\n"
     "act(a); report(a); print(\" \" + a[0].v + \" \" + a[300].v);",
     "602 365400 1000 2000"},
    {"array_removed_from",
     "var a = fill(600); part_read(a); function act(a) { a.remove(0); a.remove(100); }\n"
     "act(a); report(a); print(\" \" + a[0].v + \" \" + a[100].v);",
     "598 359198 1 102"},
    // Keys that share their slot in 1,024 stand in one run from slot 200 on; when the table doubles,
    // half of them find slots of their own below 200.
    {"table_rehashed",
     "function collided() { var t = {}; for (var i = 0; i < 600; i++) t[200 + 1023 * i] := pair(i);\n"
     "  return t; }\n"
     "var t = collided(); part_read(t); function act(t) { for (var i = 0; i < 300; i++) t[-1 - i] := i; }\n"
     "act(t); report(t);",
     "900 359400"},
    // Keys 1 to 255 are hashed, pushed past slot 400 by keys that took their slots first; key 0
    // moves them all into the table's dense part, at positions 1 to 255.
    {"table_keys_moved_into_its_dense_part",
     "function spread() { var t = {}; for (var i = 0; i < 400; i++) t[1023 + i] := i;\n"
     "  for (var i = 1; i < 256; i++) t[i] := pair(i); return t; }\n"
     "var t = spread(); part_read(t); function act(t) { t[0] := pair(0); }\n"
     "act(t); report(t);",
     "656 65280"},
};

INSTANTIATE_TEST_SUITE_P(PartRead, PassBarrierTest, testing::ValuesIn(kPartReadCases),
                         [](const testing::TestParamInfo<PassCase>& info) { return info.param.name; });

// Automatic passes over the old objects in a heap above the floor: each runs in steps between
// young collections, and leaves intact what the script keeps.
TEST(SharedStateTest, AutomaticPassesFreeOldCyclesInSteps) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    v->shared().resetCollectionStats();
    const ScriptRun r =
        h.run(std::string(kPair) +
              "::kept := []; var sum = 0;\n"
              "for (var i = 0; i < 24000; i++) kept.append({ id = i });\n"
              "for (var round = 0; round < 40; round++) {\n"
              "  var old = []; for (var i = 0; i < 700; i++) old.append(pair(i));\n"
              "  for (var i = 0; i < 400; i++) { var n = kept[(round * 400 + i) % 24000]; n.other := old[i]; }\n"
              "  old = null;\n"
              "  for (var i = 0; i < 400; i++) kept[(round * 400 + i + 12000) % 24000].other := null;\n"
              "}\n"
              "foreach (n in kept) sum += n.id;\n"
              "print(sum);\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "287988000");
    // How far the steps get depends on the time each may take; that they ran does not.
    SharedState& shared = v->shared();
    EXPECT_GT(shared.collectionStats().all.count, 0u) << "a pass ran in steps";
    while (shared.passStep(size_t(1) << 16)) {
    }
    EXPECT_GE(shared.collectionStats().passes, 1u);
    EXPECT_EQ(h.run("var s = 0; foreach (n in kept) s += n.id; print(s);").printed, "287988000");
}

// A script that keeps making cycles, hangs each on a kept object for a while and then drops it,
// so the old garbage grows without end unless passes over the old objects end. Passes are paced
// by the work each step may do against the objects made since the step before, never by time,
// so how many passes end, in how many steps, and how large the heap grows are the same on every
// machine.
TEST(SharedStateTest, AutomaticPassesUnderSteadyChurnEndInBoundedStepsAndFreeTheOldGarbage) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    SharedState& shared = v->shared();
    ASSERT_EQ(h.run("::kept := []; for (var i = 0; i < 24000; i++) kept.append({ id = i, other = null });\n"
                    "function churn(rounds) {\n"
                    "  for (var r = 0; r < rounds; r++) {\n"
                    "    var a = {}; var b = { other = a }; a.other := b;\n"
                    "    kept[r % 3000].other = a;\n"
                    "  }\n"
                    "}\n")
                  .error,
              "");
    size_t baseline = 0;
    sq_collectgarbage(v);
    sq_getheapbytes(v, &baseline, nullptr);
    sq_resetheappeak(v);
    shared.resetCollectionStats();
    const ScriptRun r = h.run("churn(60000);\n"
                              "var sum = 0; var whole = 0;\n"
                              "foreach (n in kept) { sum += n.id; if (n.other == null || n.other.other.other "
                              "== n.other) whole++; }\n"
                              "print(sum + \" \" + whole);\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "287988000 24000");
    // 120,000 objects were made, all of them held long enough to grow old. A pass over the 60,000
    // old objects it is due at needs about a million units of work, 1.5 million at most.
    const SharedState::CollectionStats& stats = shared.collectionStats();
    const uint64_t maxSteps = 1500000 / (SharedState::kPassWorkPerObject * SharedState::kYoungLimit) + 1;
    EXPECT_GE(stats.passes, 3u) << "passes end while the script runs";
    EXPECT_LE(stats.all.count, maxSteps * (stats.passes + 1))
        << "each pass ends within " << maxSteps << " steps";
    EXPECT_LE(stats.longestPassSteps, maxSteps);
    // Due at twice the 30,000 objects alive, plus what grows old while it runs.
    size_t peak = 0;
    sq_getheapbytes(v, nullptr, &peak);
    EXPECT_LT(peak, baseline * 7 / 2) << "old garbage is freed: the heap stays bounded";
}

// A tree that only a dead cycle holds: the step that frees the cycle must not free the whole tree
// with it (one long pause); each step frees about as many objects as its work allows.
TEST(SharedStateTest, APassFreesATreeHungOnADeadCycleOverSeveralSteps) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    registerPassNatives(v);
    const ScriptRun r =
        h.run("function tree(d) { if (d == 0) return {}; return { l = tree(d - 1), r = tree(d - 1) }; }\n"
              "::c := {}; c.me := c; c.t := tree(12);\n"
              "young_collect(); ::c = null;\n"
              "print(pass_to(\"sweep\"));\n");
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.printed, "true");
    SharedState& shared = v->shared();
    // 8,191 tables and the cycle's own, found dead: freeing one is 12 units of work.
    constexpr size_t kWork = 1200;
    size_t steps = 0;
    uint64_t mostFreed = 0;
    uint64_t freed = 0;
    for (bool going = true; going; ++steps) {
        const uint64_t before = shared.collectionStats().objectsFreed;
        going = shared.passStep(kWork);
        mostFreed = std::max(mostFreed, shared.collectionStats().objectsFreed - before);
        freed += shared.collectionStats().objectsFreed - before;
    }
    EXPECT_EQ(freed, 8192u);
    // About 100 a step; chunks of work may end a few objects late.
    EXPECT_LE(mostFreed, kWork / 10) << "a step frees what its work allows";
    EXPECT_GE(steps, 8192u / (kWork / 12));
    EXPECT_EQ(h.run("var t = { a = 1 }; t.b := t; print(t.b.a);").printed, "1");
}

// A fresh array of very many references is read by no young collection in one go: the collection
// reads a bounded number of references and keeps the rest of the young objects as they are.
TEST(SharedStateTest, AYoungCollectionReadsABoundedNumberOfReferences) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    SharedState& shared = v->shared();
    shared.resetCollectionStats();
    const ScriptRun r = h.run("var t = { v = 3 }; var big = [];\n"
                              "for (var i = 0; i < 20000; i++) big.append(t);\n"
                              "big.append(big);\n"
                              "for (var i = 0; i < 1500; i++) { var a = {}; a.me := a; }\n"
                              "print(big.len() + \" \" + big[19999].v + \" \" + big[20000][5].v);\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "20001 3 3");
    const SharedState::CollectionStats& stats = shared.collectionStats();
    EXPECT_GE(stats.young.count, 2u);
    // Objects looked at, references read (twice at most) and objects freed.
    EXPECT_LE(stats.young.longestWork, 2 * SharedState::kYoungReadLimit + 3 * SharedState::kYoungLimit);
}

// Threads waiting in a suspend, 24 frames deep, hold what their stacks hold through young
// collections, passes over the old objects and full collections. The counting collections read no
// stack (what a stack holds shows in the counts), and a young collection reads the frames of the
// threads that ran since the one before only: its cost follows what ran, not what waits.
TEST(SharedStateTest, WaitingThreadsKeepWhatTheirStacksHoldThroughCollections) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    registerPassNatives(v);
    SharedState& shared = v->shared();
    const ScriptRun setup = h.run(
        std::string(kPair) +
        "function garbage(n) { for (var i = 0; i < n; i++) { var a = {}; a.me := a; } }\n"
        "function deep(n) { if (n == 0) return 0; return deep(n - 1) + 0; }\n"
        "function body(i) { var mine = pair(i); var list = [pair(i + 100)]; var r = suspend(i);\n"
        "  return mine.v + mine.b.a.v + list[0].b.a.v + r; }\n"
        "function nest(n, i) { if (n == 0) return body(i); return nest(n - 1, i) + 0; }\n"
        "function inner(i) { deep(300); return nest(20, i) + 0; }\n"
        "::ts := [];\n"
        "for (var i = 0; i < 300; i++) {\n"
        "  var t = newthread(function(i) { var outer = pair(2 * i); return inner(i) + outer.b.a.v; });\n"
        "  t.call(i); ts.append(t);\n"
        "}\n");
    ASSERT_EQ(setup.compileError + setup.error, "");
    shared.resetCollectionStats();
    const ScriptRun counted =
        h.run("clobber();\n"
              "for (var round = 0; round < 20; round++) { garbage(300); young_collect(); }\n"
              "pass_to(\"roots\"); garbage(600); pass_finish(); young_collect();\n");
    EXPECT_EQ(counted.error, "");
    EXPECT_GE(shared.collectionStats().young.count, 20u);
    EXPECT_EQ(shared.collectionStats().passes, 1u);
    EXPECT_EQ(shared.collectionStats().stackCellsRead, 0u);
    // The bound of a young collection beside no thread at all: the 7,200 frames that wait are not read.
    EXPECT_LE(shared.collectionStats().young.longestWork,
              2 * SharedState::kYoungReadLimit + 3 * SharedState::kYoungLimit);

    const ScriptRun r = h.run("collectgarbage(); garbage(600);\n"
                              "var s = 0; foreach (t in ts) s += t.wakeup(1); print(s);");
    EXPECT_EQ(r.error, "");
    // Each thread gives 5 i + 101.
    EXPECT_EQ(r.printed, std::to_string(5 * (299 * 300 / 2) + 300 * 101));
    EXPECT_GT(shared.collectionStats().stackCellsRead, 300u * 1024) << "each stack grew past 1,024 cells";
}

// What a waiting thread's frames run is held by the frames' plain pointers as well as by counts.
// Here a function made at run time is held by a frame alone: it waits in a suspend, the count its
// caller's register held is dropped, and what is left is a cycle with its own table. A young
// collection reads the frames of the threads that ran since the one before, and a pass over the
// old objects reads every thread's frames: either way the function lives, and the thread wakes in it.
// Resets every cell of `thread`'s stack that holds `o` (the thread's own function aside).
void dropCellsHolding(Vm* thread, const GcObject* o) {
    for (int32_t i = 1; i < thread->top(); ++i)
        if (thread->slot(i).isRefCounted() && thread->slot(i).gc() == o)
            thread->slot(i).reset();
}

struct FrameHeldCase {
    const char* name;
    const char* collect; // run with the function held by the frame alone
};

const FrameHeldCase kFrameHeldCases[] = {
    {"young_collection", "young_collect();"},
    {"pass_over_the_old_objects", "young_collect(); pass_to(\"count\"); pass_finish();"},
};

void PrintTo(const FrameHeldCase& c, std::ostream* out) {
    *out << c.name;
}

class FrameHeldTest : public testing::TestWithParam<FrameHeldCase> {};

TEST_P(FrameHeldTest, AFunctionHeldByAWaitingFrameAloneLives) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    registerPassNatives(v);
    const ScriptRun setup = h.run("function make() {\n"
                                  "  var t = {};\n"
                                  "  var d = function() : (t) { ::suspend(0); return 5; };\n"
                                  "  t.d := d; ::w := d.weakref(); return d;\n"
                                  "}\n"
                                  "function body() { var r = ::make()(); return r; }\n"
                                  "::th := newthread(body); young_collect(); th.call();");
    ASSERT_EQ(setup.compileError + setup.error, "");
    const Value weak = rootSlot(v, "w");
    const Value thread = rootSlot(v, "th");
    ASSERT_TRUE(weak.is(OT_WEAKREF) && thread.is(OT_THREAD));
    Value function = weak.as<WeakRefObject>()->target();
    ASSERT_TRUE(function.is(OT_CLOSURE));
    GcObject* const d = function.gc();
    dropCellsHolding(thread.as<Vm>(), d);
    EXPECT_EQ(d->refCount(), 2u) << "its table, and the copy here";
    function.reset();

    const ScriptRun r = h.run(std::string(GetParam().collect) + "var alive = ::w != null; print(alive);\n"
                                                                "if (alive) print(\" \" + th.wakeup(0));");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "true 5");
}

INSTANTIATE_TEST_SUITE_P(Collections, FrameHeldTest, testing::ValuesIn(kFrameHeldCases),
                         [](const testing::TestParamInfo<FrameHeldCase>& info) {
                             return std::string(info.param.name);
                         });

// A thread that wakes is listed as having run when it enters the dispatch loop, before it calls
// anything: the functions it then enters by the loop's own calls may hold what only their frames
// hold when a young collection runs in the middle of them. Here the function entered is made
// after the thread was last listed; it drops the userdata its table held, whose release hook
// (no call of the thread's) drops the counts the caller's registers held, leaving the function in
// a cycle with its own table that only its running frame holds. Then it builds a list until
// young collections run, and returns.
Vm* gWokenThread = nullptr;
GcObject* gRunningFunction = nullptr;
SQInteger dropRunningFunctionsCounts(SQUserPointer, SQInteger) {
    dropCellsHolding(gWokenThread, gRunningFunction);
    return 0;
}

TEST(SharedStateTest, AWokenThreadIsListedBeforeItsFirstCall) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    registerPassNatives(v);
    sq_pushroottable(v);
    sq_pushstring(v, "make_userdata", -1);
    sq_newclosure(v, makeUserDataReleasedBy<dropRunningFunctionsCounts>, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    const ScriptRun setup =
        h.run("function make() {\n"
              "  var t = {};\n"
              "  var d = function(box) : (t) {\n"
              "    box.u = null; var head = null;\n"
              "    for (var i = 0; i < 600; i++) head = { next = head };\n"
              "    return 5; };\n"
              "  t.d := d; return d;\n"
              "}\n"
              "function body() { ::suspend(0); var d = ::pending; ::pending = null; return d(::box) + 0; }\n"
              "make()({ u = null });\n" // the loop's own call runs only a function that ran before
              "::box := { u = make_userdata() }; ::pending := null;\n"
              "::th := newthread(body); th.call(); young_collect();\n"
              "::pending = make(); ::w := ::pending.weakref();");
    ASSERT_EQ(setup.compileError + setup.error, "");
    const Value weak = rootSlot(v, "w");
    const Value thread = rootSlot(v, "th");
    ASSERT_TRUE(weak.is(OT_WEAKREF) && thread.is(OT_THREAD));
    gWokenThread = thread.as<Vm>();
    gRunningFunction = weak.as<WeakRefObject>()->target().gc();
    const uint64_t youngBefore = v->shared().collectionStats().young.count;
    const ScriptRun r = h.run("print(th.wakeup(0) + \" \" + (::w != null));");
    gWokenThread = nullptr;
    gRunningFunction = nullptr;
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "5 true");
    EXPECT_GE(v->shared().collectionStats().young.count, youngBefore + 2);
}

// A thread the host calls through the API stays idle while its native runs. Held only by a table
// that only its own stack holds, it is in a cycle through its own data, yet inside a call: the
// young collections that the native's allocations start keep both, and the native reads the table.
// Once the call has returned, a collection frees the two.
SQInteger fillThenReadThis(HSQUIRRELVM v) {
    sq_newarray(v, 0);
    for (int i = 0; i < 600; ++i) {
        sq_newtable(v);
        sq_arrayappend(v, -2);
    }
    sq_pop(v, 1);
    sq_pushstring(v, "mark", -1);
    return SQ_SUCCEEDED(sq_get(v, 1)) ? 1 : SQ_ERROR;
}

TEST(SharedStateTest, AThreadInsideAHostsCallLivesThroughCollections) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    const uint64_t youngBefore = v->shared().collectionStats().young.count;
    HSQUIRRELVM th = sq_newthread(v, 1024);
    sq_newtable(v);
    sq_pushstring(v, "th", -1);
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "mark", -1);
    sq_pushinteger(v, 7);
    sq_newslot(v, -3, SQFalse);
    // The thread's stack: the table kept, the native, and the table again as its `this`.
    sq_move(th, v, -1);
    sq_newclosure(th, fillThenReadThis, 0);
    sq_move(th, v, -1);
    sq_pop(v, 2);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(th, 1, SQTrue, SQFalse)));
    SQInteger mark = 0;
    sq_getinteger(th, -1, &mark);
    EXPECT_EQ(mark, 7);
    EXPECT_GE(v->shared().collectionStats().young.count, youngBefore + 2);
    sq_settop(th, 1);
    EXPECT_EQ(h.run("print(collectgarbage() >= 2);").printed, "true");
}

// A finished call, one left by an error and a native's callback leave nothing in the cells above
// the frames of a thread that then waits: what they held is freed, and the thread still wakes. (A
// weak reference in a table slot reads as its object, or null.)
TEST(SharedStateTest, CellsAboveAWaitingThreadsFramesHoldNothing) {
    ScriptHarness h;
    const ScriptRun r = h.run(
        std::string(kPair) +
        "function deep(n) { if (n == 0) { var x = pair(1); ::w1 := x.weakref(); return 0; }\n"
        "  return deep(n - 1) + 0; }\n"
        "function fails(n) { if (n == 0) { var x = pair(2); ::w2 := x.weakref(); throw \"e\"; }\n"
        "  return fails(n - 1) + 0; }\n"
        "function natively() {\n"
        "  [2, 1].sort(function(a, b) { var x = pair(3); ::w3 := x.weakref(); return a - b; }); }\n"
        "var t = newthread(function() { deep(200); try { fails(100); } catch (e) {} natively();\n"
        "  return suspend(0) + 1; });\n"
        "function held() { return (w1 != null) + \" \" + (w2 != null) + \" \" + (w3 != null); }\n"
        "t.call(); print(held() + \" \"); clobber(); collectgarbage(); print(held() + \" \" + t.wakeup(4));");
    EXPECT_EQ(r.compileError + r.error, "");
    EXPECT_EQ(r.printed, "true true true false false false 5");
}

SQInteger waiting(HSQUIRRELVM v) {
    sq_pushinteger(v, static_cast<SQInteger>(v->shared().waitingToBeFreed()));
    return 1;
}

// An old tree that only a young cycle holds: the automatic pause that finds the cycle dead frees a
// bounded number of objects and the rest of the tree waits for the pauses after it. A weak
// reference to a waiting object reads null (an array's slot reads through it); one to an object
// that only waiting ones hold still reads it, as one to a member of a dead cycle does until a
// collection finds the cycle, and a subtree taken back through it stays whole.
TEST(SharedStateTest, FreeingWhatYoungGarbageHeldIsSpreadOverPauses) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    SharedState& shared = v->shared();
    sq_pushroottable(v);
    sq_pushstring(v, "waiting", -1);
    sq_newclosure(v, waiting, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    const ScriptRun setup =
        h.run("function tree(d) { if (d == 0) return {}; return { l = tree(d - 1), r = tree(d - 1) }; }\n"
              "::t := tree(12); ::ws := [];\n"
              "function weak(n, d) { ws.append(n.weakref()); if (d > 0) { weak(n.l, d - 1); weak(n.r, d - 1); } }\n"
              "weak(t, 6);\n"
              "function drop() { var c = {}; c.me := c; c.t := ::t; ::t = null; }\n"
              "function cycles(n) { for (var i = 0; i < n; i++) { var a = {}; a.me := a; } }\n"
              "function size(n) { return n.rawin(\"l\") ? 1 + size(n.l) + size(n.r) : 1; }\n"
              "cycles(2000);\n");
    ASSERT_EQ(setup.error, "");
    shared.resetCollectionStats();
    const ScriptRun r = h.run("drop(); var made = 0;\n"
                              "while (waiting() == 0 && made < 2000) { var a = {}; a.me := a; made++; }\n"
                              "var seen = 0, taken = null;\n"
                              "foreach (w in ws) if (w != null) { seen++; taken = w; }\n"
                              "var waited = waiting() > 0;\n"
                              "cycles(20000);\n"
                              "var left = 0; foreach (w in ws) if (w != null) left++;\n"
                              "var s = size(taken);\n"
                              "print(waited + \" \" + (seen < 127) + \" \" + waiting() + \" \" + left + \" \" + "
                              "((s & (s + 1)) == 0));\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "true true 0 1 true");
    EXPECT_LE(shared.collectionStats().automatic.mostFreed, SharedState::kFreeLimit);
}

// A dead cycle of a pass that holds a tree made during the pass (outside it): freeing the cycle
// frees the tree too, but the step that does it frees no more than its work allows; the rest
// waits for the steps after it.
TEST(SharedStateTest, APassStepFreesNoMoreThanItsWorkAllows) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    registerPassNatives(v);
    const ScriptRun r =
        h.run(std::string(kPair) +
              "function tree(d) { if (d == 0) return {}; return { l = tree(d - 1), r = tree(d - 1) }; }\n"
              "function hang() { ::c.t := tree(7); ::w := c.t.l.r.weakref(); }\n"
              "::c := {}; c.me := c;\n"
              "pass_to(\"count\"); hang(); clobber(); young_collect(); ::c = null;\n"
              "print(pass_to(\"sweep\"));\n");
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.printed, "true");
    SharedState& shared = v->shared();
    shared.resetCollectionStats();
    // Freeing an object is 12 units of work: 25 objects a step.
    constexpr size_t kWork = 300;
    while (shared.passStep(kWork)) {
    }
    // Steps of the next passes free what still waits first.
    for (int i = 0; i < 40 && shared.waitingToBeFreed() > 0; ++i) {
        shared.beginPass();
        shared.passStep(kWork);
    }
    EXPECT_LE(shared.collectionStats().all.mostFreed, kWork / 12 + 1) << "the cycle and a tree of 255";
    EXPECT_EQ(shared.waitingToBeFreed(), 0u);
    EXPECT_EQ(h.run("print(w == null);").printed, "true"); // a table slot reads through
}

// An old array of many references is read by a pass in parts whatever the step's size: a step of
// a single unit, whose look at the array alone is more than its work, reads no more than a part.
TEST(SharedStateTest, APassReadsALargeArrayInPartsEvenInStepsOfOneUnit) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    registerPassNatives(v);
    SharedState& shared = v->shared();
    shared.resetCollectionStats();
    const ScriptRun r = h.run("var t = { v = 2 }; ::big := [];\n"
                              "for (var i = 0; i < 5000; i++) big.append(t);\n"
                              "pass_to(\"sweep\"); pass_finish();\n"
                              "print(big.len() + \" \" + big[4999].v);\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "5000 2");
    EXPECT_GE(shared.collectionStats().passes, 1u);
    // A look at an object (4 units) and a part of at most 256 references.
    EXPECT_LE(shared.collectionStats().all.longestWork, 4u + 256u + 1u);
}
} // namespace
} // namespace shared_state_test
} // namespace halvo::script::test
