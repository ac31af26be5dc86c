// The script engine against Lua 5.4 on the same small programs, and a churn script for the cycle
// collector over a kept heap of 400,000 objects. After the benchmarks run, the ratio of engine CPU
// time to Lua CPU time (medians of five runs) is printed per program; the churn figures (the longest
// automatic collection pauses, young collections and steps of passes over the old objects, the full
// collections a request past the memory limit started, the full collection asked for at the end, peak
// heap bytes, bytes left after it) follow, the heap as the engine's own allocation functions count it;
// then the same churn beside 2,000 threads waiting in a suspend, and how many threads fit under the
// memory limit. Target: no automatic pause above 4 ms. `--only=speed` or
// `--only=churn` runs one part alone. Each program runs once before it is timed, and reports the page
// faults of one run ("faults"): memory given back to the system and taken again shows there.
// `--busy` runs everything on a busy core, as in a loaded host (see BusyCores).

#include "script/SharedState.h"
#include "script/SquirrelApi.h"
#include "script/Vm.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

struct Program {
    const char* name;
    const char* dialect;
    const char* lua;
};

// Each program returns an integer checksum so both languages are seen to do the same work. The two
// sides do it the same way: `fib` is a global in both, and the string is built by three two-way
// joins in both (Lua would otherwise join all four parts in one step).
const Program kPrograms[] = {
    {"fib",
     "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     "return fib(27);\n",
     "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "return fib(27)\n"},
    {"int_loop",
     "var s = 0;\n"
     "for (var i = 0; i < 5000000; i++) s = s + (i & 7);\n"
     "return s;\n",
     "local s = 0\n"
     "for i = 0, 4999999 do s = s + (i & 7) end\n"
     "return s\n"},
    {"float_loop",
     "var x = 0.0; var n = 0;\n"
     "for (var i = 0; i < 3000000; i++) { x = x * 0.5 + 1.25; if (x > 2.0) n++; }\n"
     "return n;\n",
     "local x = 0.0 local n = 0\n"
     "for i = 0, 2999999 do x = x * 0.5 + 1.25 if x > 2.0 then n = n + 1 end end\n"
     "return n\n"},
    {"table_string_keys",
     "var keys = [];\n"
     "for (var i = 0; i < 1000; i++) keys.append(\"k\" + i);\n"
     "var t = {}; var s = 0;\n"
     "for (var r = 0; r < 200; r++) {\n"
     "  for (var i = 0; i < 1000; i++) t[keys[i]] := i;\n"
     "  for (var i = 0; i < 1000; i++) s = s + t[keys[i]];\n"
     "}\n"
     "return s;\n",
     "local keys = {}\n"
     "for i = 0, 999 do keys[i + 1] = \"k\" .. i end\n"
     "local t = {} local s = 0\n"
     "for r = 0, 199 do\n"
     "  for i = 1, 1000 do t[keys[i]] = i - 1 end\n"
     "  for i = 1, 1000 do s = s + t[keys[i]] end\n"
     "end\n"
     "return s\n"},
    {"table_int_keys",
     "var t = {}; var s = 0;\n"
     "for (var i = 0; i < 200000; i++) t[i * 7] := i & 255;\n"
     "for (var i = 0; i < 200000; i++) s = s + t[i * 7];\n"
     "return s;\n",
     "local t = {} local s = 0\n"
     "for i = 0, 199999 do t[i * 7] = i & 255 end\n"
     "for i = 0, 199999 do s = s + t[i * 7] end\n"
     "return s\n"},
    {"array",
     "var a = []; var s = 0;\n"
     "for (var i = 0; i < 1000000; i++) a.append(i & 255);\n"
     "var n = a.len();\n"
     "for (var i = 0; i < n; i++) s = s + a[i];\n"
     "return s;\n",
     "local a = {} local s = 0\n"
     "for i = 0, 999999 do a[#a + 1] = i & 255 end\n"
     "local n = #a\n"
     "for i = 1, n do s = s + a[i] end\n"
     "return s\n"},
    {"string_building",
     "var n = 0;\n"
     "for (var i = 0; i < 200000; i++) { var s = \"item \" + i + \": \" + (i & 15); n = n + s.len(); }\n"
     "return n;\n",
     "local n = 0\n"
     "for i = 0, 199999 do local s = ((\"item \" .. i) .. \": \") .. (i & 15) n = n + #s end\n"
     "return n\n"},
    // Allocation-heavy: 20 trees of 32,767 two-field tables, each made, walked and dropped. The
    // engine's heap gives the same memory back and takes it again for every tree.
    {"tree_churn",
     "function tree(d) {\n"
     "  if (d == 0) return { left = null, right = null };\n"
     "  return { left = tree(d - 1), right = tree(d - 1) };\n"
     "}\n"
     "function count(t) { return t == null ? 0 : 1 + count(t.left) + count(t.right); }\n"
     "var n = 0;\n"
     "for (var i = 0; i < 20; i++) n = n + count(tree(14));\n"
     "return n;\n",
     "function tree(d)\n"
     "  if d == 0 then return { left = false, right = false } end\n"
     "  return { left = tree(d - 1), right = tree(d - 1) }\n"
     "end\n"
     "function count(t) if not t then return 0 end return 1 + count(t.left) + count(t.right) end\n"
     "local n = 0\n"
     "for i = 1, 20 do n = n + count(tree(14)) end\n"
     "return n\n"},
    {"method_calls",
     "class Counter { count = 0; function bump(d) { count += d; return count; } }\n"
     "var c = Counter();\n"
     "for (var i = 0; i < 2000000; i++) c.bump(1);\n"
     "return c.count;\n",
     "local Counter = {} Counter.__index = Counter\n"
     "function Counter.new() return setmetatable({count = 0}, Counter) end\n"
     "function Counter:bump(d) self.count = self.count + d return self.count end\n"
     "local c = Counter.new()\n"
     "for i = 0, 1999999 do c:bump(1) end\n"
     "return c.count\n"},
};

class DialectRunner {
  public:
    explicit DialectRunner(const char* source) : vm_(sq_open(1024, -1, 0)) {
        ok_ = SQ_SUCCEEDED(sq_compilebuffer(vm_, source,
                                            static_cast<SQInteger>(std::char_traits<char>::length(source)),
                                            "bench.nut", SQTrue));
        if (ok_)
            sq_getstackobj(vm_, -1, &closure_);
    }
    ~DialectRunner() { sq_close(vm_); }
    DialectRunner(const DialectRunner&) = delete;
    DialectRunner& operator=(const DialectRunner&) = delete;

    // Returns the program's checksum, or -1 on an error.
    long long run() {
        if (!ok_)
            return -1;
        const SQInteger top = sq_gettop(vm_);
        sq_pushobject(vm_, closure_);
        sq_pushroottable(vm_);
        long long result = -1;
        if (SQ_SUCCEEDED(sq_call(vm_, 1, SQTrue, SQFalse))) {
            SQInteger value = 0;
            if (SQ_SUCCEEDED(sq_getinteger(vm_, -1, &value)))
                result = value;
        }
        sq_settop(vm_, top);
        return result;
    }

  private:
    HSQUIRRELVM vm_;
    HSQOBJECT closure_{};
    bool ok_ = false;
};

class LuaRunner {
  public:
    explicit LuaRunner(const char* source) : state_(luaL_newstate()) {
        luaL_openlibs(state_);
        ok_ = luaL_loadstring(state_, source) == LUA_OK;
    }
    ~LuaRunner() { lua_close(state_); }
    LuaRunner(const LuaRunner&) = delete;
    LuaRunner& operator=(const LuaRunner&) = delete;

    long long run() {
        if (!ok_)
            return -1;
        lua_pushvalue(state_, -1);
        long long result = -1;
        if (lua_pcall(state_, 0, 1, 0) == LUA_OK)
            result = static_cast<long long>(lua_tointeger(state_, -1));
        lua_pop(state_, 1);
        return result;
    }

  private:
    lua_State* state_;
    bool ok_ = false;
};

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

template <typename Runner>
void benchProgram(benchmark::State& state, const char* source, const char* errorText) {
    Runner runner(source);
    // One run first: the engine's first touches of its memory are not what a run costs.
    long long checksum = runner.run();
    const long faultsBefore = minorFaults();
    for (auto _ : state)
        benchmark::DoNotOptimize(checksum = runner.run());
    if (checksum < 0)
        state.SkipWithError(errorText);
    state.counters["checksum"] = static_cast<double>(checksum);
    state.counters["faults"] = benchmark::Counter(static_cast<double>(minorFaults() - faultsBefore),
                                                  benchmark::Counter::kAvgIterations);
}

constexpr int kBusyOthers = 2;

// A host's other threads at work while the editor's script runs: the benchmarks are pinned to one
// CPU and share it with a thread that streams through memory, and threads of this process do the
// same on the next CPUs (in the address space the engine's heap grows and shrinks in). Their
// buffers are made once: freeing large blocks would change how the system heap trims itself.
class BusyCores {
  public:
    explicit BusyCores(int others) {
        const int cpu = sched_getcpu();
        const int count = static_cast<int>(std::thread::hardware_concurrency());
        pin(pthread_self(), cpu);
        for (int k = 0; k <= others; ++k) {
            threads_.emplace_back([this] {
                std::vector<char> from(kBytes, 1), to(kBytes);
                while (!stop_.load(std::memory_order_relaxed)) {
                    std::memcpy(to.data(), from.data(), kBytes);
                    benchmark::DoNotOptimize(to.data());
                }
            });
            pin(threads_.back().native_handle(), (cpu + k) % count);
        }
        std::printf("busy: the benchmarks share CPU %d with a thread streaming through memory; %d more "
                    "such threads on the next CPUs\n",
                    cpu, others);
    }
    ~BusyCores() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

  private:
    static void pin(pthread_t thread, int cpu) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        pthread_setaffinity_np(thread, sizeof set, &set);
    }
    static constexpr size_t kBytes = size_t(32) << 20;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

void benchDialect(benchmark::State& state, const Program* program) {
    benchProgram<DialectRunner>(state, program->dialect, "script error");
}

void benchLua(benchmark::State& state, const Program* program) {
    benchProgram<LuaRunner>(state, program->lua, "lua error");
}

// Each program runs five times; the ratio compares the medians of CPU time, so a loaded machine's
// waits and one disturbed run do not decide it.
constexpr int kRepetitions = 5;

// Collects each program's median CPU time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                times[run.run_name.function_name] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// The churn runs over a kept heap of 400,000 objects; half of its cycles are hung on kept objects
// for a while, so they grow old before they are dropped, and passes over the old objects fall due.
constexpr int kKeptObjects = 400000;
const char* const kChurn = "function build(n) {\n"
                           "  ::kept := [];\n"
                           "  for (var i = 0; i < n; i++) ::kept.append({ id = i, other = null });\n"
                           "  return n;\n"
                           "}\n"
                           "function churn(rounds) {\n"
                           "  var keep = []; var n = ::kept.len();\n"
                           "  for (var r = 0; r < rounds; r++) {\n"
                           "    var a = {}; var b = { other = a }; a.other := b;\n"
                           "    var list = [a, b]; list.append(list);\n"
                           "    var name = \"node \" + r;\n"
                           "    var f = function() : (a, name) { return a.other; };\n"
                           "    a.f := f;\n"
                           "    if ((r & 1) == 0) ::kept[(r * 7919) % n].other = a;\n"
                           "    if ((r & 63) == 0) keep.append(name);\n"
                           "  }\n"
                           "  return keep.len();\n"
                           "}\n";

void callGlobal(HSQUIRRELVM vm, const char* name, SQInteger argument) {
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    sq_get(vm, -2);
    sq_pushroottable(vm);
    sq_pushinteger(vm, argument);
    sq_call(vm, 2, SQFalse, SQTrue);
    sq_settop(vm, top);
}

void printPauses(const halvo::script::SharedState::CollectionStats& stats) {
    std::printf(
        "  longest automatic pause   %.3f ms wall, %.3f ms CPU (%llu pauses, %llu over %.0f ms CPU), most "
        "objects freed in one %llu\n",
        stats.automatic.longestMs, stats.automatic.longestCpuMs,
        static_cast<unsigned long long>(stats.automatic.count),
        static_cast<unsigned long long>(stats.automatic.overTarget),
        halvo::script::SharedState::kPauseTargetCpuMs,
        static_cast<unsigned long long>(stats.automatic.mostFreed));
    std::printf("  young collections         %llu, longest %.3f ms wall, %.3f ms CPU, mean %.3f ms, most "
                "work %llu units\n",
                static_cast<unsigned long long>(stats.young.count), stats.young.longestMs,
                stats.young.longestCpuMs,
                stats.young.count > 0 ? stats.young.totalMs / static_cast<double>(stats.young.count) : 0.0,
                static_cast<unsigned long long>(stats.young.longestWork));
    std::printf("  passes over old objects   %llu finished in %llu steps (longest pass %llu steps), longest "
                "step %.3f ms "
                "wall, %.3f ms CPU, most work %llu units\n",
                static_cast<unsigned long long>(stats.passes),
                static_cast<unsigned long long>(stats.all.count),
                static_cast<unsigned long long>(stats.longestPassSteps), stats.all.longestMs,
                stats.all.longestCpuMs, static_cast<unsigned long long>(stats.all.longestWork));
    std::printf("  full collections at limit %llu, longest %.3f ms wall, %.3f ms CPU\n",
                static_cast<unsigned long long>(stats.atLimit.count), stats.atLimit.longestMs,
                stats.atLimit.longestCpuMs);
}

void reportChurn() {
    HSQUIRRELVM vm = sq_open(1024, -1, 0);
    halvo::script::SharedState& shared = vm->shared();
    sq_compilebuffer(vm, kChurn, static_cast<SQInteger>(std::char_traits<char>::length(kChurn)), "churn.nut",
                     SQTrue);
    sq_pushroottable(vm);
    sq_call(vm, 1, SQFalse, SQTrue);
    sq_pop(vm, 1);
    shared.resetCollectionStats();
    callGlobal(vm, "build", kKeptObjects);
    std::printf("\nbuilding the kept heap of %d objects\n", kKeptObjects);
    printPauses(shared.collectionStats());
    sq_collectgarbage(vm);
    size_t baseline = 0;
    sq_getheapbytes(vm, &baseline, nullptr);
    sq_resetheappeak(vm);
    shared.resetCollectionStats();
    for (int batch = 0; batch < 20; ++batch)
        callGlobal(vm, "churn", 20000);
    const uint64_t freedWhileRunning = shared.collectionStats().objectsFreed;
    const auto start = std::chrono::steady_clock::now();
    const int freedExplicitly = sq_collectgarbage(vm);
    const std::chrono::duration<double, std::milli> explicitPause = std::chrono::steady_clock::now() - start;
    size_t after = 0;
    size_t peak = 0;
    sq_getheapbytes(vm, &after, &peak);
    std::printf(
        "churn over it: 20 batches of 20000 cycles, %llu objects collected while running, %d by a full "
        "collection at the end\n",
        static_cast<unsigned long long>(freedWhileRunning), freedExplicitly);
    printPauses(shared.collectionStats());
    std::printf("  full collection at end    %.3f ms (asked for)\n", explicitPause.count());
    std::printf("  peak heap bytes           %zu (baseline %zu)\n", peak, baseline);
    std::printf("  after collection          %zu bytes (%+lld against baseline)\n", after,
                static_cast<long long>(after) - static_cast<long long>(baseline));
    sq_close(vm);
}

// Threads left waiting in a suspend, as an editor script keeps them: the automatic pauses of the
// churn must not grow with the threads that wait, and a script keeps as many threads as the memory
// they hold allows. Each thread holds a table and an array of its own.
constexpr int kWaitingThreads = 2000;
constexpr int kKeptBesideThreads = 5000;
const char* const kThreads =
    "::threads := [];\n"
    "function body(i) { var mine = { id = i, list = [i] }; var r = suspend(i); return mine.id + r; }\n"
    "function spawn(n) {\n"
    "  try {\n"
    "    for (var i = 0; i < n; i++) { var t = newthread(body); t.call(i); ::threads.append(t); }\n"
    "  } catch (e) {}\n"
    "  return ::threads.len();\n"
    "}\n";

void reportThreads() {
    HSQUIRRELVM vm = sq_open(1024, -1, 0);
    halvo::script::SharedState& shared = vm->shared();
    const std::string source = std::string(kChurn) + kThreads;
    sq_compilebuffer(vm, source.c_str(), static_cast<SQInteger>(source.size()), "threads.nut", SQTrue);
    sq_pushroottable(vm);
    sq_call(vm, 1, SQFalse, SQTrue);
    sq_pop(vm, 1);
    callGlobal(vm, "build", kKeptBesideThreads);
    callGlobal(vm, "spawn", kWaitingThreads);
    sq_collectgarbage(vm);
    shared.resetCollectionStats();
    for (int batch = 0; batch < 5; ++batch)
        callGlobal(vm, "churn", 20000);
    std::printf("\nchurn beside %d waiting threads and a kept heap of %d objects: 5 batches of 20000 cycles\n",
                kWaitingThreads, kKeptBesideThreads);
    printPauses(shared.collectionStats());

    // More threads until the memory limit refuses one.
    sq_collectgarbage(vm);
    const size_t heldBefore = shared.heldBytes();
    shared.resetCollectionStats();
    const auto start = std::chrono::steady_clock::now();
    callGlobal(vm, "spawn", 1000000);
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    const halvo::script::SharedState::CollectionStats stats = shared.collectionStats();
    sq_collectgarbage(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, "threads", -1);
    sq_get(vm, -2);
    const SQInteger threads = sq_getsize(vm, -1);
    sq_pop(vm, 2);
    const SQInteger added = threads - kWaitingThreads;
    std::printf("threads made until the limit of %zu MiB: %lld waiting in all, %lld added in %.0f ms "
                "(%.0f bytes each)\n",
                shared.memoryLimit() >> 20, static_cast<long long>(threads), static_cast<long long>(added),
                spent.count(),
                added > 0 ? static_cast<double>(shared.heldBytes() - heldBefore) / static_cast<double>(added)
                          : 0.0);
    printPauses(stats);
    sq_close(vm);
}

} // namespace

// `--only=speed` runs the comparison with Lua alone, `--only=churn` the churn report alone.
int main(int argc, char** argv) {
    bool speed = true;
    bool churn = true;
    bool busy = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--only=speed")
            churn = false;
        else if (arg == "--only=churn")
            speed = false;
        else if (arg == "--busy")
            busy = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    std::unique_ptr<BusyCores> busyCores;
    if (busy)
        busyCores = std::make_unique<BusyCores>(kBusyOthers);
    if (speed) {
        for (const Program& program : kPrograms) {
            benchmark::RegisterBenchmark((std::string("dialect/") + program.name).c_str(), benchDialect,
                                         &program)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark((std::string("lua/") + program.name).c_str(), benchLua, &program)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (speed) {
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\nratio dialect / Lua 5.4, median CPU time of %d runs (target 1.5 or less)\n",
                    kRepetitions);
        for (const Program& program : kPrograms) {
            const auto ours = reporter.times.find(std::string("dialect/") + program.name);
            const auto lua = reporter.times.find(std::string("lua/") + program.name);
            if (ours != reporter.times.end() && lua != reporter.times.end() && lua->second > 0.0)
                std::printf("  %-20s %6.2f\n", program.name, ours->second / lua->second);
        }
    }
    if (churn) {
        reportChurn();
        reportThreads();
    }
    benchmark::Shutdown();
    return 0;
}
