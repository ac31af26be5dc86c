// The real compiled editor over the real plug-in in the headless window layer at scale 2 (960 x 670
// points, 1920 x 1340 pixels): a full repaint (tick and paint of a fully invalidated window, mean and
// 99th percentile against one 60 Hz frame), an idle frame with the meters shown, a frame of an
// equaliser band handle being dragged (the curve recomputed), opening the editor to its first
// frame, the heap of an open editor and its growth over 100 open/close cycles, and the compiled
// stream's size; and the collection pauses of ten minutes of random input (BM_RandomInputCollectionPauses,
// left out with --benchmark_filter=-RandomInput). Run it on one core (taskset -c <core>). Folders point
// at a scratch folder.

#include "reverb/InitPresetStore.h"
#include "reverb/PluginFactory.h"
#include "reverb/gui/GuiScript.h"
#include "support/HeapUsage.h"
#include "support/TestFolder.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/PluginInterface.h"
#include "toolkit_multiwindow/scripthost/PluginGuiSquirrel.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"

#include "platform/appkit/Backend.h"
#include "platform/appkit/HeadlessBackend.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSRunLoop.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/Ref.h"
#include "script/SharedState.h"
#include "script/SquirrelApi.h"
#include "script/Vm.h"

#include "FrameSpread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef HALVO_INIT_PRESET_FILE
#error "HALVO_INIT_PRESET_FILE must name the generated init preset"
#endif

namespace {

constexpr double kScale = 2.0;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;
constexpr int kFrames = 300;
constexpr int kCycles = 100;

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using halvo::bench::Spread;
using halvo::bench::spreadOf;

// The figures printed after the run, by name.
std::map<std::string, double>& figures() {
    static std::map<std::string, double> values;
    return values;
}

struct PluginDeleter {
    void operator()(Toolkit::PluginInterface* plugin) const {
        if (plugin != nullptr)
            plugin->destroy();
    }
};
using PluginPointer = std::unique_ptr<Toolkit::PluginInterface, PluginDeleter>;

// The plug-in with the generated "init" preset in a scratch folder root, on a headless 2x screen.
class PluginSession {
  public:
    PluginSession() {
        const std::filesystem::path presets =
            std::filesystem::path(folders.root()) /
            "local/Library/Application Support/HALVO/Ostrell Tarrow Reverb Vemo/Presets";
        std::filesystem::create_directories(presets);
        std::filesystem::copy_file(HALVO_INIT_PRESET_FILE, presets / "init",
                                   std::filesystem::copy_options::overwrite_existing);
        auto backend = std::make_unique<platform::HeadlessBackend>();
        headless = backend.get();
        headless->setScreens(
            {{platform::NSMakeRect(0, 0, 1680, 1050), platform::NSMakeRect(0, 50, 1680, 975), kScale}});
        platform::Backend::install(std::move(backend));
        halvo::tarrow::InitPresetStore::forgetLoadedTrees();
        plugin.reset(createPluginInstance());
        host = platform::NSWindow::windowWithNativeParent(headless->createHostWindow({960, 670}));
    }
    ~PluginSession() {
        host.reset();
        plugin.reset();
        platform::NSApplication::sharedApplication().activate();
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
        platform::Backend::install(nullptr);
    }
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    halvo::test::FolderRootOverride folders;
    platform::HeadlessBackend* headless = nullptr;
    PluginPointer plugin;
    // The host's window the editor opens in, every time.
    platform::Ref<platform::NSWindow> host;
};

// The editor as a host opens it: the factory's editor in a view attached to a host window.
class OpenEditor {
  public:
    explicit OpenEditor(PluginSession& session) {
        editor = dynamic_cast<Toolkit::PluginGuiSquirrel*>(createPluginGui());
        if (editor == nullptr)
            throw std::runtime_error("the factory made no script editor");
        view = std::make_unique<ToolkitViewCocoa>(editor, session.plugin.get());
        view->attach(session.host->contentView());
        if (editor->engine() == nullptr)
            throw std::runtime_error("the editor script did not start");
    }
    ~OpenEditor() {
        view.reset();
        platform::NSApplication::sharedApplication().activate();
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
    }
    OpenEditor(const OpenEditor&) = delete;
    OpenEditor& operator=(const OpenEditor&) = delete;

    void frame() {
        editor->tick();
        editor->paint(0);
    }

    // Statements run at the root of the editor's engine.
    void run(const std::string& statements) {
        HSQUIRRELVM v = editor->engine();
        const SQInteger top = sq_gettop(v);
        bool ok = SQ_SUCCEEDED(sq_compilebuffer(v, statements.c_str(),
                                                static_cast<SQInteger>(statements.size()), "bench", SQTrue));
        if (ok) {
            sq_pushroottable(v);
            ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
        }
        sq_settop(v, top);
        if (!ok)
            throw std::runtime_error("bench script failed: " + statements);
    }

    // A number from a root expression.
    double number(const std::string& expression) {
        HSQUIRRELVM v = editor->engine();
        const SQInteger top = sq_gettop(v);
        const std::string code = "return (" + expression + ").tofloat();";
        SQFloat value = 0;
        bool ok = SQ_SUCCEEDED(
            sq_compilebuffer(v, code.c_str(), static_cast<SQInteger>(code.size()), "bench", SQTrue));
        if (ok) {
            sq_pushroottable(v);
            ok = SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue)) && SQ_SUCCEEDED(sq_getfloat(v, -1, &value));
        }
        sq_settop(v, top);
        if (!ok)
            throw std::runtime_error("bench expression failed: " + expression);
        return value;
    }

    // Calls a root function without arguments.
    void call(const char* function) {
        HSQUIRRELVM v = editor->engine();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, function, -1);
        if (SQ_SUCCEEDED(sq_get(v, -2))) {
            sq_pushroottable(v);
            sq_call(v, 1, SQFalse, SQTrue);
        }
        sq_settop(v, top);
    }

    int px(double units) const { return static_cast<int>(units * kScale); }

    Toolkit::PluginGuiSquirrel* editor = nullptr;
    std::unique_ptr<ToolkitViewCocoa> view;
};

void report(benchmark::State& state, const std::string& name, const std::vector<double>& frames) {
    const Spread s = spreadOf(frames);
    state.counters["mean_ms"] = s.mean;
    state.counters["p99_ms"] = s.p99;
    state.counters["worst_ms"] = s.worst;
    figures()[name + " mean ms"] = s.mean;
    figures()[name + " p99 ms"] = s.p99;
}

// Tick and paint of the whole window, every pixel drawn again.
void BM_FullRepaint(benchmark::State& state) {
    PluginSession session;
    OpenEditor open(session);
    open.run("::getroottable().rawset(\"benchInvalidate\", function() {"
             " windows[0].fullRepaint = true; windows[0].update(); });");
    open.frame();
    std::vector<double> frames;
    for (auto _ : state) {
        const auto start = Clock::now();
        open.call("benchInvalidate");
        open.frame();
        frames.push_back(millisecondsSince(start));
    }
    report(state, "full repaint", frames);
}
BENCHMARK(BM_FullRepaint)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

// A frame with nothing changed but the meters shown (no audio: what an idle editor costs).
void BM_IdleFrameWithMeters(benchmark::State& state) {
    PluginSession session;
    OpenEditor open(session);
    open.run("data.meters = true; ::widget.layoutViews();");
    open.frame();
    std::vector<double> frames;
    for (auto _ : state) {
        const auto start = Clock::now();
        open.frame();
        frames.push_back(millisecondsSince(start));
    }
    report(state, "idle frame, meters on", frames);
}
BENCHMARK(BM_IdleFrameWithMeters)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

// The second band's handle dragged up and down by 20 units per frame: the move, the curve
// computed again, tick and paint.
void BM_EqDragFrame(benchmark::State& state) {
    PluginSession session;
    OpenEditor open(session);
    open.run("::widget.showPage(kEqPage); params.eq1enabled.setMappedValue(1.0);");
    open.frame();
    const double hx =
        open.number("widget.eq.overlay.positionInWindow()[0] + widget.eq.overlay.handlePosition(1)[0]");
    const double hy =
        open.number("widget.eq.overlay.positionInWindow()[1] + widget.eq.overlay.handlePosition(1)[1]");
    open.editor->mouseDown(0, open.px(hx), open.px(hy), 1);
    std::vector<double> frames;
    int step = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double y = hy + ((step++ & 1) != 0 ? 20.0 : -20.0);
        open.editor->mouseMove(0, open.px(hx + step % 7), open.px(y));
        open.frame();
        frames.push_back(millisecondsSince(start));
    }
    open.editor->mouseUp(0, open.px(hx), open.px(hy), 1);
    report(state, "eq drag frame", frames);
}
BENCHMARK(BM_EqDragFrame)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

// From the host's request to the first painted frame.
void BM_OpenToFirstFrame(benchmark::State& state) {
    PluginSession session;
    // The process-wide caches (fonts, pictures) are filled by the first editor; the figure is for
    // the editors after it, as a host opening the editor again sees.
    { OpenEditor warm(session); }
    std::vector<double> opens;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto open = std::make_unique<OpenEditor>(session);
        open->frame();
        opens.push_back(millisecondsSince(start));
        state.PauseTiming();
        open.reset();
        state.ResumeTiming();
    }
    report(state, "open to first frame", opens);
}
BENCHMARK(BM_OpenToFirstFrame)->Iterations(30)->Unit(benchmark::kMillisecond);

// Heap of an open editor (after its first frame) over the plug-in alone, and what stays after 100
// open/close cycles over what stayed after the first one (the process-wide caches).
void BM_EditorMemory(benchmark::State& state) {
    for (auto _ : state) {
        PluginSession session;
        const std::size_t pluginOnly = halvo::test::HeapUsage::bytesInUse();
        std::size_t open = 0;
        {
            OpenEditor first(session);
            first.frame();
            open = halvo::test::HeapUsage::bytesInUse();
        }
        const std::size_t afterFirst = halvo::test::HeapUsage::bytesInUse();
        std::size_t openAgain = 0;
        for (int i = 0; i < kCycles; ++i) {
            OpenEditor cycle(session);
            cycle.frame();
            if (i == 0)
                openAgain = halvo::test::HeapUsage::bytesInUse();
        }
        const std::size_t afterCycles = halvo::test::HeapUsage::bytesInUse();
        const double mb = 1.0 / (1024.0 * 1024.0);
        state.counters["open_first_MB"] = static_cast<double>(open - pluginOnly) * mb;
        state.counters["open_again_MB"] =
            (static_cast<double>(openAgain) - static_cast<double>(afterFirst)) * mb;
        state.counters["growth_100_cycles_KB"] =
            (static_cast<double>(afterCycles) - static_cast<double>(afterFirst)) / 1024.0;
        figures()["open editor, first (MB, caches included)"] = static_cast<double>(open - pluginOnly) * mb;
        figures()["open editor, again (MB)"] =
            (static_cast<double>(openAgain) - static_cast<double>(afterFirst)) * mb;
        figures()["heap growth over 100 open/close cycles (KB)"] =
            (static_cast<double>(afterCycles) - static_cast<double>(afterFirst)) / 1024.0;
    }
}
BENCHMARK(BM_EditorMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The editor driven by random input for ten minutes (HALVO_EDITOR_SOAK_SECONDS sets another
// length): moves, clicks, double clicks, drags, wheel turns, keys, text and host state loads over
// every window it opens, a tick and paint of every window every few events. Reported: the longest
// automatic collection pauses of the engine (wall clock and CPU), how many ran, and what a pass over
// all objects and a full collection from the roots cost on the editor's heap at the end.
void BM_RandomInputCollectionPauses(benchmark::State& state) {
    const char* seconds = std::getenv("HALVO_EDITOR_SOAK_SECONDS");
    const double duration = seconds != nullptr ? std::max(std::atof(seconds), 1.0) : 600.0;
    constexpr int kKeys[] = {37, 38, 39, 40, 13, 27, 9, 8, 46, 36, 35, 'A', '5'};
    const char* const kTexts[] = {"a", "Z", "7", ".", " ", "-12.5"};
    for (auto _ : state) {
        PluginSession session;
        OpenEditor open(session);
        open.frame();
        halvo::script::SharedState& shared = open.editor->engine()->shared();
        shared.resetCollectionStats();
        std::mt19937 random(20261215u);
        auto below = [&](int n) {
            return static_cast<int>(random() % static_cast<unsigned>(std::max(n, 1)));
        };
        auto hostSave = [&] {
            char* bytes = nullptr;
            const int size = session.plugin->getState(&bytes);
            std::vector<char> saved(bytes, bytes + std::max(size, 0));
            session.plugin->freeState(bytes);
            return saved;
        };
        const std::vector<char> first = hostSave();
        std::vector<char> later = first;
        int buttonDown = 0;
        int downWindow = 0;
        long events = 0;
        std::vector<double> frames;
        const auto start = Clock::now();
        while (millisecondsSince(start) < duration * 1000.0) {
            std::vector<int> ids(64, -1);
            ids.resize(static_cast<std::size_t>(std::clamp(open.editor->getWindowIds(ids.data()), 0, 64)));
            if (ids.empty())
                break;
            const int id = buttonDown != 0
                               ? downWindow
                               : ids[static_cast<std::size_t>(below(static_cast<int>(ids.size())))];
            const int x = below(std::max(open.editor->getWidth(id), 1));
            const int y = below(std::max(open.editor->getHeight(id), 1));
            const int kind = below(100);
            if (kind < 30) {
                open.editor->mouseMove(id, x, y);
            } else if (kind < 42) {
                if (buttonDown == 0) {
                    buttonDown = below(4) == 0 ? 2 : 1;
                    downWindow = id;
                    open.editor->mouseDown(id, x, y, buttonDown);
                } else {
                    open.editor->mouseUp(id, x, y, buttonDown);
                    buttonDown = 0;
                }
            } else if (kind < 48) {
                for (int click = 0; click < 2; ++click) {
                    open.editor->mouseDown(id, x, y, 1);
                    open.editor->mouseUp(id, x, y, 1);
                }
            } else if (kind < 54) {
                open.editor->mouseWheel(id, x, y, 0.0f, below(2) == 0 ? 1.0f : -1.0f);
            } else if (kind < 62) {
                open.editor->keyDown(id, kKeys[below(static_cast<int>(std::size(kKeys)))]);
            } else if (kind < 66) {
                open.editor->textInput(id, kTexts[below(static_cast<int>(std::size(kTexts)))]);
            } else if (kind < 67) {
                open.editor->mouseLeave(id);
            } else if (kind < 68) {
                const std::vector<char>& saved = below(2) == 0 ? first : later;
                session.plugin->setState(saved.data(), static_cast<int>(saved.size()));
                platform::NSRunLoop::mainRunLoop().runUntilIdle();
            } else if (kind < 69) {
                later = hostSave();
            }
            if (++events % 8 == 0) {
                const auto frameStart = Clock::now();
                open.editor->tick();
                for (const int window : ids)
                    open.editor->paint(window);
                frames.push_back(millisecondsSince(frameStart));
            }
        }
        if (buttonDown != 0)
            open.editor->mouseUp(downWindow, 0, 0, buttonDown);
        const halvo::script::SharedState::CollectionStats stats = shared.collectionStats();
        const std::size_t tracked = shared.youngObjects() + shared.oldObjects();
        // What the automatic pass over all objects would cost now (none may have been due yet).
        shared.resetCollectionStats();
        const int passFreed = shared.collectByCounts(true);
        const halvo::script::SharedState::Pauses pass = shared.collectionStats().all;
        const auto fullStart = Clock::now();
        const SQInteger freed = sq_collectgarbage(open.editor->engine());
        const double fullMs = millisecondsSince(fullStart);
        const Spread spread = spreadOf(frames);
        state.counters["events"] = static_cast<double>(events);
        state.counters["young_collections"] = static_cast<double>(stats.young.count);
        state.counters["longest_young_ms"] = stats.young.longestMs;
        state.counters["longest_young_cpu_ms"] = stats.young.longestCpuMs;
        state.counters["passes_over_all"] = static_cast<double>(stats.all.count);
        state.counters["longest_pass_ms"] = stats.all.longestMs;
        figures()["soak: seconds of random input"] = duration;
        figures()["soak: events"] = static_cast<double>(events);
        figures()["soak: young collections"] = static_cast<double>(stats.young.count);
        figures()["soak: longest young collection ms (wall)"] = stats.young.longestMs;
        figures()["soak: longest young collection ms (CPU)"] = stats.young.longestCpuMs;
        figures()["soak: mean young collection ms"] =
            stats.young.count > 0 ? stats.young.totalMs / static_cast<double>(stats.young.count) : 0.0;
        figures()["soak: passes over all objects"] = static_cast<double>(stats.all.count);
        figures()["soak: longest pass over all ms (wall)"] = stats.all.longestMs;
        figures()["soak: longest pass over all ms (CPU)"] = stats.all.longestCpuMs;
        figures()["soak: objects freed automatically"] = static_cast<double>(stats.objectsFreed);
        figures()["soak: tracked objects at the end"] = static_cast<double>(tracked);
        figures()["soak: pass over all objects at the end ms (wall)"] = pass.longestMs;
        figures()["soak: pass over all objects at the end ms (CPU)"] = pass.longestCpuMs;
        figures()["soak: freed by that pass"] = static_cast<double>(passFreed);
        figures()["soak: one full collection from the roots after it ms"] = fullMs;
        figures()["soak: freed by it"] = static_cast<double>(freed);
        figures()["soak: frame p99 ms"] = spread.p99;
        figures()["soak: frame worst ms"] = spread.worst;
    }
}
BENCHMARK(BM_RandomInputCollectionPauses)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StreamSize(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(halvo_gui_script_size);
    state.counters["bytes"] = static_cast<double>(halvo_gui_script_size);
    figures()["compiled stream (bytes)"] = static_cast<double>(halvo_gui_script_size);
}
BENCHMARK(BM_StreamSize)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nEditor figures (target: a full repaint within one 60 Hz frame, %.1f ms):\n",
                kFrameBudgetMs);
    for (const auto& [name, value] : figures())
        std::printf("  %-48s %12.3f\n", name.c_str(), value);
    const auto full = figures().find("full repaint p99 ms");
    if (full != figures().end())
        std::printf("  full repaint p99 %s the target\n", full->second < kFrameBudgetMs ? "meets" : "misses");
    return 0;
}
