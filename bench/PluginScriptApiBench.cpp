// The plug-in's script bindings as the editor meets them: the whole registration that every editor
// creation runs into its new engine (against opening and closing a bare engine, which the creation
// pays anyway), and one tick's meter reads of a stereo output from a script: every channel fetched
// with getChannel and its peak and mean square read. Folders point at a scratch folder, never the
// real home.

#include "BenchEngine.h"
#include "reverb/PluginFactory.h"
#include "support/TestFolder.h"
#include "toolkit_multiwindow/AudioPluginBase.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Destroy {
    void operator()(AudioPluginBase* plugin) const { plugin->destroy(); }
};
using PluginPointer = std::unique_ptr<AudioPluginBase, Destroy>;

using halvo::bench::BenchEngine;

void BM_OpenAndCloseEngine(benchmark::State& state) {
    for (auto _ : state) {
        const BenchEngine engine;
        benchmark::DoNotOptimize(engine.vm());
    }
}
BENCHMARK(BM_OpenAndCloseEngine)->Unit(benchmark::kMicrosecond);

void BM_RegisterPerEditorCreation(benchmark::State& state) {
    const halvo::test::FolderRootOverride folders;
    const PluginPointer plugin(createPluginInstance());
    for (auto _ : state) {
        const BenchEngine engine;
        sq_pushroottable(engine.vm());
        plugin->queryProperty("registerSquirrel", engine.vm(), 0);
    }
}
BENCHMARK(BM_RegisterPerEditorCreation)->Unit(benchmark::kMicrosecond);

constexpr char kTickScript[] = R"(
meterSum := 0.0;
function tick() {
    var n = getChannelCount();
    for (var i = 0; i < n; ++i) {
        var channel = getChannel(i);
        ::meterSum += channel.getPeak() + channel.getRmsSquared();
    }
}
)";

void BM_MeterReadsPerTick(benchmark::State& state) {
    const halvo::test::FolderRootOverride folders;
    const PluginPointer plugin(createPluginInstance());
    BenchEngine engine;
    HSQUIRRELVM vm = engine.vm();
    plugin->queryProperty("registerSquirrel", vm, 0);
    engine.run(kTickScript, "tick");
    sq_settop(vm, 0);
    engine.pushRootFunction("tick");
    const SQInteger top = sq_gettop(vm);
    for (auto _ : state) {
        sq_push(vm, -1);
        sq_pushroottable(vm);
        if (SQ_FAILED(sq_call(vm, 1, SQFalse, SQTrue)))
            state.SkipWithError("tick failed");
        sq_settop(vm, top);
    }
}
BENCHMARK(BM_MeterReadsPerTick)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
