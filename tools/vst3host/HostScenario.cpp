/*
 * Runs a VST3 effect bundle through a series of host-side checks and returns a text summary of
 * what passed, throwing HostFailure at the first check that fails. run picks one mode from the
 * options: a scan of the module image, repeated load-and-unload cycles measured by threads and
 * memory, a silence-flag test, a sample-rate sweep, or the main path. The main path prepares
 * instances, processes blocks on a separate thread while the main thread edits parameters, and
 * round-trips the state; it can also compare renders, open and drive the editor, and stress it.
 * Worker threads and the main thread share only the AudioReport atomics or data read after a join,
 * and every path ends its plug-in objects before it checks that the host objects hold no plug-in
 * references.
 */
#include "tools/vst3host/HostScenario.h"

#include "tools/vst3host/BlockScript.h"
#include "tools/vst3host/ComponentHandler.h"
#include "tools/vst3host/DelayedInputProbe.h"
#include "tools/vst3host/EditorFrame.h"
#include "tools/vst3host/HostApplication.h"
#include "tools/vst3host/HostAudioThread.h"
#include "tools/vst3host/HostFailure.h"
#include "tools/vst3host/HostWindow.h"
#include "tools/vst3host/ModuleImage.h"
#include "tools/vst3host/PluginInstance.h"
#include "tools/vst3host/PngFile.h"
#include "tools/vst3host/ProcessBlock.h"
#include "tools/vst3host/Utf16Text.h"
#include "tools/vst3host/Vst3Module.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// Present in sanitizer builds only: the heap the program has allocated and not yet freed.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

namespace halvo::vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Only a hang guard for waits on the audio thread; no check depends on timing.
constexpr auto kHangGuard = std::chrono::seconds(120);
constexpr double kValueTolerance = 1e-6; // values travel as float inside the plug-in
// How long the open editor runs on the host's loop; long enough for many 60 Hz ticks.
constexpr auto kViewRunTime = std::chrono::milliseconds(500);
// Between stress rounds the view runs only briefly.
constexpr auto kStressViewRunTime = std::chrono::milliseconds(20);
// Every fourth stress round opens and closes the editor once; the other rounds only edit, save and
// load.
constexpr int kStressRoundsPerView = 4;
// The editor's actions: time for the plug-in to take the input and paint after each step (the
// checks wait for what they look for, up to the hang guard), and the drag's motion steps.
constexpr auto kSettleTime = std::chrono::milliseconds(100);
// One run of the host loop between pointer moves and between repeated pixel reads, about one 60 Hz
// frame.
constexpr auto kMotionStepTime = std::chrono::milliseconds(16);
// A drag moves the pointer in this many equal steps from its start point to its end point.
constexpr int kDragSteps = 12;
// How long act waits for a pixel, a whole edit gesture or a state text to appear before it gives
// up.
constexpr auto kProbeHangGuard = std::chrono::seconds(20);
constexpr int kTileReads = 50;     // at most, a hang guard for a screenshot tile that never settles
constexpr int kColorTolerance = 2; // per channel, for the server's and the painter's rounding
// How far the controller's value may lie from the value carried by the last performEdit of the
// gestures.
constexpr double kEditTolerance = 1e-6;
constexpr double kMovedAtLeast = 1e-3; // a drag moves its parameter at least this much
// An expected value after a drag: a pixel of the drag moves a knob by 1/200 of its range at 1x.
constexpr double kExpectedValueTolerance = 0.01;

// The display named in the file becomes $DISPLAY, before the bundle opens its connection.
void useDisplayFrom(const std::filesystem::path& file) {
    // Only the first line counts: a missing file, an empty file or an empty first line all throw,
    // and an existing DISPLAY is overwritten.
    std::ifstream in(file);
    std::string name;
    if (!in || !std::getline(in, name) || name.empty())
        throw HostFailure("no display name in " + file.string());
    ::setenv("DISPLAY", name.c_str(), 1);
}

// A value the parameter can hold exactly: stepped parameters get one of their steps.
double editValue(const ParameterInfo& info, int round, int index) {
    // Spreads values over 0..1 in hundredths, different for each parameter and round. For round 1
    // and parameter 2, (37 + 22) % 101 = 59 gives 0.59; the modulus 101 lets the result reach
    // 1.00.
    const double value = static_cast<double>((round * 37 + index * 11) % 101) / 100.0;
    if (info.stepCount <= 0)
        return value;
    // Snaps to the nearest step. With stepCount 4, 0.59 * 4 = 2.36 rounds to 2, which gives 0.5, a
    // value a four-step parameter holds exactly.
    return std::round(value * info.stepCount) / info.stepCount;
}

// Asks the controller for the display text of a normalized value and converts the UTF-16 String128
// to UTF-8. An error answer throws with the parameter id, so callers can also use it only to see
// that the call succeeds.
std::string text(IEditController& controller, ParamID id, ParamValue value) {
    String128 string{};
    if (controller.getParamStringByValue(id, value, string) != kResultOk)
        throw HostFailure("getParamStringByValue failed for parameter " + std::to_string(id));
    return Utf16Text::toUtf8(string, 128);
}

// Spins on the condition with yields rather than sleeps, so it reacts at once. The message names
// what the audio thread failed to do, e.g. "start processing".
template <typename Condition> void waitFor(Condition condition, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw HostFailure(std::string("the audio thread did not ") + what);
        std::this_thread::yield();
    }
}

// "0x", eight hex digits and the terminator take 11 characters, so the 12-byte buffer always holds
// them.
std::string hex(std::uint32_t color) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%08X", color);
    return text;
}

// Compares only the low three bytes, so the alpha byte never matters: 0x00102030 and 0xFF122131
// differ by 2, 1 and 1 and count as near with a tolerance of 2.
bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            kColorTolerance)
            return false;
    return true;
}

// How long the editor of a cycle runs on the host's loop.
constexpr auto kCycleViewRunTime = std::chrono::milliseconds(200);
// Threads of the plug-in end on their own after it is unloaded; a hang guard for that.
constexpr auto kThreadsEndGuard = std::chrono::seconds(10);
// What memory may differ from the first cycle's level after a later one: the allocator's and
// the libraries' caches settle at a level of their own, a leak grows with every cycle past it.
constexpr long kHeapTolerance = 1L << 20;
// Eight times the heap allowance: 8 MiB of resident memory against 1 MiB of heap.
constexpr long kResidentTolerance = 8L << 20;

// Comma-separates the names, so {"a", "b"} gives "a, b"; an empty list gives "nothing" so that a
// message never ends on a blank.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "nothing" : text;
}

// A field of /proc/self/status ("Threads:", "VmRSS:" in kB), or -1.
long statusField(const std::string& field) {
    // The first line that starts with the field wins. strtol skips the blanks after the colon and
    // stops at the unit, so "VmRSS:   123456 kB" gives 123456. A missing field gives -1, which
    // callers compare as a plain number.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field))
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return -1;
}

// One measured memory figure: its label for messages, its size in bytes, and how much a later
// cycle may exceed the first cycle's figure before cycleRun fails.
struct MemoryFigure {
    const char* name;
    long bytes;
    long tolerance;
};

// The heap in use, and without a sanitizer resident memory too (under one it holds the
// quarantine and the shadow, which say nothing about the plug-in).
std::vector<MemoryFigure> memoryInUse() {
    // The weak declaration resolves to a null address when no sanitizer runtime defines it, and
    // that choice decides between the two kinds of figures. Under a sanitizer only one figure is
    // returned, so cycleRun's vectors hold one or two entries.
    if (__sanitizer_get_current_allocated_bytes != nullptr)
        return {
            {"heap in use", static_cast<long>(__sanitizer_get_current_allocated_bytes()), kHeapTolerance}};
    const struct mallinfo2 heap = mallinfo2();
    // Free heap the allocator still holds is no one's: handed back first, it does not count.
    malloc_trim(0);
    // uordblks counts the bytes in chunks malloc has handed out and hblkhd the bytes in blocks it
    // mapped separately; together they are the heap in use. VmRSS is given in kB, hence the factor
    // 1024.
    return {{"heap in use", static_cast<long>(heap.uordblks + heap.hblkhd), kHeapTolerance},
            {"resident memory", statusField("VmRSS:") * 1024L, kResidentTolerance}};
}

// Divides by 2^20 and keeps one decimal, so 1572864 bytes print as "1.5 MiB".
std::string mebibytes(long bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

// The saved state as raw bytes in a string, so act can search it for the text an ExpectState
// action names.
std::string stateText(PluginInstance& plugin) {
    const std::vector<std::uint8_t> bytes = plugin.saveState();
    return std::string(bytes.begin(), bytes.end());
}

// The processor ticks of every thread of this process but the caller, and whether any of them is
// running or waiting to run (or in an uninterruptible wait).
struct OtherThreads {
    // Sum of user and system ticks over the threads seen in one look.
    long long ticks = 0;
    bool busy = false;
};

// Reads /proc/self/task, which holds one directory per thread of the process named by its thread
// id. The caller's own id, from gettid, is skipped so that its own work does not count.
OtherThreads otherThreads() {
    OtherThreads seen;
    const std::string self = std::to_string(static_cast<long>(::syscall(SYS_gettid)));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self)
            continue;
        std::ifstream file(task.path() / "stat");
        std::string line;
        if (!std::getline(file, line))
            continue; // ended meanwhile
        // After the name in parentheses: the state, ten fields, then user and system ticks.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        // Parsing resumes after the last ')', so a thread name holding parentheses or spaces
        // cannot shift the fields. The 'S' default counts a line that fails to parse as sleeping.
        char state = 'S';
        fields >> state;
        std::string skipped;
        for (int i = 0; i < 10; ++i)
            fields >> skipped;
        long long user = 0;
        long long system = 0;
        fields >> user >> system;
        // Ticks are summed over all the other threads, so any change shows, including a thread
        // that ended and took its ticks with it.
        seen.ticks += user + system;
        // 'R' means running or runnable and 'D' an uninterruptible sleep; either one marks the
        // process as not at rest.
        seen.busy = seen.busy || state == 'R' || state == 'D';
    }
    return seen;
}

// A host standing still while the plug-in works: returns once every other thread has slept
// through three looks 20 ms apart without using the processor in between. Load only makes it
// wait longer. Throws after the hang guard.
void waitWhileThePluginWorks() {
    // The deadline bounds the whole wait, however often the quiet count is reset.
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    OtherThreads last = otherThreads();
    // quiet counts consecutive looks without activity. Any busy look or any change of the tick sum
    // resets it to zero, so three quiet looks in a row, about 60 ms, are needed to return.
    for (int quiet = 0; quiet < 3;) {
        if (std::chrono::steady_clock::now() > deadline)
            throw HostFailure("the plug-in's threads did not come to rest");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const OtherThreads now = otherThreads();
        quiet = !now.busy && now.ticks == last.ticks ? quiet + 1 : 0;
        last = now;
    }
}

} // namespace

// Keeps the options only; nothing is loaded until run.
HostScenario::HostScenario(HostOptions hostOptions) : options(std::move(hostOptions)) {}

// The display and the desktop scale are set up first, before any bundle opens its connection. Then
// one mode runs, checked in the order scan, cycles, silence flags, sample rates, and the first one
// set returns; otherwise the main path runs.
std::string HostScenario::run() {
    std::ostringstream summary;
    if (!options.displayFile.empty())
        useDisplayFrom(options.displayFile);
    // Before the bundle opens its connection: clients read the scale when they connect.
    std::unique_ptr<DesktopScale> desktopScale;
    if (options.scale > 0) {
        // The returned object lives until run returns, so the scale stays in the server's
        // resources through every mode. A null result means there is no X display, and the run
        // stops.
        desktopScale = DesktopScale::set(nullptr, options.scale);
        if (!desktopScale)
            throw HostFailure("--scale needs an X display");
        // 96 dpi is the base for scale one, so scale 1.5 writes Xft.dpi 144.
        summary << "desktop: Xft.dpi " << 96 * options.scale << " in the server's resources (scale "
                << options.scale << ")\n";
    }
    HostApplication host;
    ComponentHandler handler;
    // The member points at this local handler for stopAndRevert and act, so it is valid only while
    // run is on the stack.
    this->handler = &handler;
    if (options.scan)
        return summary.str() + scanRun(host);
    if (options.cycles > 0)
        return summary.str() + cycleRun(host, handler);
    if (options.silenceFlags)
        return summary.str() + silenceFlagsRun(host, handler);
    if (options.sampleRates)
        return summary.str() + sampleRatesRun(host, handler);
    Vst3Module module(options.bundle, &host);
    // audioEffectClass gives the class that every instance below is created from.
    const auto& effectClass = module.audioEffectClass();
    summary << "module: " << module.binary().filename().string() << ", factory " << module.factoryVersion()
            << ", vendor \"" << module.vendor() << "\", " << module.classes().size() << " class(es)\n";
    summary << "class: \"" << effectClass.name << "\" (" << effectClass.subCategories << ", version "
            << effectClass.version << ", " << effectClass.sdkVersion << ")\n";
    {
        PluginInstance first(module.factory(), effectClass.cid, host, handler);
        // prepare also checks the parameters and units, so a bad parameter fails before any bus or
        // processing line is written.
        prepare(first);
        summary << "buses: audio in";
        for (const auto& bus : first.audioInputs())
            summary << " \"" << bus.name << "\"";
        summary << ", audio out";
        for (const auto& bus : first.audioOutputs())
            summary << " \"" << bus.name << "\"";
        summary << ", event in " << first.eventInputCount() << ", event out " << first.eventOutputCount()
                << "\n";
        summary << "parameters: " << first.parameters().size() << "; latency "
                << first.processor().getLatencySamples() << ", tail " << first.processor().getTailSamples()
                << " samples\n";

        // The same script drives the main run, the determinism renders and the stress run, so the
        // plug-in gets the same automation and events for the same block indices in each of them.
        const BlockScript script(first, kBlockSize);
        // The handler's performEdit count before the main run, compared with the count after it.
        const int editsBefore = handler.performEdits();
        summary << mainRun(first, script);
        // Every change of the main run came from the host: none may be echoed back.
        if (handler.performEdits() != editsBefore)
            throw HostFailure(std::to_string(handler.performEdits() - editsBefore) +
                              " host parameter changes came back as performEdit");

        // The first instance's state after the main run. The second instance must load it and save
        // exactly the same bytes, compared byte for byte.
        const std::vector<std::uint8_t> state = first.saveState();
        PluginInstance second(module.factory(), effectClass.cid, host, handler);
        prepare(second);
        // performEdit calls during the load are counted and reported, not treated as a failure.
        const int editsBeforeLoad = handler.performEdits();
        second.loadState(state);
        if (second.saveState() != state)
            throw HostFailure("a second instance loaded with the state saves different bytes");
        summary << "state: " << state.size()
                << " bytes, loaded into a second instance, which saves the same bytes ("
                << handler.performEdits() - editsBeforeLoad << " performEdit during the load)\n";

        // stopAndRevert settles the first instance before compareRenders, so both instances start
        // their offline renders from the same loaded state.
        if (options.checkDeterminism) {
            summary << stopAndRevert(module, host, first, state);
            summary << compareRenders(first, second, script);
        }
        std::unique_ptr<HostWindow> window;
        if (options.openView) {
            // A null window means there is no display. viewRun then only checks that attached
            // refuses, which is why actions require a window.
            window = HostWindow::open(nullptr, 64, 64);
            if (window == nullptr && !options.actions.empty())
                throw HostFailure("the editor's actions need an X display");
            if (options.freshView) {
                // The fresh instance is prepared like the others, and its editor opens on its
                // defaults. It is shut down at once and takes no part in the stress run.
                PluginInstance fresh(module.factory(), effectClass.cid, host, handler);
                prepare(fresh);
                summary << "fresh instance: the editor opens on a new instance with its defaults\n";
                summary << viewRun(fresh, window.get(), kViewRunTime, true);
                fresh.shutDown();
            } else {
                summary << viewRun(first, window.get(), kViewRunTime, true);
            }
        }
        // The stress run works on the first instance and uses the state saved after the main run
        // as one of the two states it loads.
        if (options.stress)
            summary << stressRun(first, script, state);

        // Both instances shut down inside the scope, before the reference counts are read.
        second.shutDown();
        first.shutDown();
    }
    // A count of one is the host's own reference; anything above it is a reference that a plug-in
    // object kept after terminate.
    if (host.referenceCount() != 1)
        throw HostFailure("the host context keeps " + std::to_string(host.referenceCount() - 1) +
                          " plug-in references after terminate");
    if (handler.referenceCount() != 1)
        throw HostFailure("the component handler keeps " + std::to_string(handler.referenceCount() - 1) +
                          " plug-in references after terminate");
    summary << "handler: " << handler.beginEdits() << " beginEdit, " << handler.performEdits()
            << " performEdit, " << handler.endEdits() << " endEdit, " << handler.restarts()
            << " restartComponent\n";
    // close answers whether the library left memory. On this path a module that stays mapped is
    // reported, not failed, unlike in scanRun and cycleRun.
    const bool unloaded = module.close();
    summary << "end: terminated, every reference released, module exited and "
            << (unloaded ? "unloaded" : "closed (it stays mapped)") << "\n";
    return summary.str();
}

// Checks the binary's image before it is ever loaded: its exports, its unique symbols, its
// no-delete flag and its thread-local destructors, each of which would keep the module in memory.
// Only then is the module loaded, its classes listed and the module closed, after which the file's
// mapping and the host references are checked.
std::string HostScenario::scanRun(HostApplication& host) {
    std::ostringstream summary;
    const std::filesystem::path binary = Vst3Module::binaryOf(options.bundle);
    const ModuleImage image = ModuleImage::read(binary);
    const std::vector<std::string> entryPoints{"GetPluginFactory", "ModuleEntry", "ModuleExit"};
    // Compared as vectors, so the exported names and their order must equal the three listed, and
    // any extra export fails.
    if (image.exports() != entryPoints)
        throw HostFailure("the module exports " + joined(image.exports()) +
                          ", not only its three entry points");
    if (!image.uniqueSymbols().empty())
        throw HostFailure("the module has unique symbols, which keep it loaded: " +
                          joined(image.uniqueSymbols()));
    if (image.noDelete())
        throw HostFailure("the module asks never to be unloaded");
    // A thread-local object with a destructor registers it with the C library on each thread that
    // touches it, and the loader then keeps the module until every such thread has ended: a host's
    // audio or main thread never does.
    std::vector<std::string> pinning;
    // Every import whose name begins with __cxa_thread_atexit is collected, whatever follows the
    // prefix.
    for (const auto& name : image.imports())
        if (name.starts_with("__cxa_thread_atexit"))
            pinning.push_back(name);
    if (!pinning.empty())
        throw HostFailure("the module has thread-local objects with destructors (it takes " +
                          joined(pinning) +
                          "), which keep it loaded while any thread that touched them lives");
    summary << "image: exports " << joined(image.exports())
            << "; no unique symbols or thread-local destructors, may be unloaded; needs "
            << joined(image.neededLibraries()) << "\n";
    {
        // Scoped so that the Vst3Module object is gone before isMapped and the reference count are
        // read.
        Vst3Module module(options.bundle, &host);
        summary << "module: " << module.binary().filename().string() << ", factory "
                << module.factoryVersion() << ", vendor \"" << module.vendor() << "\", "
                << module.classes().size() << " class(es)\n";
        for (const auto& entry : module.classes())
            summary << "class: \"" << entry.name << "\" (" << entry.category << ", " << entry.subCategories
                    << ", version " << entry.version << ")\n";
        // A false answer means the library stayed loaded after ModuleExit and dlclose.
        if (!module.close(false))
            throw HostFailure("the module stays loaded after ModuleExit and dlclose");
    }
    // Even a module reported as unloaded fails if any part of its file still appears mapped.
    if (Vst3Module::isMapped(binary))
        throw HostFailure("the module's file is still mapped after dlclose");
    if (host.referenceCount() != 1)
        throw HostFailure("the module keeps " + std::to_string(host.referenceCount() - 1) +
                          " references to the host context after it was unloaded");
    summary << "end: module exited and unloaded; nothing of its file is mapped\n";
    return summary.str();
}

// Each cycle loads the module, creates and prepares one instance, processes options.blocks blocks
// on the shared audio thread, opens the editor briefly, then shuts everything down and closes the
// module. The first cycle only sets the thread and memory baselines, and every later cycle must
// come back to them within the tolerances.
std::string HostScenario::cycleRun(HostApplication& host, ComponentHandler& handler) {
    std::ostringstream summary;
    // One allocator arena for every thread: the plug-in's worker threads would otherwise each grow
    // an arena of their own, which keeps its pages however little of it is in use, and resident
    // memory would measure the allocator instead of the plug-in.
    mallopt(M_ARENA_MAX, 1);
    // With a display the editor is embedded in the host's window and draws on this thread, which,
    // like the audio thread, outlives every unload; without one it is made and refuses to attach.
    const std::unique_ptr<HostWindow> window = HostWindow::open(nullptr, 64, 64);
    // One audio thread serves all cycles, so its own thread never counts as one the plug-in left
    // behind.
    HostAudioThread audio;
    long firstThreads = 0;
    std::vector<MemoryFigure> first;
    std::vector<long> highest;
    // Only the last cycle's editor line reaches the summary.
    std::string viewLine;
    for (int cycle = 1; cycle <= options.cycles; ++cycle) {
        const std::string round = "cycle " + std::to_string(cycle) + ": ";
        std::filesystem::path binary;
        {
            Vst3Module module(options.bundle, &host);
            binary = module.binary();
            const auto& effectClass = module.audioEffectClass();
            {
                PluginInstance plugin(module.factory(), effectClass.cid, host, handler);
                prepare(plugin);
                const BlockScript script(plugin, kBlockSize);
                ProcessBlock block(plugin.inputChannelCounts(), plugin.outputChannelCounts(), kBlockSize,
                                   kSampleRate);
                AudioReport report;
                // The lambda captures this cycle's plugin, block and report by reference, and the
                // report is read right after run returns.
                audio.run([&] { processBlocks(plugin, block, script, options.blocks, report, nullptr); });
                // The round prefix names the failing cycle, e.g. "cycle 3: process answered an
                // error".
                failOn(report, round.c_str());
                viewLine = viewRun(plugin, window.get(), kCycleViewRunTime);
                plugin.shutDown();
            }
            // Closed on every cycle, so a module that stays loaded fails in the cycle where that
            // happens.
            if (!module.close(false))
                throw HostFailure(round + "the module stays loaded after ModuleExit and dlclose");
        }
        if (Vst3Module::isMapped(binary))
            throw HostFailure(round + "the module's file is still mapped after dlclose");
        // Both the host context and the handler must be back to their own single reference after
        // each unload.
        if (host.referenceCount() != 1 || handler.referenceCount() != 1)
            throw HostFailure(round + "the unloaded module still holds host objects");
        // The baselines are taken after the first unload, so whatever the first load leaves in
        // libraries and caches is part of the level that later cycles are measured against.
        if (cycle == 1) {
            firstThreads = statusField("Threads:");
            first = memoryInUse();
            for (const auto& figure : first)
                highest.push_back(figure.bytes);
            continue;
        }
        // The plug-in's own threads must be gone; the system may take a moment to reap them.
        const auto deadline = std::chrono::steady_clock::now() + kThreadsEndGuard;
        long threads = statusField("Threads:");
        // Waits only while there are more threads than the baseline, sleeping 10 ms between reads,
        // up to kThreadsEndGuard.
        while (threads > firstThreads && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            threads = statusField("Threads:");
        }
        // Fewer threads than after the first cycle fail too, because the count must equal the
        // baseline exactly.
        if (threads != firstThreads)
            throw HostFailure(round + std::to_string(threads) + " threads, " + std::to_string(firstThreads) +
                              " after the first cycle");
        const std::vector<MemoryFigure> now = memoryInUse();
        for (std::size_t i = 0; i < now.size(); ++i) {
            // highest records each figure's peak over all cycles for the summary; it does not
            // decide failure.
            highest[i] = std::max(highest[i], now[i].bytes);
            // Only growth counts. With a 1 MiB heap tolerance and 40.0 MiB after cycle one, 41.1
            // MiB fails, while any lower figure passes.
            if (now[i].bytes > first[i].bytes + first[i].tolerance)
                throw HostFailure(round + now[i].name + " " + mebibytes(now[i].bytes) + ", " +
                                  mebibytes(first[i].bytes) + " after the first cycle (at most " +
                                  mebibytes(first[i].tolerance) + " more)");
        }
    }
    summary << "cycles: " << options.cycles << " rounds of load, " << options.blocks
            << " blocks processed, editor opened and closed, unload; the module left memory each time\n"
            << "last editor: " << viewLine << "threads: " << firstThreads << " after every cycle\n";
    for (std::size_t i = 0; i < first.size(); ++i)
        summary << first[i].name << ": " << mebibytes(first[i].bytes) << " after the first cycle, at most "
                << mebibytes(highest[i]) << " after any (tolerance " << mebibytes(first[i].tolerance)
                << ")\n";
    return summary.str();
}

// Feeds noise until the effect has been heard for about a second, then silence until eight wholly
// silent blocks in a row. On every block it checks that each output bus's silence flags carry
// exactly the bits of the channels whose samples are all zero. The flags are preset to all ones on
// even blocks and to all zeros on odd ones, so flags left as the host set them fail under one
// preset or the other.
std::string HostScenario::silenceFlagsRun(HostApplication& host, ComponentHandler& handler) {
    std::ostringstream summary;
    {
        Vst3Module module(options.bundle, &host);
        PluginInstance plugin(module.factory(), module.audioEffectClass().cid, host, handler);
        prepare(plugin);
        ProcessBlock block(plugin.inputChannelCounts(), plugin.outputChannelCounts(), kBlockSize, kSampleRate);
        // Blocks checked, by what the host preset (all ones, all zeros) and by what came out.
        int ringing[2] = {};
        int decayed[2] = {};
        int noiseBlocks = 0;
        int index = 0; // of the block; even blocks get the flags preset to all ones
        // Set by the audio thread and read only after the join, which orders the write before the
        // read.
        const char* failure = nullptr;
        // The whole noise-then-silence sequence runs on this one thread, and its only results are
        // the counters and failure.
        std::thread audio([&] {
            std::uint32_t seed = 1;
            // The probe gets the reported latency, so it can tell when the output is only the
            // input delayed by that many samples.
            DelayedInputProbe dry(block, kBlockSize, static_cast<int>(plugin.processor().getLatencySamples()));
            // One checked block: it keeps the input for the probe, fills every input channel with
            // noise or zeros, presets the flags by the block's index, processes, and compares the
            // flags with the samples. A false return means failure holds the reason.
            const auto processChecked = [&](bool noise, int index, bool& anySound) {
                dry.keepInput(block);
                for (int bus = 0; bus < block.inputBusCount(); ++bus)
                    for (int channel = 0; channel < block.inputChannels(bus); ++channel) {
                        float* samples = block.input(bus, channel);
                        for (int i = 0; i < kBlockSize; ++i) {
                            // Steps a linear congruential seed. The top 24 bits scaled by 2^-24
                            // give a value in 0..1, and subtracting 0.5 turns it into noise in
                            // -0.5..0.5.
                            seed = seed * 1664525u + 1013904223u;
                            samples[i] = noise ? static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f : 0.0f;
                        }
                    }
                // Even indexes preset every flag bit to one; odd ones clear them all.
                const bool presetOnes = index % 2 == 0;
                block.presetSilenceFlags(presetOnes ? ~std::uint64_t{0} : 0);
                if (block.process(plugin.processor(), kBlockSize) != kResultOk) {
                    failure = "process answered an error";
                    return false;
                }
                anySound = false;
                for (int bus = 0; bus < block.outputBusCount(); ++bus) {
                    // Bit n of expected is set when channel n is entirely zero, and any nonzero
                    // sample leaves its bit clear. A stereo bus silent only on channel 0 expects
                    // 0x1.
                    std::uint64_t expected = 0;
                    for (int channel = 0; channel < block.outputChannels(bus); ++channel) {
                        const float* samples = block.output(bus, channel);
                        const bool silent =
                            std::all_of(samples, samples + kBlockSize, [](float x) { return x == 0.0f; });
                        if (silent)
                            expected |= std::uint64_t{1} << channel;
                        anySound = anySound || !silent;
                    }
                    if (block.silenceFlags(bus) != expected) {
                        failure = presetOnes ? "silence flags preset to all ones do not match the samples"
                                             : "silence flags preset to all zeros do not match the samples";
                        return false;
                    }
                }
                return true;
            };
            bool sound = false;
            // Noise until the hall answers (its chain is built on a loader thread; the delayed input
            // stands in for it until then), then a second more.
            const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
            // One second's worth of noise blocks is counted once the hall is first heard.
            int heard = 0;
            // kSampleRate / kBlockSize blocks make one second of audio.
            while (heard < static_cast<int>(kSampleRate) / kBlockSize) {
                // index advances in the call, so the noise blocks alternate the preset too.
                if (!processChecked(true, index++, sound))
                    return;
                ++noiseBlocks;
                // heard stays zero until a block has sound that is not only the delayed input.
                // From then on it counts every block, with or without sound.
                heard += heard > 0 || (sound && !dry.outputIsDelayedInput(block)) ? 1 : 0;
                // The deadline matters only before the hall is heard; once it is, the loop ends
                // after a second of blocks.
                if (heard == 0 && std::chrono::steady_clock::now() > deadline) {
                    failure = "the effect stayed silent with noise at its input";
                    return;
                }
            }
            // Silence in: the tail rings, then dies away; a few wholly silent blocks close it.
            constexpr int kDecayedBlocks = 8;
            // Sixty seconds of blocks is the upper bound for the tail.
            const int maxTailBlocks = 60 * static_cast<int>(kSampleRate) / kBlockSize;
            int silentRun = 0;
            for (int tail = 0; tail < maxTailBlocks && silentRun < kDecayedBlocks; ++tail) {
                // index is passed unchanged and advanced at the end of the body, so the block is
                // processed and counted under the preset of the same index.
                if (!processChecked(false, index, sound))
                    return;
                // Slot 0 counts blocks processed with the flags preset to all ones and slot 1
                // those preset to all zeros, in the order the summary prints them.
                const int preset = index % 2;
                if (sound)
                    ++ringing[preset];
                else
                    ++decayed[preset];
                // Any block with sound restarts the run of silent blocks, so the loop ends only
                // after kDecayedBlocks silent blocks in a row or at the sixty-second bound.
                silentRun = sound ? 0 : silentRun + 1;
                ++index;
            }
        });
        // The thread is joined before failure or the counters are read, so those reads never
        // overlap its writes.
        audio.join();
        if (failure != nullptr)
            throw HostFailure(std::string("silence flags: ") + failure);
        // Both presets must have been seen with a ringing tail and with a silent one; presets
        // alternate, so a tail that rings for only one block leaves one preset without a ringing
        // count.
        if (ringing[0] == 0 || ringing[1] == 0)
            throw HostFailure("silence flags: the tail did not ring under both presets");
        if (decayed[0] == 0 || decayed[1] == 0)
            throw HostFailure("silence flags: the tail did not die away within a minute");
        summary << "silence flags: " << noiseBlocks << " blocks of noise, then silence in: " << ringing[0]
                << " + " << ringing[1] << " ringing and " << decayed[0] << " + " << decayed[1]
                << " silent blocks with the flags preset to all ones + all zeros; every flag matches its "
                   "channel's samples\n";
        plugin.shutDown();
        module.close();
    }
    return summary.str();
}

namespace {

// Only hang guards, far above what a loaded machine takes; the benchmark measures the real figures.
// A release that waits for a build designing a resampler table of hundreds of megabytes, as it
// once did at 1,234,567.8 Hz, is caught by the memory it took instead (optimised builds only: a
// sanitizer's shadow and quarantine say nothing about it).
std::chrono::milliseconds releaseGuard() {
    // A sanitizer build gets sixty seconds instead of ten.
    return __sanitizer_get_current_allocated_bytes != nullptr ? std::chrono::seconds(60) : std::chrono::seconds(10);
}
// 200 MiB expressed in kB, compared with how far VmHWM rose above VmRSS within one round.
constexpr long kRoundMemoryGuardKb = 200L * 1024;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Runs one instance at the given rate. It is set up like prepare but without the parameter and
// unit checks, processes noise until blocks blocks are counted, and times setActive(false) and the
// release. Resident memory is read before the instance is created and the peak after its release,
// both from /proc/self/status in kB.
HostScenario::RateRound HostScenario::rateRound(Vst3Module& module, HostApplication& host,
                                                ComponentHandler& handler, double rate, int blocks,
                                                bool untilSound, bool untilHall) {
    RateRound round;
    round.rate = rate;
    {
        // The peak counts from here (clear_refs 5 resets the process's high-water mark).
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    round.residentBeforeKb = statusField("VmRSS:");
    PluginInstance plugin(module.factory(), module.audioEffectClass().cid, host, handler);
    plugin.arrangeStereo();
    plugin.setupProcessing(kBlockSize, rate);
    plugin.readParameters();
    plugin.activate(true);
    round.latency = static_cast<int>(plugin.processor().getLatencySamples());
    // The latency must lie within one block; a negative latency or one above kBlockSize fails with
    // the rate in the message.
    if (round.latency < 0 || round.latency > kBlockSize)
        throw HostFailure(std::to_string(rate) + " Hz: a latency of " + std::to_string(round.latency) +
                          " samples");
    ProcessBlock block(plugin.inputChannelCounts(), plugin.outputChannelCounts(), kBlockSize, rate);
    const char* failure = nullptr;
    std::thread audio([&] {
        // The same generator and -0.5..0.5 range as silenceFlagsRun, from another seed.
        std::uint32_t seed = 7;
        DelayedInputProbe dry(block, kBlockSize, round.latency);
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        for (int index = 0; index < blocks;) {
            dry.keepInput(block);
            for (int bus = 0; bus < block.inputBusCount(); ++bus)
                for (int channel = 0; channel < block.inputChannels(bus); ++channel) {
                    float* samples = block.input(bus, channel);
                    for (int i = 0; i < kBlockSize; ++i) {
                        seed = seed * 1664525u + 1013904223u;
                        samples[i] = static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f;
                    }
                }
            if (block.process(plugin.processor(), kBlockSize) != kResultOk) {
                failure = "process answered an error";
                return;
            }
            if (!block.outputsFinite()) {
                failure = "the effect wrote a NaN or infinite sample";
                return;
            }
            bool sound = false;
            for (int bus = 0; bus < block.outputBusCount(); ++bus)
                for (int channel = 0; channel < block.outputChannels(bus); ++channel) {
                    const float* samples = block.output(bus, channel);
                    // Any nonzero sample on any output channel counts as sound.
                    sound = sound || std::any_of(samples, samples + kBlockSize, [](float x) { return x != 0.0f; });
                }
            const bool delayed = dry.outputIsDelayedInput(block);
            // Waiting for the hall: the delayed input that stands in for it until its chain is
            // built does not count.
            if (untilHall)
                sound = sound && !delayed;
            // wet latches: once one block had sound, it stays true.
            round.wet = round.wet || sound;
            // delayedInput keeps only the last block's answer, which sampleRatesRun reads.
            round.delayedInput = delayed;
            ++round.blocks;
            // With untilSound, index stays put until the first wet block, so blocks blocks run
            // from the first wet one on, while round.blocks counts every block processed. Without
            // it, exactly blocks blocks run.
            if (round.wet || !untilSound)
                ++index;
            else if (std::chrono::steady_clock::now() > deadline) {
                failure = untilHall ? "the hall was not heard with noise at its input"
                                    : "the effect stayed silent with noise at its input";
                return;
            }
        }
    });
    audio.join();
    if (failure != nullptr)
        throw HostFailure(std::to_string(rate) + " Hz: " + failure);
    // Timed separately: first the deactivation, then shutDown, the release that sampleRatesRun
    // guards.
    auto start = std::chrono::steady_clock::now();
    plugin.activate(false);
    round.deactivateMs = millisecondsSince(start);
    start = std::chrono::steady_clock::now();
    plugin.shutDown();
    round.releaseMs = millisecondsSince(start);
    // VmHWM is the peak since the clear_refs write at the start of this round.
    round.peakResidentKb = statusField("VmHWM:");
    return round;
}

// For every validator rate, a quick round of options.blocks blocks is timed and its memory growth
// checked. Where the rate calls for it, a second round then runs until the chain plays and checks
// what is heard. One module stays loaded for all the rounds, and peak and slowest collect the
// worst figures for the summary.
std::string HostScenario::sampleRatesRun(HostApplication& host, ComponentHandler& handler) {
    std::ostringstream summary;
    Vst3Module module(options.bundle, &host);
    const long before = statusField("VmRSS:");
    long peak = 0;
    double slowest = 0.0;
    for (const double rate : kValidatorRates) {
        // As the validator does: a few blocks, then the release, while the chain may still be built.
        const RateRound quick = rateRound(module, host, handler, rate, options.blocks, false, false);
        // The slower of deactivation and release is what the guard judges.
        const double longest = std::max(quick.deactivateMs, quick.releaseMs);
        char line[200];
        std::snprintf(line, sizeof line, "rate %.4f Hz: setActive(false) %.1f ms, release %.1f ms after %d blocks",
                      rate, quick.deactivateMs, quick.releaseMs, quick.blocks);
        summary << line;
        if (longest > std::chrono::duration<double, std::milli>(releaseGuard()).count())
            throw HostFailure(std::string("release hangs: ") + line);
        // Checked only without a sanitizer. The growth is the peak minus the figure before, in kB,
        // and the message prints it in MiB.
        if (__sanitizer_get_current_allocated_bytes == nullptr &&
            quick.peakResidentKb - quick.residentBeforeKb > kRoundMemoryGuardKb)
            throw HostFailure(std::string(line) + ": the process grew by " +
                              std::to_string((quick.peakResidentKb - quick.residentBeforeKb) / 1024) + " MiB");
        slowest = std::max(slowest, longest);
        peak = std::max(peak, quick.peakResidentKb);
        // Then until the chain plays, where the hall cannot play (the dry signal alone at the
        // reported latency, once its gains have settled: 10 ms time constants, 150 ms of blocks)
        // and at 48 kHz (the hall). Builds at the other rates cost the sanitizer trees too much;
        // the benchmark plays them all.
        const bool hall = hallPlaysAt(rate);
        // Rates where the hall plays, other than 48 kHz, get only the quick round.
        if (hall && rate != 48000.0) {
            summary << "\n";
            continue;
        }
        // 150 ms worth of blocks: at 48000 Hz that is 7200 samples, divided by the block size and
        // rounded up to whole blocks.
        const int settleBlocks = static_cast<int>(std::ceil(0.15 * rate / kBlockSize));
        const RateRound played =
            rateRound(module, host, handler, rate, std::max(options.blocks, settleBlocks), true, hall);
        peak = std::max(peak, played.peakResidentKb);
        summary << "; " << (hall ? "the hall" : played.delayedInput ? "the dry signal at the latency" : "NOT dry")
                << " once the chain played\n";
        // Where the hall cannot play, the last block must be the dry input at the reported
        // latency; where it plays, the last block must not be.
        if (!hall && !played.delayedInput)
            throw HostFailure("not the dry signal at the reported latency at " + std::to_string(rate) + " Hz");
        if (hall && played.delayedInput)
            throw HostFailure("the hall is not heard at " + std::to_string(rate) + " Hz");
    }
    summary << "sample rates: " << std::size(kValidatorRates)
            << " set-ups accepted, processed and released; slowest release during a build " << slowest << " ms";
    if (__sanitizer_get_current_allocated_bytes == nullptr)
        summary << ", peak resident " << peak / 1024 << " MiB (" << before / 1024 << " MiB before)";
    summary << "\n";
    module.close();
    return summary.str();
}

// Sets the bus arrangement, the processing set-up at the host's block size and rate, and the
// parameter list, then runs the parameter and unit checks, and activates last. A failing check
// therefore leaves the instance inactive.
void HostScenario::prepare(PluginInstance& plugin) {
    plugin.arrangeStereo();
    plugin.setupProcessing(kBlockSize, kSampleRate);
    plugin.readParameters();
    checkParameters(plugin);
    checkUnits(plugin);
    plugin.activate(true);
}

// Every parameter, hidden and program-change ones included, must have a default in 0..1, and at
// most one may carry the bypass flag. The others must also report a value in 0..1, and their
// display text, when parsed back successfully, must give a value in 0..1.
void HostScenario::checkParameters(PluginInstance& plugin) {
    IEditController& controller = plugin.controller();
    int bypass = 0;
    for (const auto& parameter : plugin.parameters()) {
        const ParameterInfo& info = parameter.info;
        if (info.flags & ParameterInfo::kIsBypass)
            ++bypass;
        if (info.defaultNormalizedValue < 0.0 || info.defaultNormalizedValue > 1.0)
            throw HostFailure("parameter \"" + parameter.title + "\" has a default outside 0..1");
        if (info.flags & (ParameterInfo::kIsHidden | ParameterInfo::kIsProgramChange))
            continue;
        const ParamValue value = controller.getParamNormalized(info.id);
        if (value < 0.0 || value > 1.0)
            throw HostFailure("parameter \"" + parameter.title + "\" reports a value outside 0..1");
        // Display texts may be abbreviated ("C", "1.24k") and need not read back as the value they
        // show; reading one must still answer a value a host can use.
        const std::string shown = text(controller, info.id, value);
        // The display text goes back to UTF-16 for the parser.
        String128 wide{};
        Utf16Text::fromUtf8(shown, wide, 128);
        // Starts outside 0..1, so a parser that answers kResultOk without writing a value fails
        // the check.
        ParamValue parsed = -1.0;
        if (controller.getParamValueByString(info.id, wide, parsed) == kResultOk &&
            !(parsed >= 0.0 && parsed <= 1.0))
            throw HostFailure("parameter \"" + parameter.title + "\" reads its text \"" + shown +
                              "\" as a value outside 0..1");
    }
    // Counted over every parameter, hidden ones included.
    if (bypass > 1)
        throw HostFailure("more than one parameter is flagged as bypass");
    if (IMidiMapping* mapping = plugin.midiMapping()) {
        ParamID id = 0;
        // Asks for the controller number just past kPitchBend on bus 0, channel 0; the plug-in
        // must refuse it.
        if (mapping->getMidiControllerAssignment(0, 0, kPitchBend + 1, id) == kResultOk)
            throw HostFailure("getMidiControllerAssignment accepts controller 130");
    }
}

// Runs only when the controller offers IUnitInfo. The first unit must be the root unit, and each
// program-change parameter needs a program list whose id equals the parameter's unitId, with at
// least one program and a name for program 0.
void HostScenario::checkUnits(PluginInstance& plugin) {
    IUnitInfo* units = plugin.unitInfo();
    if (units == nullptr)
        return;
    UnitInfo root{};
    if (units->getUnitCount() < 1 || units->getUnitInfo(0, root) != kResultOk || root.id != kRootUnitId)
        throw HostFailure("the first unit is not the root unit");
    for (const auto& parameter : plugin.parameters()) {
        if (!(parameter.info.flags & ParameterInfo::kIsProgramChange))
            continue;
        bool found = false;
        // Stops at the first matching list; lists that fail getProgramListInfo or carry another id
        // are passed over.
        for (int32 i = 0; i < units->getProgramListCount() && !found; ++i) {
            ProgramListInfo list{};
            if (units->getProgramListInfo(i, list) != kResultOk || list.id != parameter.info.unitId)
                continue;
            String128 name{};
            if (list.programCount < 1 || units->getProgramName(list.id, 0, name) != kResultOk)
                throw HostFailure("program list \"" + Utf16Text::toUtf8(list.name, 128) +
                                  "\" names no program");
            found = true;
        }
        if (!found)
            throw HostFailure("program-change parameter \"" + parameter.title + "\" has no program list");
    }
}

// Being noexcept, it reports a failure by storing a string in report.failure and ending the loop,
// and the calling thread turns that into a HostFailure with failOn. A blocks value of zero or less
// runs until report.stop is set, as stressRun uses it.
void HostScenario::processBlocks(PluginInstance& plugin, ProcessBlock& block, const BlockScript& script,
                                 int blocks, AudioReport& report, std::vector<float>* record) noexcept {
    IAudioProcessor& processor = plugin.processor();
    std::size_t written = 0;
    for (int index = 0; (blocks <= 0 || index < blocks) && !report.stop.load(); ++index) {
        // The script fills each block by its index, so the same index always gets the same input,
        // automation and events.
        script.fill(block, index);
        if (block.process(processor, kBlockSize) != kResultOk) {
            report.failure.store("process answered an error");
            return;
        }
        if (!block.outputsFinite()) {
            report.failure.store("the effect wrote a NaN or infinite sample");
            return;
        }
        if (!block.onlyHostReferences()) {
            report.failure.store("process kept a reference to the host's parameter changes or events");
            return;
        }
        // The record holds, per block, each output bus in order and each channel in order,
        // kBlockSize floats each, so channel c of block b starts at (b * channels + c) *
        // kBlockSize, counting channels across buses. Once the buffer is full, the remaining
        // channels are skipped.
        for (int bus = 0; record != nullptr && bus < block.outputBusCount(); ++bus) {
            for (int channel = 0; channel < block.outputChannels(bus); ++channel) {
                if (written + kBlockSize > record->size())
                    break;
                std::memcpy(record->data() + written, block.output(bus, channel), sizeof(float) * kBlockSize);
                written += kBlockSize;
            }
        }
        // processed counts only blocks that passed every check; mainRun and stressRun poll it.
        report.processed.fetch_add(1);
    }
}

// Throws only when the worker stored a failure, prefixed by the stage, e.g. "processing: the
// effect wrote a NaN or infinite sample".
void HostScenario::failOn(const AudioReport& report, const char* stage) {
    if (const char* failure = report.failure.load())
        throw HostFailure(std::string(stage) + ": " + failure);
}

// Sets each host-editable parameter except the one the script automates to editValue's value,
// reads it back within kValueTolerance and asks for its display text, and returns how many it set.
// index counts every parameter, skipped ones too, so a parameter's value depends on its position
// in the list.
int HostScenario::editRound(PluginInstance& plugin, std::optional<ParamID> automated, int round) {
    IEditController& controller = plugin.controller();
    int edits = 0;
    int index = 0;
    for (const auto& parameter : plugin.parameters()) {
        const ParameterInfo& info = parameter.info;
        ++index;
        // Comparing with an empty optional is false, so with no automated parameter none is
        // skipped for that reason.
        if (!PluginInstance::isHostEditable(info) || info.id == automated)
            continue;
        const double value = editValue(info, round, index);
        if (controller.setParamNormalized(info.id, value) != kResultOk)
            throw HostFailure("setParamNormalized failed for \"" + parameter.title + "\"");
        const double stored = controller.getParamNormalized(info.id);
        if (std::fabs(stored - value) > kValueTolerance)
            throw HostFailure("\"" + parameter.title + "\" was set to " + std::to_string(value) +
                              " but reads " + std::to_string(stored));
        // The text itself is unused; the call only has to succeed, since text throws otherwise.
        text(controller, info.id, value);
        ++edits;
    }
    return edits;
}

// The audio thread processes options.blocks blocks while the main thread keeps running edit
// rounds, so setParamNormalized and process overlap. The loop stops once the blocks are done or a
// failure is stored.
std::string HostScenario::mainRun(PluginInstance& plugin, const BlockScript& script) {
    ProcessBlock block(plugin.inputChannelCounts(), plugin.outputChannelCounts(), kBlockSize, kSampleRate);
    AudioReport report;
    std::thread audio([&] { processBlocks(plugin, block, script, options.blocks, report, nullptr); });
    long edits = 0;
    int round = 0;
    try {
        // Edits go on while the audio thread processes, and at least one round happens.
        do {
            edits += editRound(plugin, script.automatedParameter(), round++);
            std::this_thread::yield();
        } while (report.processed.load() < options.blocks && report.failure.load() == nullptr);
    } catch (...) {
        report.stop.store(true);
        audio.join();
        throw;
    }
    // Joined before failOn reads the report.
    audio.join();
    failOn(report, "processing");
    std::ostringstream line;
    line << "process: " << report.processed.load() << " blocks of " << kBlockSize << " at " << kSampleRate
         << " Hz on an audio thread, " << script.pointsIn(options.blocks) << " automation points, "
         << script.eventsIn(options.blocks) << " note events, " << script.controllerCount()
         << " MIDI controllers" << (script.sendsProgramChanges() ? ", program changes" : "") << "; " << edits
         << " main-thread parameter edits meanwhile\n";
    return line.str();
}

std::string HostScenario::stopAndRevert(Vst3Module& module, HostApplication& host, PluginInstance& first,
                                        const std::vector<std::uint8_t>& state) {
    // The transport stopped after real-time play; the user opens the default preset (a new
    // instance's state) and goes back to the project's. What the plug-in builds for that, primed
    // with the pass just played, is done before the host goes on, wherever the loader's pace
    // would have put it: the export that follows must hear nothing of that pass.
    std::vector<std::uint8_t> defaults;
    {
        // A throwaway instance supplies the default state, saved right after creation and before
        // any edit; it shares the handler that run set.
        PluginInstance fresh(module.factory(), module.audioEffectClass().cid, host, *handler);
        defaults = fresh.saveState();
        fresh.shutDown();
    }
    // Defaults first, then the project's state, so the plug-in goes through two loads in a row.
    first.loadState(defaults);
    first.loadState(state);
    // Returns only after the other threads have rested through three looks, so whatever the loads
    // started is finished before compareRenders.
    waitWhileThePluginWorks();
    return "stopped: the default preset and the project's state loaded again, the plug-in's work "
           "done before the export\n";
}

// Renders options.blocks blocks of the same script on each instance offline and compares the two
// buffers bit for bit. On a difference it reports the first differing sample, the largest
// difference and the peak of the first render.
std::string HostScenario::compareRenders(PluginInstance& first, PluginInstance& second,
                                         const BlockScript& script) {
    std::vector<float> renders[2];
    PluginInstance* instances[2] = {&first, &second};
    std::size_t channels = 0;
    // channels counts every output channel of every bus, so one block takes channels * kBlockSize
    // floats in a render.
    for (const int count : first.outputChannelCounts())
        channels += static_cast<std::size_t>(count);
    for (int i = 0; i < 2; ++i) {
        // Offline, from a fresh activation: neither carries what it processed before, and each
        // block waits for what the plug-in builds meanwhile instead of racing it.
        instances[i]->activate(false);
        instances[i]->setupProcessing(kBlockSize, kSampleRate, kOffline);
        instances[i]->activate(true);
        // The zeroed buffer is sized for every block, so processBlocks never reaches its
        // full-buffer limit.
        renders[i].assign(channels * kBlockSize * static_cast<std::size_t>(options.blocks), 0.0f);
        ProcessBlock block(instances[i]->inputChannelCounts(), instances[i]->outputChannelCounts(),
                           kBlockSize, kSampleRate);
        block.setProcessMode(kOffline);
        AudioReport report;
        std::thread audio(
            [&] { processBlocks(*instances[i], block, script, options.blocks, report, &renders[i]); });
        audio.join();
        failOn(report, "determinism");
        // Back to the real-time set-up afterwards, so the editor and stress runs that follow see
        // the instances as prepare left them.
        instances[i]->activate(false);
        instances[i]->setupProcessing(kBlockSize, kSampleRate);
        instances[i]->activate(true);
    }
    if (std::memcmp(renders[0].data(), renders[1].data(), renders[0].size() * sizeof(float)) != 0) {
        std::size_t at = 0;
        // memcmp compares bits, so -0.0 and 0.0 count as different. The loop always stops, because
        // the buffers were found to differ.
        while (std::memcmp(&renders[0][at], &renders[1][at], sizeof(float)) == 0)
            ++at;
        const std::size_t perBlock = channels * kBlockSize;
        float largest = 0.0f;
        float peak = 0.0f;
        for (std::size_t k = 0; k < renders[0].size(); ++k) {
            largest = std::max(largest, std::fabs(renders[0][k] - renders[1][k]));
            peak = std::max(peak, std::fabs(renders[0][k]));
        }
        std::ostringstream message;
        // The flat index splits into block = at / perBlock, channel = at % perBlock / kBlockSize
        // across all buses, and sample = at % kBlockSize. With two channels and 64-sample blocks,
        // at = 300 is block 2, channel 0, sample 44.
        message << "the instance loaded with the state renders differently: block " << at / perBlock
                << ", channel " << at % perBlock / kBlockSize << ", sample " << at % kBlockSize << ": "
                << renders[0][at] << " against " << renders[1][at] << "; the largest difference "
                << largest << " against a peak of " << peak;
        throw HostFailure(message.str());
    }
    return "determinism: " + std::to_string(options.blocks) +
           " blocks rendered by both instances, bit for bit equal\n";
}

// The audio thread runs with no block limit while the main thread, for options.blocks rounds,
// edits, saves and loads, and every kStressRoundsPerView rounds opens the editor. Processing ends
// only when report.stop is set.
std::string HostScenario::stressRun(PluginInstance& plugin, const BlockScript& script,
                                    const std::vector<std::uint8_t>& state) {
    ProcessBlock block(plugin.inputChannelCounts(), plugin.outputChannelCounts(), kBlockSize, kSampleRate);
    AudioReport report;
    std::thread audio([&] { processBlocks(plugin, block, script, 0, report, nullptr); });
    long saves = 0;
    long views = 0;
    std::unique_ptr<HostWindow> window;
    // A window of its own, kept open for the whole stress run.
    if (options.openView)
        window = HostWindow::open(nullptr, 64, 64);
    try {
        // The rounds start only after a first block was processed, so the main-thread calls really
        // overlap processing.
        waitFor([&] { return report.processed.load() > 0 || report.failure.load() != nullptr; },
                "start processing");
        std::vector<std::uint8_t> latest = state;
        for (int round = 0; round < options.blocks && report.failure.load() == nullptr; ++round) {
            editRound(plugin, script.automatedParameter(), round);
            std::vector<std::uint8_t> saved = plugin.saveState();
            // An empty save while processing fails at once.
            if (saved.empty())
                throw HostFailure("getState wrote nothing while processing");
            // Loads alternate between the state of the main run and the one just saved.
            plugin.loadState(round % 2 == 0 ? state : latest);
            // After the load, latest takes this round's save, so an odd round loads what the round
            // before it saved.
            latest = std::move(saved);
            ++saves;
            // Rounds 0, 4, 8 and so on open the editor, without actions.
            if (options.openView && round % kStressRoundsPerView == 0) {
                viewRun(plugin, window.get(), kStressViewRunTime);
                ++views;
            }
        }
    } catch (...) {
        report.stop.store(true);
        audio.join();
        throw;
    }
    // On a normal exit the open-ended loop is stopped and joined before the report is read.
    report.stop.store(true);
    audio.join();
    failOn(report, "stress");
    return "stress: " + std::to_string(saves) + " rounds of edits, saves and loads" +
           (options.openView ? " and " + std::to_string(views) + " editor openings" : std::string()) +
           " on the main thread while " + std::to_string(report.processed.load()) +
           " blocks were processed\n";
}

// Creates the editor view and checks it against the VST3 view contract: the view name is matched
// by case, only X11 embedding is offered, an IParameterFinder is present, and the size is sane.
// With a window it embeds the view, runs the host loop, optionally performs the actions and
// removes the view again, checking that every registration goes away; without one, attached must
// refuse. It ends by releasing the view and checking the remaining references.
std::string HostScenario::viewRun(PluginInstance& plugin, HostWindow* window,
                                  std::chrono::milliseconds runTime, bool withActions) {
    IEditController& controller = plugin.controller();
    // The name "Editor" must not create a view; only "editor", in that case, does.
    if (IPlugView* other = controller.createView("Editor")) {
        other->release();
        throw HostFailure("createView answers the name \"Editor\"");
    }
    IPlugView* view = controller.createView("editor");
    if (view == nullptr)
        throw HostFailure("createView(\"editor\") gave no view");
    std::ostringstream line;
    std::string acted;
    // The frame forwards resize requests to the host window only when there is one.
    EditorFrame frame(window != nullptr ? EditorFrame::WindowResize([window](int width, int height) {
        window->resize(width, height);
    })
                                        : EditorFrame::WindowResize());
    try {
        if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue ||
            view->isPlatformTypeSupported(kPlatformTypeNSView) == kResultTrue)
            throw HostFailure("the view does not take exactly the X11 embedding");
        auto* finder = queryInterfaceOf<IParameterFinder>(view);
        if (finder == nullptr)
            throw HostFailure("the view has no IParameterFinder");
        // Only the interface's presence is checked, so the reference taken by the query is given
        // back at once.
        finder->release();
        // The frame is set before getSize and attached, so the view can use it from the start.
        view->setFrame(&frame);
        ViewRect size{};
        if (view->getSize(&size) != kResultOk || size.left != 0 || size.top != 0 || size.getWidth() < 0 ||
            size.getHeight() < 0)
            throw HostFailure("getSize gave no size");
        line << "view: " << size.getWidth() << " x " << size.getHeight();
        // Without a window the view is handed the id 1 instead, and it must not answer kResultOk.
        if (window != nullptr) {
            // A zero-sized view still gets a window of at least 1 x 1.
            window->resize(std::max(size.getWidth(), 1), std::max(size.getHeight(), 1));
            if (view->attached(reinterpret_cast<void*>(window->id()), kPlatformTypeX11EmbedWindowID) !=
                kResultOk)
                throw HostFailure("the view refused the host's X11 window");
            // attached must have registered at least one descriptor handler and one timer with the
            // frame.
            if (frame.handlerCount() == 0 || frame.timerCount() == 0)
                throw HostFailure("the view did not hand its descriptors and timer to the host's run loop");
            const int children = window->childCount();
            if (children < 1)
                throw HostFailure("the view put no window into the host's window");
            // runFor drives the host loop for runTime on this thread, where the view's timer must
            // fire at least once.
            frame.runFor(runTime);
            if (frame.timerFires() == 0)
                throw HostFailure("the host's run loop never fired the view's timer");
            line << ", embedded in the host's X11 window (" << children << " child window), "
                 << frame.timerFires() << " timer and " << frame.descriptorCalls()
                 << " descriptor calls from the host's run loop, " << frame.resizeRequests()
                 << " resize requests";
            // Actions run only when the caller passes withActions, which only the main path does,
            // and only with a window.
            if (withActions && !options.actions.empty())
                acted = act(plugin, *window, frame);
            if (view->removed() != kResultOk)
                throw HostFailure("removed failed");
            // removed must take back every handler and timer and take its child window out of the
            // host's window.
            if (frame.handlerCount() != 0 || frame.timerCount() != 0)
                throw HostFailure("the view left " + std::to_string(frame.handlerCount()) +
                                  " event handlers and " + std::to_string(frame.timerCount()) +
                                  " timers with the host's run loop after removed");
            if (window->childCount() != 0)
                throw HostFailure("the view left its window inside the host's window after removed");
        } else {
            // No display: the window layer cannot embed in a window that does not exist.
            if (view->attached(reinterpret_cast<void*>(std::uintptr_t{1}), kPlatformTypeX11EmbedWindowID) ==
                kResultOk)
                throw HostFailure("the view attached to a window that does not exist");
            line << ", no display: attached refused as it should";
        }
        view->setFrame(nullptr);
    } catch (...) {
        // On failure the view is removed, detached and released before the rethrow, so the
        // exception leaves no live view behind.
        view->removed();
        view->setFrame(nullptr);
        view->release();
        throw;
    }
    // release returns the count that remains. The host's reference is the last one, so anything
    // but zero means the plug-in kept one.
    const uint32 left = view->release();
    if (left != 0)
        throw HostFailure("the view keeps " + std::to_string(left) +
                          " references after the host's last release");
    // The frame's own reference counts as one; more means the plug-in kept a frame reference after
    // setFrame(nullptr).
    if (frame.referenceCount() != 1)
        throw HostFailure("the plug-in keeps " + std::to_string(frame.referenceCount() - 1) +
                          " references to the host's frame");
    line << "; removed and released, every registration and reference returned\n";
    return line.str() + acted;
}

// Performs the actions in order on the embedded view: pointer input through the X test extension,
// pixel probes and screenshots read back from the server, and checks of the edits the view sent to
// the handler and of the saved state. Positions come in points and are scaled to pixels by the
// desktop scale.
std::string HostScenario::act(PluginInstance& plugin, HostWindow& window, EditorFrame& frame) {
    IEditController& controller = plugin.controller();
    const double scale = options.scale > 0 ? options.scale : 1.0;
    // Rounds to the nearest pixel: at scale 1.5, 7 points give 10.5, which lround makes 11.
    const auto pixel = [scale](double points) { return static_cast<int>(std::lround(points * scale)); };
    // Runs the loop only when bringOnScreen reports that it moved the window, giving the plug-in
    // time to repaint after the move.
    const auto settleAfterMove = [&](bool moved) {
        if (moved)
            frame.runFor(kSettleTime);
    };
    // Runs the host's loop until the condition holds or the hang guard passes.
    const auto waitUntil = [&](const std::function<bool()>& condition) {
        // Each check of the condition is followed by one motion step of the loop, so edits and
        // paints keep arriving while it waits.
        const auto deadline = std::chrono::steady_clock::now() + kProbeHangGuard;
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            frame.runFor(kMotionStepTime);
    };
    const auto needInput = [&] {
        // Clicks and drags need fake input; probes and screenshots do not.
        if (!window.canFakeInput())
            throw HostFailure("no XTest (libXtst.so.6 and the server's extension) for the editor's input");
    };
    // What the host knew before the user's play: every parameter's value, the state, the edit log.
    std::vector<ParamValue> before;
    // before is indexed like plugin.parameters(), and ExpectEdit relies on that.
    for (const auto& parameter : plugin.parameters())
        before.push_back(controller.getParamNormalized(parameter.info.id));
    const std::string stateBefore = stateText(plugin);
    // ExpectEdit reads only the edits logged from this position on.
    const std::size_t firstEdit = handler->loggedEdits();
    std::ostringstream seen;
    // The user sees what the view's window shows: the host's window must hold all of it.
    int windowWidth = 0;
    int windowHeight = 0;
    int viewWidth = 0;
    int viewHeight = 0;
    // Runs only when both sizes can be read. A child window larger than the host's window fails,
    // unless fitViewWindow is set, in which case the window is grown to cover both.
    if (window.size(windowWidth, windowHeight) && window.childrenExtent(viewWidth, viewHeight) &&
        (viewWidth > windowWidth || viewHeight > windowHeight)) {
        const std::string sizes = std::to_string(windowWidth) + " x " + std::to_string(windowHeight) +
                                  " pixels, but its window is " + std::to_string(viewWidth) + " x " +
                                  std::to_string(viewHeight);
        if (!options.fitViewWindow)
            throw HostFailure("the view reported " + sizes);
        window.resize(std::max(viewWidth, windowWidth), std::max(viewHeight, windowHeight));
        frame.runFor(kSettleTime);
        seen << "view window: the view reported " << sizes << "; the host's window grown to it\n";
    }
    for (const ViewAction& action : options.actions) {
        // Points become pixels once, here, for every kind of action.
        const int x = pixel(action.x);
        const int y = pixel(action.y);
        switch (action.kind) {
        case ViewAction::Kind::Click: {
            needInput();
            // The one pixel under the click is brought onto the screen before the pointer moves
            // there.
            settleAfterMove(window.bringOnScreen(x, y, 1, 1));
            window.pointerTo(x, y);
            frame.runFor(kMotionStepTime);
            // Press and release come with no loop run in between; kSettleTime afterwards lets the
            // plug-in take both.
            window.button(true);
            window.button(false);
            frame.runFor(kSettleTime);
            seen << "click: (" << action.x << ", " << action.y << ") points\n";
            break;
        }
        case ViewAction::Kind::Drag: {
            needInput();
            // The end point is the sum in points, scaled and rounded once.
            const int toX = pixel(action.x + action.dx);
            const int toY = pixel(action.y + action.dy);
            // The rectangle covering start and end is brought onto the screen: from (10, 20) to
            // (40, 5) it is 31 x 16 pixels at (10, 5).
            settleAfterMove(window.bringOnScreen(std::min(x, toX), std::min(y, toY), std::abs(toX - x) + 1,
                                                 std::abs(toY - y) + 1));
            window.pointerTo(x, y);
            frame.runFor(kMotionStepTime);
            window.button(true);
            frame.runFor(kMotionStepTime);
            for (int step = 1; step <= kDragSteps; ++step) {
                // Integer steps from start to end: from x 100 to 160, step 5 lands on 100 + 60 * 5
                // / 12 = 125 and step 12 on 160.
                window.pointerTo(x + (toX - x) * step / kDragSteps, y + (toY - y) * step / kDragSteps);
                frame.runFor(kMotionStepTime);
            }
            window.button(false);
            frame.runFor(kSettleTime);
            seen << "drag: (" << action.x << ", " << action.y << ") by (" << action.dx << ", " << action.dy
                 << ") points\n";
            break;
        }
        case ViewAction::Kind::Probe: {
            settleAfterMove(window.bringOnScreen(x, y, 1, 1));
            // The plug-in paints at its own pace: the pixel is read until it matches, up to a guard.
            const auto deadline = std::chrono::steady_clock::now() + kProbeHangGuard;
            std::uint32_t got = 0;
            for (;;) {
                // A capture of anything but one pixel fails at once.
                const auto pixels = window.capture(x, y, 1, 1);
                if (pixels.size() != 1)
                    throw HostFailure("the server gave no pixel at (" + std::to_string(x) + ", " +
                                      std::to_string(y) + ")");
                got = pixels[0];
                // near ignores alpha, and the expected colour is printed with its alpha forced to
                // 0xFF.
                if (near(got, action.color))
                    break;
                if (std::chrono::steady_clock::now() > deadline)
                    throw HostFailure("the pixel at (" + std::to_string(x) + ", " + std::to_string(y) +
                                      ") is " + hex(got) + ", not " + hex(action.color | 0xFF000000u) +
                                      " (±" + std::to_string(kColorTolerance) + " per channel)");
                frame.runFor(kMotionStepTime);
            }
            seen << "probe: pixel (" << x << ", " << y << ") is " << hex(got) << ", expected "
                 << hex(action.color | 0xFF000000u) << " ±" << kColorTolerance << " per channel\n";
            break;
        }
        case ViewAction::Kind::Screenshot: {
            int width = 0;
            int height = 0;
            int screenWidth = 0;
            int screenHeight = 0;
            if (!window.size(width, height) || width <= 0 || height <= 0)
                throw HostFailure("the host's window has no size to capture");
            // The screen size sets the tile size, so each tile is at most one screen.
            window.screenSize(screenWidth, screenHeight);
            // When fake input is available, the pointer is parked before the capture.
            if (window.canFakeInput())
                window.parkPointer();
            frame.runFor(kSettleTime);
            // A window larger than the screen is read in tiles, each moved onto the screen first.
            std::vector<std::uint32_t> image(static_cast<std::size_t>(width) *
                                             static_cast<std::size_t>(height));
            int tiles = 0;
            // Tiles go row by row: a 2000 x 1000 window on a 1920 x 1080 screen gives a 1920 x
            // 1000 tile at left 0 and an 80 x 1000 tile at left 1920.
            for (int top = 0; top < height; top += screenHeight)
                for (int left = 0; left < width; left += screenWidth) {
                    const int w = std::min(screenWidth, width - left);
                    const int h = std::min(screenHeight, height - top);
                    window.bringOnScreen(left, top, w, h);
                    // A moved window is painted again by the plug-in at its pace: the tile is read
                    // until two reads agree.
                    auto tile = window.capture(left, top, w, h);
                    // At most kTileReads rereads; if no two reads agree, the last one is used.
                    for (int read = 0; read < kTileReads; ++read) {
                        frame.runFor(kSettleTime);
                        auto again = window.capture(left, top, w, h);
                        const bool same = again == tile;
                        tile = std::move(again);
                        if (same)
                            break;
                    }
                    // Checked after the rereads: a capture with the wrong pixel count fails.
                    if (tile.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
                        throw HostFailure("the server gave no pixels of the host's window");
                    // Each tile row is copied into the image at its offset; the image is stored
                    // row after row, width pixels per row.
                    for (int row = 0; row < h; ++row)
                        std::copy_n(tile.begin() + static_cast<std::ptrdiff_t>(row) * w, w,
                                    image.begin() + static_cast<std::ptrdiff_t>(top + row) * width + left);
                    ++tiles;
                }
            // Brings the window's origin back onto the screen after the tiles.
            settleAfterMove(window.bringOnScreen(0, 0, 1, 1));
            // Made absolute against the current directory, so the summary names the full path of
            // the file.
            const std::filesystem::path file = std::filesystem::absolute(action.text);
            writePng(file, width, height, image);
            seen << "screenshot: " << file.string() << " (" << width << " x " << height << " pixels, "
                 << tiles << (tiles == 1 ? " tile" : " tiles") << ")\n";
            break;
        }
        case ViewAction::Kind::ExpectEdit: {
            // The last '=' splits name and value. Without one, substr(0, npos) keeps the whole
            // text as the name and no value is expected: "Mix=0.25" expects 0.25, while "Mix"
            // accepts any movement.
            const std::size_t equals = action.text.rfind('=');
            const std::string name = action.text.substr(0, equals);
            std::optional<double> expected;
            if (equals != std::string::npos) {
                const std::string number = action.text.substr(equals + 1);
                char* end = nullptr;
                const double value = std::strtod(number.c_str(), &end);
                // The value must be a complete number within 0..1; NaN fails the range test too.
                if (number.empty() || end != number.c_str() + number.size() ||
                    !(value >= 0.0 && value <= 1.0))
                    throw HostFailure("--expect-edit takes PARAMETER or PARAMETER=VALUE (0..1)");
                expected = value;
            }
            std::size_t index = 0;
            // A parameter matches by its title or by its id written in decimal, and the first
            // match wins.
            while (index < plugin.parameters().size() && plugin.parameters()[index].title != name &&
                   std::to_string(plugin.parameters()[index].info.id) != name)
                ++index;
            if (index == plugin.parameters().size())
                throw HostFailure("no parameter titled \"" + name + "\"");
            const auto& parameter = plugin.parameters()[index];
            const ParamID id = parameter.info.id;
            // Tallies one parameter's log entries: open tracks whether a gesture is in progress,
            // and outside whether a performEdit came while none was.
            struct Gestures {
                int begins = 0;
                int performs = 0;
                int ends = 0;
                bool open = false;
                bool outside = false;
                ParamValue last = 0.0;
                bool whole() const {
                    // Whole means at least one gesture with a performEdit, as many ends as begins,
                    // none left open, and no performEdit outside a gesture.
                    return begins > 0 && performs > 0 && ends == begins && !open && !outside;
                }
            };
            // Recounts from the log position taken at the start on every call, so waitUntil sees
            // the edits that arrive while it runs the loop.
            const auto read = [&] {
                Gestures g;
                for (std::size_t i = firstEdit; i < handler->loggedEdits(); ++i) {
                    const auto& edit = handler->loggedEdit(i);
                    if (edit.id != id)
                        continue;
                    if (edit.kind == ComponentHandler::Edit::Begin) {
                        ++g.begins;
                        g.open = true;
                    } else if (edit.kind == ComponentHandler::Edit::End) {
                        ++g.ends;
                        g.open = false;
                    } else {
                        ++g.performs;
                        g.last = edit.value;
                        g.outside = g.outside || !g.open;
                    }
                }
                return g;
            };
            // The gesture's end may still be on its way through the plug-in's event queue.
            waitUntil([&] { return read().whole(); });
            // More begin, perform and end calls in total than kLogSize fails with the log full.
            if (handler->performEdits() + handler->beginEdits() + handler->endEdits() >
                static_cast<int>(ComponentHandler::kLogSize))
                throw HostFailure("the edit log is full");
            const Gestures g = read();
            if (!g.whole())
                throw HostFailure("\"" + parameter.title + "\" was not edited in whole gestures: " +
                                  std::to_string(g.begins) + " beginEdit, " + std::to_string(g.performs) +
                                  " performEdit, " + std::to_string(g.ends) + " endEdit");
            const ParamValue now = controller.getParamNormalized(id);
            // The controller must hold what the last performEdit sent, within kEditTolerance.
            if (std::fabs(now - g.last) > kEditTolerance)
                throw HostFailure("\"" + parameter.title + "\" reads " + std::to_string(now) +
                                  " but its last performEdit sent " + std::to_string(g.last));
            // Measured against the value before any action: a move smaller than kMovedAtLeast
            // counts as no move.
            if (std::fabs(now - before[index]) < kMovedAtLeast)
                throw HostFailure("\"" + parameter.title + "\" did not move (" + std::to_string(now) + ")");
            // With an expected value of 0.25, anything from 0.24 to 0.26 passes.
            if (expected && std::fabs(now - *expected) > kExpectedValueTolerance)
                throw HostFailure("\"" + parameter.title + "\" moved to " + std::to_string(now) + ", not " +
                                  std::to_string(*expected) + " (±" +
                                  std::to_string(kExpectedValueTolerance) + ")");
            seen << "edit: \"" << parameter.title << "\" (id " << id << ") in " << g.begins
                 << " gesture(s): " << g.begins << " beginEdit, " << g.performs << " performEdit, " << g.ends
                 << " endEdit; " << before[index] << " -> " << now;
            if (expected)
                seen << " (expected " << *expected << " ±" << kExpectedValueTolerance << ")";
            seen << "; the controller holds the last value sent\n";
            break;
        }
        case ViewAction::Kind::ExpectState: {
            // The text must be absent before the input, so finding it afterwards shows that the
            // input put it there.
            if (stateBefore.find(action.text) != std::string::npos)
                throw HostFailure("the state held \"" + action.text + "\" before the editor's input");
            // The state is saved again on every check while the loop runs; the check after it
            // throws if the guard passed without the text appearing.
            waitUntil([&] { return stateText(plugin).find(action.text) != std::string::npos; });
            if (stateText(plugin).find(action.text) == std::string::npos)
                throw HostFailure("the state does not hold \"" + action.text + "\"");
            seen << "state: holds " << action.text << " (it did not before the input)\n";
            break;
        }
        }
    }
    return seen.str();
}

} // namespace halvo::vst3host
