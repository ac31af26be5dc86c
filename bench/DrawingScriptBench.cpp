// The painter as the editor script drives it, in two parts.
//
// 1. An editor-sized frame (EditorFrameScene.h, as DrawingBench draws it: 960 x 670 points at
//    scale 2 with a background picture, 200 gradient widgets, 150 labels, 30 SVG icons, a 500-point
//    curve and 10 shadowed panels) drawn by a script through "Painter" and by the same code in C++,
//    alternating frame by frame on one core. The ratio (script over C++, median of the paired frames) is
//    printed at the end; the target is at most 1.25.
// 2. The cost of one cheap bound call: "lineTo" through the binding layer against a native written
//    by hand against the engine's API (the house pattern of the preset natives), both in the same
//    script loop, less the loop itself. Nanoseconds per call are reported as counters.

#include "BenchEngine.h"
#include "EditorFrameScene.h"
#include "script/SquirrelApi.h"
#include "script/SquirrelStdLib.h"
#include "script/sqrat/Class.h"
#include "script/sqrat/ClassType.h"
#include "script/sqrat/InstanceHolder.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/Painter.h"
#include "toolkit_multiwindow/drawing/SharedPtr.h"
#include "toolkit_multiwindow/scripthost/DrawingScriptApi.h"
#include "toolkit_multiwindow/scripthost/PainterScriptApi.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using halvo::bench::EditorFrameScene;
using halvo::bench::pinToOneCore;

// Each script loop makes this many calls, so a per-call figure is the loop seconds over iterations
// times 1000; for example, 2000 iterations give 2,000,000 calls, and 0.1 s beyond the empty loop
// comes to 50 ns a call.
constexpr int kCallsPerLoop = 1000;
// The target is only printed next to the measured ratio; nothing fails when the ratio exceeds it.
constexpr double kRatioTarget = 1.25;

// --- The frame as a script -------------------------------------------------------------------------

const std::string kSceneScript = std::string(R"(
::shaders := [];
for (var i = 0; i < 8; i += 1) {
    var s = Shader();
    s.addColor(0.0, 0xFF505A6A + i * 0x080808);
    s.addColor(1.0, 0xFF262B34);
    shaders.append(s);
}
::icon := SVG();
icon.initFromString(")") + EditorFrameScene::kIconSvg +
                                 R"(");
::p := Painter();
p.init(frame);
p.setFont("sans");

::drawFrame := function() {
    p.drawBitmap(background, 0, 0);
    for (var i = 0; i < 200; i += 1) {
        var x = 4.0 + (i % 20) * 48.0, y = 40.0 + (i / 20) * 32.0;
        var s = shaders[i % 8];
        s.createLinear(x, y, x, y + 28.0);
        p.setShader(s);
        p.roundRect(x, y, 44, 28, 4, 4);
        p.fill();
        p.setColor(0xFF10141A);
        p.setStrokeWidth(1.0);
        p.roundRecti(x, y, 44, 28, 4, 4);
        p.stroke();
    }
    p.setTextSize(11.0);
    p.setTextAlign(Painter.ALIGN_Center);
    p.setColor(0xFFE8ECF2);
    for (var i = 0; i < 150; i += 1) {
        var x = 4.0 + (i % 20) * 48.0, y = 40.0 + (i / 20) * 32.0;
        p.drawTextRect((i % 24 - 12) + "." + (i % 10) + " dB", x, y, 44, 28);
    }
    for (var i = 0; i < 30; i += 1) {
        p.save(Painter.SAVE_Paint);
        p.drawSVGRect(icon, 8.0 + i * 31.0, 380.0, 24.0, 24.0, 0.9);
        p.restore();
    }
    p.setColor(0xFFFF9A3C);
    p.setStrokeWidth(2.0);
    p.moveTo(20.0, 500.0);
    for (var i = 1; i < 500; i += 1)
        p.lineTo(20.0 + i * (920.0 / 500), 500.0 - 60.0 * sin(i * 0.05) * exp(-i / 400.0));
    p.stroke();
    p.save(Painter.SAVE_Paint);
    p.setShadow(4.0, 0.0, 2.0, 0x80000000);
    p.setColor(0xFF2E3440);
    for (var i = 0; i < 10; i += 1) {
        p.roundRect(16.0 + i * 94.0, 600.0, 80.0, 40.0, 6.0, 6.0);
        p.fill();
    }
    p.restore();
    p.flush();
}

::boundLoop := function(n) {
    for (var i = 0; i < n; i += 1)
        p.lineTo(i, 1.5);
    p.rewindPath();
}
::nativeLoop := function(n) {
    for (var i = 0; i < n; i += 1)
        p.lineToByHand(i, 1.5);
    p.rewindPath();
}
::emptyLoop := function(n) {
    for (var i = 0; i < n; i += 1)
        p;
    p.rewindPath();
}
)";

// "lineTo" written by hand against the engine's API, bound on the same class.
SQInteger lineToByHand(HSQUIRRELVM v) {
    // Stack slot 1 holds the instance the method was called on, and the Painter class tag selects
    // the Painter binding; a null result is turned into a script error below, like a missing or
    // non-numeric x or y.
    auto* painter = static_cast<Toolkit::Painter*>(
        Sqrat::InstanceHolder::objectAs(v, 1, Sqrat::ClassType<Toolkit::Painter>::tag()));
    SQFloat x = 0, y = 0;
    if (painter == nullptr || SQ_FAILED(sq_getfloat(v, 2, &x)) || SQ_FAILED(sq_getfloat(v, 3, &y)))
        return sq_throwerror(v, "lineToByHand: painter, x, y expected");
    // Nothing is pushed and 0 is returned, so the call gives the script no value, as the bound
    // "lineTo" is used here.
    painter->lineTo(x, y);
    return 0;
}

// Holds a script engine that draws the same frame as EditorFrameScene; everything the script's top
// level uses (math, the drawing classes, the frame and background slots) must be in place before
// the constructor runs the script.
class ScriptScene {
  public:
    explicit ScriptScene(const Toolkit::SharedPtr<Toolkit::Bitmap>& background) {
        HSQUIRRELVM vm = engine.vm();
        sq_pushroottable(vm);
        // The math library goes into the root table so that sin and exp in drawFrame resolve; the
        // push and pop leave the stack as it was.
        sqstd_register_mathlib(vm);
        sq_pop(vm, 1);
        Toolkit::DrawingScriptApi::bindRect(vm);
        Toolkit::DrawingScriptApi::bindBitmap(vm);
        Toolkit::DrawingScriptApi::bindSVG(vm);
        Toolkit::DrawingScriptApi::bindShader(vm);
        Toolkit::DrawingScriptApi::bindFontCache(vm);
        Toolkit::DrawingScriptApi::bindBitmapCache(vm);
        Toolkit::DrawingScriptApi::bindSVGCache(vm);
        Toolkit::DrawingScriptApi::bindRegion(vm);
        Toolkit::DrawingScriptApi::bindFontMetrics(vm);
        Toolkit::PainterScriptApi::bindPainter(vm);
        // Registered after bindPainter so the Painter class already exists; the count of 3 covers
        // the instance plus x and y.
        Sqrat::Class<Toolkit::Painter>(vm, "Painter").SquirrelFunc("lineToByHand", &lineToByHand, 3);
        // The script's top level calls p.init(frame) and drawFrame reads background, so both root
        // slots must exist before run.
        placeBitmap("frame", frame);
        placeBitmap("background", background);
        engine.run(kSceneScript, "scene");
    }

    // A negative argument means no argument: call then passes only the root table as this.
    void drawFrame() { call("drawFrame", -1); }
    void loop(const char* name, int n) { call(name, n); }

  private:
    // Stack during the call: root, name, bitmap; newslot at -3 stores root[name] and pops the key
    // and value, and the final pop removes the root table.
    void placeBitmap(const char* name, const Toolkit::SharedPtr<Toolkit::Bitmap>& bitmap) {
        HSQUIRRELVM vm = engine.vm();
        sq_pushroottable(vm);
        sq_pushstring(vm, name, -1);
        Toolkit::DrawingScriptApi::pushBitmap(vm, bitmap);
        sq_newslot(vm, -3, SQFalse);
        sq_pop(vm, 1);
    }

    void call(const char* name, int argument) {
        HSQUIRRELVM vm = engine.vm();
        // The top is saved so the stack can be restored whether or not the call ran.
        const SQInteger top = sq_gettop(vm);
        sq_pushroottable(vm);
        sq_pushstring(vm, name, -1);
        // sq_get replaces the name on the stack with the function found under it in the root
        // table.
        sq_get(vm, -2);
        sq_pushroottable(vm);
        if (argument >= 0)
            sq_pushinteger(vm, argument);
        // Two parameters when an integer was pushed, otherwise one (this only); no return value is
        // kept and script errors are raised.
        const bool ran = SQ_SUCCEEDED(sq_call(vm, argument >= 0 ? 2 : 1, SQFalse, SQTrue));
        // Restored before the throw, so a failed call leaves no values behind on the stack.
        sq_settop(vm, top);
        if (!ran)
            throw std::runtime_error(std::string("the script's ") + name + " failed");
    }

    halvo::bench::BenchEngine engine;
    // The script draws into this bitmap through the root slot "frame"; alpha type 2 matches the
    // bitmap EditorFrameScene draws into, while the shared background uses 1.
    Toolkit::SharedPtr<Toolkit::Bitmap> frame = EditorFrameScene::makeFrame(2);
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy so the caller's order is kept; with an even count it returns the upper middle
// value, e.g. {1, 2, 3, 4} gives 3, and an empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Set by BM_EditorFrame and read by main after the run; it stays 0 when that benchmark is filtered
// out.
double frameRatio = 0.0;

void BM_EditorFrame(benchmark::State& state) {
    pinToOneCore();
    const Toolkit::SharedPtr<Toolkit::Bitmap> background = EditorFrameScene::makeBackground();
    // Both scenes draw the same background bitmap, so any difference in a frame's cost comes from
    // how the drawing is driven.
    EditorFrameScene cpp(background);
    ScriptScene script(background);
    for (int i = 0; i < 5; ++i) { // warm the glyph, outline and pattern caches
        cpp.draw();
        script.drawFrame();
    }
    std::vector<double> ratios;
    double cppSeconds = 0.0, scriptSeconds = 0.0;
    // Each iteration times a script frame and then a C++ frame back to back, and only the script
    // time is reported as the iteration time; the ratio is taken per pair, e.g. 12 ms over 10 ms
    // gives 1.2, and pairs with a zero C++ time are skipped.
    for (auto _ : state) {
        const auto t0 = Clock::now();
        script.drawFrame();
        const double s = secondsSince(t0);
        const auto t1 = Clock::now();
        cpp.draw();
        const double c = secondsSince(t1);
        state.SetIterationTime(s);
        scriptSeconds += s;
        cppSeconds += c;
        if (c > 0.0)
            ratios.push_back(s / c);
    }
    // The iteration count is fixed at 200 in main, so n is never zero here; the two time counters
    // are means, while the ratio is a median.
    const double n = static_cast<double>(state.iterations());
    state.counters["script_ms"] = 1e3 * scriptSeconds / n;
    state.counters["cpp_ms"] = 1e3 * cppSeconds / n;
    frameRatio = median(ratios);
    state.counters["ratio"] = frameRatio;
}

// Written by BM_LineToCall for main to print; they stay 0 if that benchmark does not run.
double boundNs = 0.0, byHandNs = 0.0, loopNs = 0.0;

void BM_LineToCall(benchmark::State& state) {
    pinToOneCore();
    const Toolkit::SharedPtr<Toolkit::Bitmap> background = EditorFrameScene::makeBackground();
    ScriptScene script(background);
    double bound = 0.0, byHand = 0.0, empty = 0.0;
    // The three loops run in the same order each iteration, and emptyLoop also calls rewindPath,
    // so subtracting it removes both the loop and the rewind from the two call figures.
    for (auto _ : state) {
        auto t = Clock::now();
        script.loop("boundLoop", kCallsPerLoop);
        bound += secondsSince(t);
        t = Clock::now();
        script.loop("nativeLoop", kCallsPerLoop);
        byHand += secondsSince(t);
        t = Clock::now();
        script.loop("emptyLoop", kCallsPerLoop);
        empty += secondsSince(t);
    }
    const double calls = static_cast<double>(state.iterations()) * kCallsPerLoop;
    // A noisy run in which the empty loop took longer than the bound one gives a negative figure.
    boundNs = 1e9 * (bound - empty) / calls;
    byHandNs = 1e9 * (byHand - empty) / calls;
    loopNs = 1e9 * empty / calls;
    state.counters["bound_ns"] = boundNs;
    state.counters["by_hand_ns"] = byHandNs;
    state.counters["loop_ns"] = loopNs;
}

} // namespace

// Iteration counts are fixed here rather than chosen by the library; with manual time, EditorFrame
// reports only the script frame time.
int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("EditorFrame", BM_EditorFrame)
        ->UseManualTime()
        ->Iterations(200)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("LineToCall", BM_LineToCall)
        ->Iterations(2000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The globals printed here hold values only for the benchmarks that ran.
    std::printf("\nEditor frame, script over C++ (median of paired frames): %.3fx (target at most %.2f)\n",
                frameRatio, kRatioTarget);
    std::printf(
        "One \"lineTo\" call beyond the loop: bound %.1f ns, by hand %.1f ns (the loop itself %.1f ns)\n",
        boundNs, byHandNs, loopNs);
    return 0;
}
