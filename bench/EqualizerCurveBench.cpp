// The editor's equaliser graph: five bands prepared at 1,920 points each (a graph that wide) and
// every point read back by a script, as one repaint does (target: under 2 ms on one core); and the
// curve maths alone for the same five bands. Folders point at a scratch folder, never the real home.

#include "BenchEngine.h"
#include "reverb/EqualizerCurve.h"
#include "reverb/ImpulseViewModelScriptApi.h"
#include "reverb/Plugin.h"
#include "reverb/PluginFactory.h"
#include "support/TestFolder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kPoints = 1920;

struct Destroy {
    void operator()(AudioPluginBase* plugin) const { plugin->destroy(); }
};
using PluginPointer = std::unique_ptr<AudioPluginBase, Destroy>;

struct Band {
    int type;
    double frequency;
    double gain;
    double q;
};
// The init preset's spread of bands, each of another type.
constexpr Band kBands[] = {
    {1, 31.0, 2.0, 0.7071}, {0, 125.0, 0.5, 1.4},     {0, 500.0, 2.0, 0.7071},
    {5, 2000.0, 1.5, 2.0},  {2, 8000.0, 0.5, 0.7071},
};

constexpr char kRepaintScript[] = R"(
bands := [[1, 31.0, 2.0, 0.7071], [0, 125.0, 0.5, 1.4], [0, 500.0, 2.0, 0.7071], [5, 2000.0, 1.5, 2.0],
          [2, 8000.0, 0.5, 0.7071]];
total := 0.0;
function repaint(width) {
    var sum = 0.0;
    foreach (band in bands) {
        prepareEqualizerCurve(band[0], band[1], band[2], band[3], 20.0, 20000.0, width);
        for (var i = 0; i < width; i++)
            sum += getEqualizerCurve(i);
    }
    ::total = sum;
}
)";

void BM_ScriptRepaintFiveBands(benchmark::State& state) {
    halvo::test::FolderRootOverride folders;
    const PluginPointer plugin(createPluginInstance());
    halvo::bench::BenchEngine engine;
    HSQUIRRELVM vm = engine.vm();
    sq_pushroottable(vm);
    halvo::tarrow::registerImpulseViewModelApi(dynamic_cast<halvo::tarrow::Plugin&>(*plugin), vm);
    engine.run(kRepaintScript, "repaint");
    sq_settop(vm, 0);
    engine.pushRootFunction("repaint");
    for (auto _ : state) {
        sq_push(vm, -1);
        sq_pushroottable(vm);
        sq_pushinteger(vm, kPoints);
        if (SQ_FAILED(sq_call(vm, 2, SQFalse, SQTrue)))
            throw std::runtime_error("repaint failed");
        sq_pop(vm, 1);
    }
    state.counters["points"] =
        benchmark::Counter(5.0 * kPoints, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScriptRepaintFiveBands)->Unit(benchmark::kMillisecond);

void BM_CurveMathsFiveBands(benchmark::State& state) {
    std::vector<float> curve;
    for (auto _ : state) {
        for (const Band& band : kBands)
            halvo::tarrow::EqualizerCurve::evaluate(
                halvo::tarrow::EqualizerCurve::designEqBiquad(band.type, band.frequency, 44100.0, band.gain,
                                                              band.q),
                44100.0, 20.0, 20000.0, kPoints, curve);
        benchmark::DoNotOptimize(curve.data());
    }
}
BENCHMARK(BM_CurveMathsFiveBands)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
