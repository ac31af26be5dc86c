// The window layer as a host and a user see it, with an editor that draws nothing of its own (its
// pixel buffer is filled once), so that only the layer's work is timed.
//
// 1. Present: a 1920 x 1340 pixel frame (960 x 670 points at 2x) of window 0, embedded in a host's
//    X window, redrawn and shown: the view's blit into the window's backing and the X11 surface's
//    conversion, shared-memory put and round trip. Mean and 99th percentile in milliseconds (target:
//    99th percentile under 3 ms) and allocations per frame (target: none).
// 2. Mouse dispatch: one mouse-moved event through the headless back end, the application, the
//    window and the view into the editor's mouseMove; time and allocations per event.
// 3. Tick jitter: the view's 60 Hz timer on our own run loop under the system clock for 10 s, each
//    tick marking the whole of window 0 dirty, so a full frame is presented at every tick: the
//    intervals between the timer's firings against 1/60 s (mean, 99th percentile and worst
//    deviation in milliseconds), the editor's ticks against the 600 due and the catch-up ticks.
//
// The X server: the x11 test fixture's (HALVO_XVFB_DISPLAY_FILE) when set, else a private Xvfb
// (2560 x 1600 x 24, so that the frame lies on the screen) started here and ended at exit, else
// $DISPLAY. The X parts are skipped without a server.

#include "support/AllocationCounter.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaView.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"

#include "platform/appkit/Backend.h"
#include "platform/appkit/HeadlessBackend.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSRunLoop.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/X11Backend.h"

#include "FrameSpread.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using platform::NSWindow;
using platform::Ref;

constexpr int kFrameWidth = 1920; // pixels
constexpr int kFrameHeight = 1340;
constexpr double kScale = 2.0;
constexpr int kPresentFrames = 300;
constexpr int kMouseEvents = 100000;
constexpr double kJitterSeconds = 10.0;
constexpr double kTickPeriod = 1.0 / 60.0;

// An editor with one window 0 of a fixed pixel buffer; it counts what reaches it and, when asked,
// marks window 0 dirty at every tick as a busy editor script does.
class BenchEditor final : public Toolkit::PluginGuiInterface {
  public:
    BenchEditor(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[static_cast<std::size_t>(y) * w + x] =
                    0xFF000000u | static_cast<std::uint32_t>((x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40);
    }

    void destroy() override {}
    bool create(Toolkit::PluginInterface*, Toolkit::OSInterface* layer) override {
        os = layer;
        return true;
    }
    void* getPixels(int id) override { return id == 0 ? pixels.data() : nullptr; }
    int getWidth(int id) override { return id == 0 ? width : 0; }
    int getHeight(int id) override { return id == 0 ? height : 0; }
    int getMinWidth(int) override { return 0; }
    int getMinHeight(int) override { return 0; }
    int getMaxWidth(int) override { return 0; }
    int getMaxHeight(int) override { return 0; }
    int getBytesPerRow(int id) override { return id == 0 ? width * 4 : 0; }
    void paint(int) override { ++paints; }
    bool mouseDown(int, int, int, int) override { return true; }
    bool mouseUp(int, int, int, int) override { return true; }
    bool mouseMove(int, int x, int) override {
        ++moves;
        lastX = x;
        return true;
    }
    bool mouseWheel(int, int, int, float, float) override { return true; }
    void mouseLeave(int) override {}
    bool keyDown(int, int) override { return true; }
    bool keyUp(int, int) override { return true; }
    bool textInput(int, const char*) override { return true; }
    void modifiersChanged(int) override {}
    void tick() override {
        tickTimes.push_back(std::chrono::steady_clock::now());
        if (redrawOnTick && os != nullptr)
            os->updateWindow(0, 0, 0, width, height);
    }
    int getParameterIndexAt(int, int, int) override { return -1; }
    void closeWindow(int) override {}
    void setWindowGeometry(int, int, int, int, int) override {}
    void setWindowScale(int, float) override {}
    void setScaleFactor(float) override {}
    void windowDestroyed(int) override {}
    int getWindowIds(int* ids) override {
        ids[0] = 0;
        return 1;
    }
    int getParentWindowId(int) override { return -1; }
    int getWindowFlags(int) override { return 0; }
    void getWindowTitle(int, char* title) override { title[0] = '\0'; }
    float getWindowAlpha(int) override { return 1.0f; }
    int getWindowX(int) override { return 0; }
    int getWindowY(int) override { return 0; }
    bool isWindowVisible(int) override { return true; }
    bool dragEnter(int, int, int, int, const char*) override { return false; }
    bool dragMove(int, int, int) override { return false; }
    bool dragLeave(int) override { return false; }
    bool dragDrop(int, int, int, int, const char*) override { return false; }
    bool getDragDropEnabled(int) override { return false; }

    int width, height;
    std::vector<std::uint32_t> pixels;
    Toolkit::OSInterface* os = nullptr;
    bool redrawOnTick = false;
    long paints = 0, moves = 0;
    int lastX = 0;
    std::vector<std::chrono::steady_clock::time_point> tickTimes;
};

// The X server the X parts use; a private Xvfb is ended when the program ends.
class XServer {
  public:
    static XServer& instance() {
        static XServer server;
        return server;
    }
    const std::string& display() const { return name; }
    ~XServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

  private:
    XServer() {
        if (const char* file = std::getenv("HALVO_XVFB_DISPLAY_FILE")) {
            std::ifstream in(file);
            std::getline(in, name);
            if (!name.empty())
                return;
        }
        if (startPrivate())
            return;
        if (const char* display = std::getenv("DISPLAY"))
            name = display;
    }

    bool startPrivate() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",    "-displayfd", fd.c_str(),     "-nolisten",  "tcp",     "-noreset",
                              "-screen", "0",          "2560x1600x24", "+extension", "MIT-SHM", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int failed =
            posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (failed != 0) {
            pid = -1;
            close(fds[0]);
            return false;
        }
        // The server writes its display number once it takes connections.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        close(fds[0]);
        if (number.empty())
            return false;
        name = ":" + number;
        return true;
    }

    std::string name;
    pid_t pid = -1;
};

// Window 0 of the bench editor embedded in a host's X window of the frame's size.
class EmbeddedEditor {
  public:
    bool open() {
        const std::string& name = XServer::instance().display();
        if (name.empty())
            return false;
        auto opened = platform::X11Backend::open(name.c_str());
        if (!opened)
            return false;
        opened->setScale(kScale);
        platform::Backend::install(std::move(opened));
        host = XOpenDisplay(name.c_str());
        if (host == nullptr)
            return false;
        const int screen = DefaultScreen(host);
        if (DisplayWidth(host, screen) < kFrameWidth || DisplayHeight(host, screen) < kFrameHeight)
            std::fprintf(stderr,
                         "ViewBench: the screen of %s is smaller than the frame; clipped parts cost less\n",
                         name.c_str());
        hostWindow =
            XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, kFrameWidth, kFrameHeight, 0, 0, 0);
        XMapWindow(host, hostWindow);
        XSync(host, False);
        parent = NSWindow::windowWithNativeParent(hostWindow);
        if (!parent)
            return false;
        view = std::make_unique<ToolkitViewCocoa>(&editor, nullptr);
        return view->attach(parent->contentView()) != nullptr;
    }

    ~EmbeddedEditor() {
        view.reset();
        parent.reset();
        platform::Backend::install(nullptr);
        if (host != nullptr) {
            XDestroyWindow(host, hostWindow);
            XCloseDisplay(host);
        }
    }

    BenchEditor editor{kFrameWidth, kFrameHeight};
    Display* host = nullptr;
    Window hostWindow = 0;
    Ref<NSWindow> parent;
    std::unique_ptr<ToolkitViewCocoa> view;
};

using halvo::bench::Spread;
using halvo::bench::spreadOf;

void BM_PresentFrame(benchmark::State& state) {
    EmbeddedEditor embedded;
    if (!embedded.open()) {
        state.SkipWithError("no X server");
        return;
    }
    OstrellTarrowReverbVemoCocoaView* view = embedded.view->viewFor(0);
    NSWindow* window = embedded.parent.get();
    // The first frame paints and sizes everything.
    view->setNeedsDisplay(true);
    window->displayIfNeeded();
    std::vector<double> frames;
    frames.reserve(kPresentFrames);
    std::size_t allocations = 0;
    for (auto _ : state) {
        view->setNeedsDisplay(true);
        const auto start = std::chrono::steady_clock::now();
        {
            halvo::test::AllocationCounter counter;
            window->displayIfNeeded();
            allocations += counter.allocations();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        frames.push_back(seconds);
    }
    const Spread s = spreadOf(frames);
    state.counters["mean_ms"] = s.mean * 1e3;
    state.counters["p99_ms"] = s.p99 * 1e3;
    state.counters["worst_ms"] = s.worst * 1e3;
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(frames.size());
    state.counters["paints"] = static_cast<double>(embedded.editor.paints);
}

void BM_MouseDispatch(benchmark::State& state) {
    auto owned = std::make_unique<platform::HeadlessBackend>();
    platform::HeadlessBackend* headless = owned.get();
    headless->setScreens(
        {{platform::NSMakeRect(0, 0, 1680, 1050), platform::NSMakeRect(0, 0, 1680, 1050), kScale}});
    platform::Backend::install(std::move(owned));
    {
        auto host = NSWindow::windowWithNativeParent(headless->createHostWindow({960, 670}));
        BenchEditor editor(kFrameWidth, kFrameHeight);
        auto view = std::make_unique<ToolkitViewCocoa>(&editor, nullptr);
        view->attach(host->contentView());
        std::size_t allocations = 0;
        long events = 0;
        double seconds = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            halvo::test::AllocationCounter counter;
            for (int i = 0; i < kMouseEvents; ++i)
                headless->injectMouse(host.get(), platform::NSEventType::MouseMoved,
                                      {static_cast<double>(100 + (i & 255)), 300.0});
            allocations += counter.allocations();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            events += kMouseEvents;
        }
        if (editor.moves != events)
            state.SkipWithError("events went missing");
        state.SetItemsProcessed(events);
        state.counters["ns_per_event"] = seconds / static_cast<double>(events) * 1e9;
        state.counters["allocs_per_event"] = static_cast<double>(allocations) / static_cast<double>(events);
        view.reset();
        host.reset();
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
    }
    platform::Backend::install(nullptr);
}

void BM_TickJitter(benchmark::State& state) {
    EmbeddedEditor embedded;
    if (!embedded.open()) {
        state.SkipWithError("no X server");
        return;
    }
    BenchEditor& editor = embedded.editor;
    editor.redrawOnTick = true;
    editor.tickTimes.reserve(static_cast<std::size_t>(kJitterSeconds * 120));
    auto& loop = platform::NSRunLoop::mainRunLoop();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(kJitterSeconds);
        while (std::chrono::steady_clock::now() < end)
            loop.runOnce(0.05);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Ticks that follow their predecessor within a millisecond are catch-ups of one firing; the
    // jitter is that of the firings.
    constexpr double kSameFiring = 1e-3;
    std::vector<double> deviations;
    long catchUps = 0;
    auto lastFiring =
        editor.tickTimes.empty() ? std::chrono::steady_clock::time_point{} : editor.tickTimes[0];
    for (std::size_t i = 1; i < editor.tickTimes.size(); ++i) {
        const double gap =
            std::chrono::duration<double>(editor.tickTimes[i] - editor.tickTimes[i - 1]).count();
        if (gap < kSameFiring) {
            ++catchUps;
            continue;
        }
        deviations.push_back(
            std::fabs(std::chrono::duration<double>(editor.tickTimes[i] - lastFiring).count() - kTickPeriod));
        lastFiring = editor.tickTimes[i];
    }
    const Spread s = spreadOf(deviations);
    state.counters["ticks"] = static_cast<double>(editor.tickTimes.size());
    state.counters["ticks_expected"] = kJitterSeconds / kTickPeriod;
    state.counters["catch_ups"] = static_cast<double>(catchUps);
    state.counters["paints"] = static_cast<double>(editor.paints);
    state.counters["dev_mean_ms"] = s.mean * 1e3;
    state.counters["dev_p99_ms"] = s.p99 * 1e3;
    state.counters["dev_worst_ms"] = s.worst * 1e3;
}

} // namespace

int main(int argc, char** argv) {
    // The system clock and our own X11 back end, whatever the environment says.
    unsetenv(platform::Backend::kEnvironmentVariable);
    benchmark::RegisterBenchmark("View/PresentFrame1920x1340", BM_PresentFrame)
        ->UseManualTime()
        ->Iterations(kPresentFrames)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("View/MouseDispatchHeadless", BM_MouseDispatch)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("View/TickJitter10s", BM_TickJitter)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
