// The engine's memory is bounded as a whole: a script that keeps large strings, arrays, tables,
// blobs, thread stacks or compiled patterns gets an error it can catch once the engine holds its
// limit, the engine's count never passes the limit, and the engine works on once the script lets
// go. Garbage in cycles is collected before a request is refused. The shapes run under a limit of
// 24 MiB (12 MiB for one grown container), which they reach quickly; one runs under the engine's
// own limit. Threads are charged the pages they touch, so thousands of waiting ones fit.

#include "ScriptHarness.h"

#include "script/SharedState.h"
#include "script/Vm.h"

#include <gtest/gtest.h>

#include <string>

namespace halvo::script::test {
namespace memory_limit_test {
namespace {

constexpr size_t kTestLimit = size_t(24) << 20;
constexpr size_t kGrownLimit = size_t(12) << 20;

struct Case {
    const char* name;
    const char* prelude; // defines what `make` needs; `filler` is an empty array for it
    const char* make;    // an expression making one item; 400 of them pass the limit
    size_t limit;
};

const Case kCases[] = {
    {"strings", "big := \"0123456789abcdef\"; while (big.len() < 1048576) big += big;", "::big + i",
     kTestLimit},
    {"arrays", "", "array(65536, i)", kTestLimit},
    {"tables", "table := {}; for (var k = 0; k < 8192; k++) table[\"k\" + k] := k;", "clone ::table",
     kTestLimit},
    {"blobs", "", "blob(1048576)", kTestLimit},
    {"arrays_under_the_engine_limit", "", "array(65536, i)", SharedState::kMemoryLimit},
    // One or two containers grown a megabyte at a time. Arrays grow their block in place (the
    // system's realloc), which must be checked against the limit like a new block; one array or
    // string stops at 16 MiB of its own, so one alone runs under a tighter limit.
    {"one_array_grown_by_append",
     "function grow() { for (var k = 0; k < 65536; k++) ::filler.append(k); return 0; }", "grow()",
     kGrownLimit},
    {"two_arrays_grown_by_append",
     "filler.append([]); filler.append([]);\n"
     "function grow(i) { var a = ::filler[i & 1]; for (var k = 0; k < 65536; k++) a.append(k); return 0; }",
     "grow(i)", kTestLimit},
    {"string_grown",
     "filler.append(\"\"); chunk := \"0123456789abcdef\"; while (chunk.len() < 1048576) chunk += chunk;",
     "(function() { ::filler[0] += ::chunk; return 0; })()", kGrownLimit},
    {"blob_grown", "filler.append(blob());",
     "(function() { ::filler[0].resize(::filler[0].len() + 1048576); return 0; })()", kGrownLimit},
    // Each thread waits 20,000 calls deep: its stack and frames are held outside the engine's blocks.
    {"threads",
     "function down(n) { if (n == 0) return suspend(0); return 1 + down(n - 1); }\n"
     "function waiting() { var t = newthread(down); t.call(20000); return t; }",
     "waiting()", kTestLimit},
    // Compiling patterns is slow: the engine is filled first, and a few patterns fill the last
    // megabyte.
    {"patterns",
     "pattern := \"[ab]\"; for (var k = 0; k < 11; k++) pattern += pattern;\n"
     "try { for (var k = 0; k < 1000; k++) filler.append(blob(65536)); } catch (e) {}\n"
     "filler.resize(filler.len() - 16);",
     "regexp(::pattern)", kTestLimit},
};

class MemoryLimitTest : public testing::TestWithParam<Case> {};

TEST_P(MemoryLimitTest, KeepingLargeItemsEndsInAScriptError) {
    const Case& c = GetParam();
    ScriptHarness h;
    registerStdLibs(h.vm());
    SharedState& shared = h.vm()->shared();
    shared.setMemoryLimit(c.limit);
    const ScriptRun prelude = h.run(std::string("filler := [];\n") + c.prelude);
    ASSERT_EQ(prelude.compileError + prelude.error, "");
    const ScriptRun r = h.run(std::string("keep := [];\n"
                                          "try {\n"
                                          "    for (var i = 0; i < 400; i++)\n"
                                          "        keep.append(") +
                              c.make +
                              ");\n"
                              "    print(\"kept them all\");\n"
                              "} catch (e) {\n"
                              "    print(keep.len() + \" kept: \" + e);\n"
                              "}\n");
    EXPECT_EQ(r.compileError + r.error, "");
    const std::string tail = std::string(" kept: ") + SharedState::kMemoryLimitText;
    ASSERT_GE(r.printed.size(), tail.size()) << r.printed;
    EXPECT_EQ(r.printed.substr(r.printed.size() - tail.size()), tail) << r.printed;
    EXPECT_GE(std::stoi(r.printed), 4) << "the limit leaves room for a few items";
    EXPECT_LE(shared.heldBytes(), c.limit);
    size_t peak = 0;
    sq_getheapbytes(h.vm(), nullptr, &peak);
    EXPECT_LE(peak, c.limit);

    // Let go: the same room is there again.
    EXPECT_EQ(h.run("keep = null; filler = null; collectgarbage(); print(array(65536, 7).len());").printed,
              "65536");
}

INSTANTIATE_TEST_SUITE_P(Shapes, MemoryLimitTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// Cycles that hold large strings are freed by the collector's passes only; a request that would pass
// the limit collects them first.
TEST(MemoryLimitCollectionTest, GarbageInCyclesIsCollectedBeforeARefusal) {
    ScriptHarness h;
    h.vm()->shared().setMemoryLimit(kTestLimit);
    const ScriptRun r = h.run("var big = \"0123456789abcdef\";\n"
                              "while (big.len() < 1048576) big += big;\n"
                              "for (var i = 0; i < 60; i++) {\n"
                              "    var a = [big + i];\n"
                              "    a.append(a);\n"
                              "}\n"
                              "print(\"made 60\");\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "made 60");
}

// A thread waiting a few calls deep touches a page of stack cells and one of frames, and is charged
// those with its object: a thousand of them fit under 12 MiB, which a thousand charged for 1,024
// stack cells and as many frames (74 KB each) would pass six times over. (The script bench counts
// the threads that fit under the engine's own limit.) A thread waiting 20,000 calls deep grew its
// stack and frames as it went, is charged for them, and still wakes.
TEST(MemoryLimitThreadsTest, ThreadsAreChargedWhatTheyHold) {
    ScriptHarness h;
    registerStdLibs(h.vm());
    SharedState& shared = h.vm()->shared();
    shared.setMemoryLimit(kGrownLimit);
    const ScriptRun before =
        h.run("function body(i) { var mine = { id = i }; return mine.id + suspend(i); }\n"
              "function down(n) { if (n == 0) return suspend(0); return 1 + down(n - 1); }\n"
              "::threads := []; collectgarbage();");
    ASSERT_EQ(before.compileError + before.error, "");
    const size_t held = shared.heldBytes();
    constexpr int kThreads = 1000;
    const ScriptRun r = h.run("for (var i = 0; i < " + std::to_string(kThreads) +
                              "; i++) { var t = newthread(body); t.call(i); threads.append(t); }\n"
                              "print(threads.len() + \" \" + threads[432].wakeup(1));");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, std::to_string(kThreads) + " 433");
    // Two pages, the thread's object and its table, and a share of the array that holds it.
    const size_t perThread = (shared.heldBytes() - held) / kThreads;
    EXPECT_GE(perThread, 2 * Vm::kPageBytes);
    EXPECT_LE(perThread, 3 * Vm::kPageBytes);

    const ScriptRun deep =
        h.run("threads = null; collectgarbage(); ::deep := newthread(down); deep.call(20000);");
    EXPECT_EQ(deep.error, "");
    sq_pushroottable(h.vm());
    sq_pushstring(h.vm(), "deep", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(h.vm(), -2)));
    HSQUIRRELVM thread = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getthread(h.vm(), -1, &thread)));
    sq_pop(h.vm(), 2);
    EXPECT_GE(thread->stackCells(), 20000u);
    EXPECT_GE(thread->framesCharged(), 20000u);
    EXPECT_GE(thread->chargedBytes(), thread->stackCells() * sizeof(Value) + 20000 * 4 * sizeof(int32_t));
    EXPECT_EQ(h.run("print(deep.wakeup(5));").printed, "20005");
}

// A freed thread gives back all it was charged, its stack's pages and its frames' pages: 3,000
// threads made, run a few calls deep and dropped one after another fit under 4 MiB, which would
// hold 1,000 left charged a page, and the engine holds what it held before.
TEST(MemoryLimitThreadsTest, AFreedThreadGivesBackWhatItWasCharged) {
    ScriptHarness h;
    SharedState& shared = h.vm()->shared();
    shared.setMemoryLimit(size_t(4) << 20);
    const ScriptRun before = h.run("function down(n) { if (n == 0) return 1; return 1 + down(n - 1); }\n"
                                   "function run() { var t = newthread(down); return t.call(20); }\n"
                                   "run(); collectgarbage();");
    ASSERT_EQ(before.compileError + before.error, "");
    const size_t held = shared.heldBytes();
    const ScriptRun r = h.run("var sum = 0; for (var i = 0; i < 3000; i++) sum += run(); print(sum);");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "63000");
    EXPECT_EQ(h.run("collectgarbage();").error, "");
    EXPECT_EQ(shared.heldBytes(), held);
}

// A scheduler's table of threads is a cycle through each thread's own data: the table holds its
// threads, and each thread holds the table, one on its stack while it waits in a suspend, one as
// the error it ended with. A script that makes 2,500 of them (5,000 threads) and keeps none runs to
// its end under 16 MiB, which holds about 900 of them. Dropped at once, they are freed by the
// automatic collections as the script goes (no full collection at the limit runs); kept in a ring
// of 300 until they are old, 1,500 of them are freed by the full collections that requests at the
// limit start. A scheduler that is still held wakes where it stopped.
TEST(MemoryLimitThreadsTest, ThreadsInCyclesWithTheirOwnDataAreFreed) {
    constexpr size_t kSchedulerLimit = size_t(16) << 20;
    const std::string schedulers =
        "function body(s, id) { var mine = s; var r = ::suspend(id); return mine.threads.len() + r; }\n"
        "function failing(s) { throw s; }\n"
        "function scheduler(id) {\n"
        "  var s = { threads = [] };\n"
        "  var t = newthread(body); s.threads.append(t); t.call(s, id);\n"
        "  var u = newthread(failing); s.threads.append(u); try { u.call(s); } catch (e) {}\n"
        "  return s;\n"
        "}\n"
        "::kept := scheduler(7);\n";
    for (const bool dropped : {true, false}) {
        SCOPED_TRACE(dropped ? "dropped at once" : "dropped when old");
        ScriptHarness h;
        SharedState& shared = h.vm()->shared();
        shared.setMemoryLimit(kSchedulerLimit);
        ASSERT_EQ(h.run(schedulers).error, "");
        const ScriptRun r = h.run(dropped ? "for (var i = 0; i < 2500; i++) scheduler(i);\n"
                                          : "var ring = array(300);\n"
                                            "for (var i = 0; i < 1500; i++) ring[i % 300] = scheduler(i);\n");
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(shared.collectionStats().atLimit.count == 0, dropped);
        EXPECT_LE(shared.heldBytes(), kSchedulerLimit);
        EXPECT_EQ(h.run("print(kept.threads[0].wakeup(3));").printed, "5");
    }
}

} // namespace
} // namespace memory_limit_test
} // namespace halvo::script::test
