// What the editor object adds on top of the engine: a mouse move through the editor against the same
// script function called bare; "dsp".getParameterValue through the binding layer against a native
// written by hand (target: within 1.5 times); and the editor's creation over the reverb plug-in with
// a minimal editor script (target: under 20 ms) and with a 5.5 MB compiled stream (under 100 ms).
// The notification ring's push and drain are timed in preset_store_bench. Figures against their
// targets are printed after the benchmarks. Folders point at a scratch folder, never the real home.

#include "reverb/PluginFactory.h"
#include "support/RecordingOSInterface.h"
#include "support/TestFolder.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/PluginInterface.h"
#include "toolkit_multiwindow/scripthost/PluginGuiSquirrel.h"

#include "script/SquirrelApi.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kCallsPerRun = 1000;
constexpr double kBindingRatioTarget = 1.5;
constexpr double kCreateTargetMs = 20.0;
constexpr double kLargeCreateTargetMs = 100.0;
constexpr std::size_t kStreamBytes = 5'500'000;

const std::string kMinimalEditor = "function setScaleFactor(s) {}\nfunction init() {}\n";

// The figures printed after the run, by benchmark name.
std::map<std::string, double>& figures() {
    static std::map<std::string, double> values;
    return values;
}

SQInteger appendToString(SQUserPointer up, SQUserPointer data, SQInteger n) {
    static_cast<std::string*>(up)->append(static_cast<const char*>(data), static_cast<std::size_t>(n));
    return n;
}

// A script of the editor's compiled size: widget classes whose methods carry long literal texts
// (what artwork and layout tables become), compiled by the engine and written as a stream.
const std::string& largeEditorStream() {
    static const std::string stream = [] {
        std::string text = kMinimalEditor;
        std::string filler;
        for (int i = 0; i < 2048; ++i)
            filler += static_cast<char>('a' + (i * 7) % 26);
        std::string out;
        for (int c = 0; out.size() < kStreamBytes; ++c) {
            text += "class Panel" + std::to_string(c) + " {\n";
            for (int m = 0; m < 32; ++m)
                text += "  function part" + std::to_string(m) + "(x) { return x + \"" + std::to_string(c) +
                        "_" + std::to_string(m) + filler + "\"; }\n";
            text += "}\n";
            if (c % 4 != 3)
                continue;
            HSQUIRRELVM v = sq_open(1024, 0, 0);
            out.clear();
            const bool compiled =
                SQ_SUCCEEDED(sq_compilebuffer(v, text.data(), static_cast<SQInteger>(text.size()), "editor",
                                              SQFalse)) &&
                SQ_SUCCEEDED(sq_writeclosure(v, appendToString, &out));
            sq_close(v);
            if (!compiled)
                throw std::runtime_error("the generated editor script does not compile");
        }
        return out;
    }();
    return stream;
}

struct PluginDeleter {
    void operator()(Toolkit::PluginInterface* plugin) const {
        if (plugin != nullptr)
            plugin->destroy();
    }
};

// The reverb plug-in with folders in a scratch folder, and an editor made over it with a script.
class EditorBench {
  public:
    explicit EditorBench(const std::string& script) : bytes(script) {
        plugin.reset(createNewToolkitPlugin());
        editor = new Toolkit::PluginGuiSquirrel(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<std::uint32_t>(bytes.size()), false);
        if (!editor->create(plugin.get(), &os))
            throw std::runtime_error("the editor script failed");
    }
    ~EditorBench() {
        editor->destroy();
        plugin.reset();
    }
    EditorBench(const EditorBench&) = delete;
    EditorBench& operator=(const EditorBench&) = delete;

    Toolkit::PluginGuiSquirrel& gui() { return *editor; }
    HSQUIRRELVM engine() { return editor->engine(); }
    AudioPluginBase& base() { return dynamic_cast<AudioPluginBase&>(*plugin); }

  private:
    halvo::test::FolderRootOverride folders;
    std::string bytes;
    halvo::test::RecordingOSInterface os;
    std::unique_ptr<Toolkit::PluginInterface, PluginDeleter> plugin;
    Toolkit::PluginGuiSquirrel* editor = nullptr;
};

const std::string kMouseScript = kMinimalEditor + "function mouseMove(id, x, y) { return x > y; }\n";

void BM_MouseMoveThroughTheEditor(benchmark::State& state) {
    EditorBench bench(kMouseScript);
    int x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.gui().mouseMove(0, x, 100));
        x = (x + 1) & 255;
    }
}
BENCHMARK(BM_MouseMoveThroughTheEditor);

// The same function called as a host of the bare engine would: look it up, push, call, read, pop.
void BM_MouseMoveBareCall(benchmark::State& state) {
    HSQUIRRELVM v = sq_open(1024, 0, 0);
    sq_compilebuffer(v, kMouseScript.data(), static_cast<SQInteger>(kMouseScript.size()), "mouse", SQFalse);
    sq_pushroottable(v);
    sq_call(v, 1, SQFalse, SQFalse);
    sq_settop(v, 0);
    int x = 0;
    for (auto _ : state) {
        sq_pushroottable(v);
        sq_pushstring(v, "mouseMove", -1);
        sq_get(v, -2);
        sq_push(v, -2);
        sq_pushinteger(v, 0);
        sq_pushinteger(v, x);
        sq_pushinteger(v, 100);
        SQBool answer = SQFalse;
        if (SQ_SUCCEEDED(sq_call(v, 4, SQTrue, SQFalse)))
            sq_getbool(v, -1, &answer);
        benchmark::DoNotOptimize(answer);
        sq_settop(v, 0);
        x = (x + 1) & 255;
    }
    sq_close(v);
}
BENCHMARK(BM_MouseMoveBareCall);

// "dsp".getParameterValue as a hand-written native would do it: the instance's pointer, the index,
// the value; no argument checks beyond the engine's own.
SQInteger handWrittenGetParameterValue(HSQUIRRELVM v) {
    SQUserPointer self = nullptr;
    SQInteger index = 0;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &self, nullptr)) || SQ_FAILED(sq_getinteger(v, 2, &index)))
        return sq_throwerror(v, "getParameterValue(index)");
    sq_pushfloat(v, static_cast<AudioPluginBase*>(self)->getParameterValue(static_cast<int>(index)));
    return 1;
}

// Binds class "RawPlugin" with that native and places an instance over the plug-in as "raw".
void bindHandWritten(HSQUIRRELVM v, AudioPluginBase& plugin) {
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, "RawPlugin", -1);
    sq_newclass(v, SQFalse);
    sq_pushstring(v, "getParameterValue", -1);
    sq_newclosure(v, &handWrittenGetParameterValue, 0);
    sq_newslot(v, -3, SQFalse);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "raw", -1);
    sq_pushstring(v, "RawPlugin", -1);
    sq_get(v, -3);
    sq_createinstance(v, -1);
    sq_setinstanceup(v, -1, &plugin);
    sq_remove(v, -2);
    sq_newslot(v, -3, SQFalse);
    sq_settop(v, top);
}

const std::string kReadScript =
    kMinimalEditor + "function readThroughBinding(n) { var s = 0.0; for (var i = 0; i < n; ++i) s += "
                     "dsp.getParameterValue(i % 137); return s; }\n"
                     "function readByHand(n) { var s = 0.0; for (var i = 0; i < n; ++i) s += "
                     "raw.getParameterValue(i % 137); return s; }\n";

// kCallsPerRun reads in one script call.
void runReads(benchmark::State& state, const char* function) {
    EditorBench bench(kReadScript);
    HSQUIRRELVM v = bench.engine();
    bindHandWritten(v, bench.base());
    for (auto _ : state) {
        sq_pushroottable(v);
        sq_pushstring(v, function, -1);
        sq_get(v, -2);
        sq_push(v, -2);
        sq_pushinteger(v, kCallsPerRun);
        SQFloat sum = 0;
        if (SQ_FAILED(sq_call(v, 2, SQTrue, SQFalse)) || SQ_FAILED(sq_getfloat(v, -1, &sum))) {
            state.SkipWithError("the read loop failed");
            break;
        }
        benchmark::DoNotOptimize(sum);
        sq_settop(v, 0);
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_GetParameterValueThroughBinding(benchmark::State& state) {
    runReads(state, "readThroughBinding");
}
BENCHMARK(BM_GetParameterValueThroughBinding)->Unit(benchmark::kMicrosecond);

void BM_GetParameterValueByHand(benchmark::State& state) {
    runReads(state, "readByHand");
}
BENCHMARK(BM_GetParameterValueByHand)->Unit(benchmark::kMicrosecond);

// One create over an open plug-in, timed alone; the editor is ended outside the timing.
void timeCreation(benchmark::State& state, const std::string& script, const char* figure) {
    halvo::test::FolderRootOverride folders;
    std::unique_ptr<Toolkit::PluginInterface, PluginDeleter> plugin(createNewToolkitPlugin());
    halvo::test::RecordingOSInterface os;
    std::vector<double> times;
    for (auto _ : state) {
        auto* editor = new Toolkit::PluginGuiSquirrel(reinterpret_cast<const unsigned char*>(script.data()),
                                                      static_cast<std::uint32_t>(script.size()), false);
        const auto start = std::chrono::steady_clock::now();
        const bool created = editor->create(plugin.get(), &os);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        times.push_back(took.count() * 1e3);
        editor->destroy();
        if (!created) {
            state.SkipWithError("the editor script failed");
            break;
        }
    }
    std::sort(times.begin(), times.end());
    if (!times.empty())
        figures()[figure] = times[times.size() / 2];
    state.counters["script_MB"] = static_cast<double>(script.size()) / 1e6;
}

void BM_CreateWithMinimalScript(benchmark::State& state) {
    timeCreation(state, kMinimalEditor, "create minimal median ms");
}
BENCHMARK(BM_CreateWithMinimalScript)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CreateWithLargeStream(benchmark::State& state) {
    timeCreation(state, largeEditorStream(), "create 5.5 MB median ms");
}
BENCHMARK(BM_CreateWithLargeStream)->UseManualTime()->Unit(benchmark::kMillisecond);

// CPU time per iteration of a finished run, in nanoseconds: the figures compare code on one core,
// which the wall clock of a busy machine does not.
class FigureReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.iterations > 0)
                perIteration[run.benchmark_name()] =
                    run.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                    benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perIteration;
};

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& t = reporter.perIteration;
    const auto find = [&](const char* name) {
        const auto it = t.find(name);
        return it != t.end() ? it->second : 0.0;
    };
    if (const double editor = find("BM_MouseMoveThroughTheEditor"), bare = find("BM_MouseMoveBareCall");
        editor > 0 && bare > 0)
        std::printf("mouseMove: editor %.0f ns, bare call %.0f ns (%.2fx)\n", editor, bare, editor / bare);
    if (const double bound = find("BM_GetParameterValueThroughBinding"),
        hand = find("BM_GetParameterValueByHand");
        bound > 0 && hand > 0) {
        const double ratio = bound / hand;
        std::printf(
            "getParameterValue: binding %.1f ns, by hand %.1f ns per call (%.2fx; target %.1fx: %s)\n",
            bound / kCallsPerRun, hand / kCallsPerRun, ratio, kBindingRatioTarget,
            verdict(ratio <= kBindingRatioTarget));
    }
    const auto& f = figures();
    if (const auto it = f.find("create minimal median ms"); it != f.end())
        std::printf("create, minimal script: median %.2f ms (target %.0f ms: %s)\n", it->second,
                    kCreateTargetMs, verdict(it->second < kCreateTargetMs));
    if (const auto it = f.find("create 5.5 MB median ms"); it != f.end())
        std::printf("create, %.1f MB stream: median %.2f ms (target %.0f ms: %s)\n",
                    static_cast<double>(largeEditorStream().size()) / 1e6, it->second, kLargeCreateTargetMs,
                    verdict(it->second < kLargeCreateTargetMs));
    benchmark::Shutdown();
    return 0;
}
