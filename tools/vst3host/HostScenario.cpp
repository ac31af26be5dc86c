#include "tools/vst3host/HostScenario.h"

#include "tools/vst3host/BlockScript.h"
#include "tools/vst3host/ComponentHandler.h"
#include "tools/vst3host/EditorFrame.h"
#include "tools/vst3host/HostApplication.h"
#include "tools/vst3host/HostFailure.h"
#include "tools/vst3host/HostWindow.h"
#include "tools/vst3host/PluginInstance.h"
#include "tools/vst3host/ProcessBlock.h"
#include "tools/vst3host/Utf16Text.h"
#include "tools/vst3host/Vst3Module.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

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
constexpr int kStressRoundsPerView = 4;

// The display named in the file becomes $DISPLAY, before the bundle opens its connection.
void useDisplayFrom(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string name;
    if (!in || !std::getline(in, name) || name.empty())
        throw HostFailure("no display name in " + file.string());
    ::setenv("DISPLAY", name.c_str(), 1);
}

// A value the parameter can hold exactly: stepped parameters get one of their steps.
double editValue(const ParameterInfo& info, int round, int index) {
    const double value = static_cast<double>((round * 37 + index * 11) % 101) / 100.0;
    if (info.stepCount <= 0)
        return value;
    return std::round(value * info.stepCount) / info.stepCount;
}

std::string text(IEditController& controller, ParamID id, ParamValue value) {
    String128 string{};
    if (controller.getParamStringByValue(id, value, string) != kResultOk)
        throw HostFailure("getParamStringByValue failed for parameter " + std::to_string(id));
    return Utf16Text::toUtf8(string, 128);
}

template <typename Condition> void waitFor(Condition condition, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw HostFailure(std::string("the audio thread did not ") + what);
        std::this_thread::yield();
    }
}

} // namespace

HostScenario::HostScenario(HostOptions hostOptions) : options(std::move(hostOptions)) {}

std::string HostScenario::run() {
    std::ostringstream summary;
    if (!options.displayFile.empty())
        useDisplayFrom(options.displayFile);
    HostApplication host;
    ComponentHandler handler;
    Vst3Module module(options.bundle, &host);
    const auto& effectClass = module.audioEffectClass();
    summary << "module: " << module.binary().filename().string() << ", factory " << module.factoryVersion()
            << ", vendor \"" << module.vendor() << "\", " << module.classes().size() << " class(es)\n";
    summary << "class: \"" << effectClass.name << "\" (" << effectClass.subCategories << ", version "
            << effectClass.version << ", " << effectClass.sdkVersion << ")\n";
    {
        PluginInstance first(module.factory(), effectClass.cid, host, handler);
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

        const BlockScript script(first, kBlockSize);
        const int editsBefore = handler.performEdits();
        summary << mainRun(first, script);
        // Every change of the main run came from the host: none may be echoed back.
        if (handler.performEdits() != editsBefore)
            throw HostFailure(std::to_string(handler.performEdits() - editsBefore) +
                              " host parameter changes came back as performEdit");

        const std::vector<std::uint8_t> state = first.saveState();
        PluginInstance second(module.factory(), effectClass.cid, host, handler);
        prepare(second);
        const int editsBeforeLoad = handler.performEdits();
        second.loadState(state);
        if (second.saveState() != state)
            throw HostFailure("a second instance loaded with the state saves different bytes");
        summary << "state: " << state.size()
                << " bytes, loaded into a second instance, which saves the same bytes ("
                << handler.performEdits() - editsBeforeLoad << " performEdit during the load)\n";

        if (options.checkDeterminism)
            summary << compareRenders(first, second, script);
        std::unique_ptr<HostWindow> window;
        if (options.openView) {
            window = HostWindow::open(nullptr, 64, 64);
            summary << viewRun(first, window.get(), kViewRunTime);
        }
        if (options.stress)
            summary << stressRun(first, script, state);

        second.shutDown();
        first.shutDown();
    }
    if (host.referenceCount() != 1)
        throw HostFailure("the host context keeps " + std::to_string(host.referenceCount() - 1) +
                          " plug-in references after terminate");
    if (handler.referenceCount() != 1)
        throw HostFailure("the component handler keeps " + std::to_string(handler.referenceCount() - 1) +
                          " plug-in references after terminate");
    summary << "handler: " << handler.beginEdits() << " beginEdit, " << handler.performEdits()
            << " performEdit, " << handler.endEdits() << " endEdit, " << handler.restarts()
            << " restartComponent\n";
    const bool unloaded = module.close();
    summary << "end: terminated, every reference released, module exited and "
            << (unloaded ? "unloaded" : "closed (it stays mapped)") << "\n";
    return summary.str();
}

void HostScenario::prepare(PluginInstance& plugin) {
    plugin.arrangeStereo();
    plugin.setupProcessing(kBlockSize, kSampleRate);
    plugin.readParameters();
    checkParameters(plugin);
    checkUnits(plugin);
    plugin.activate(true);
}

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
        String128 wide{};
        Utf16Text::fromUtf8(shown, wide, 128);
        ParamValue parsed = -1.0;
        if (controller.getParamValueByString(info.id, wide, parsed) == kResultOk &&
            !(parsed >= 0.0 && parsed <= 1.0))
            throw HostFailure("parameter \"" + parameter.title + "\" reads its text \"" + shown +
                              "\" as a value outside 0..1");
    }
    if (bypass > 1)
        throw HostFailure("more than one parameter is flagged as bypass");
    if (IMidiMapping* mapping = plugin.midiMapping()) {
        ParamID id = 0;
        if (mapping->getMidiControllerAssignment(0, 0, kPitchBend + 1, id) == kResultOk)
            throw HostFailure("getMidiControllerAssignment accepts controller 130");
    }
}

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

void HostScenario::processBlocks(PluginInstance& plugin, ProcessBlock& block, const BlockScript& script,
                                 int blocks, AudioReport& report, std::vector<float>* record) noexcept {
    IAudioProcessor& processor = plugin.processor();
    std::size_t written = 0;
    for (int index = 0; (blocks <= 0 || index < blocks) && !report.stop.load(); ++index) {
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
        for (int bus = 0; record != nullptr && bus < block.outputBusCount(); ++bus) {
            for (int channel = 0; channel < block.outputChannels(bus); ++channel) {
                if (written + kBlockSize > record->size())
                    break;
                std::memcpy(record->data() + written, block.output(bus, channel), sizeof(float) * kBlockSize);
                written += kBlockSize;
            }
        }
        report.processed.fetch_add(1);
    }
}

void HostScenario::failOn(const AudioReport& report, const char* stage) {
    if (const char* failure = report.failure.load())
        throw HostFailure(std::string(stage) + ": " + failure);
}

int HostScenario::editRound(PluginInstance& plugin, std::optional<ParamID> automated, int round) {
    IEditController& controller = plugin.controller();
    int edits = 0;
    int index = 0;
    for (const auto& parameter : plugin.parameters()) {
        const ParameterInfo& info = parameter.info;
        ++index;
        if (!PluginInstance::isHostEditable(info) || info.id == automated)
            continue;
        const double value = editValue(info, round, index);
        if (controller.setParamNormalized(info.id, value) != kResultOk)
            throw HostFailure("setParamNormalized failed for \"" + parameter.title + "\"");
        const double stored = controller.getParamNormalized(info.id);
        if (std::fabs(stored - value) > kValueTolerance)
            throw HostFailure("\"" + parameter.title + "\" was set to " + std::to_string(value) +
                              " but reads " + std::to_string(stored));
        text(controller, info.id, value);
        ++edits;
    }
    return edits;
}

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

std::string HostScenario::compareRenders(PluginInstance& first, PluginInstance& second,
                                         const BlockScript& script) {
    std::vector<float> renders[2];
    PluginInstance* instances[2] = {&first, &second};
    std::size_t channels = 0;
    for (const int count : first.outputChannelCounts())
        channels += static_cast<std::size_t>(count);
    for (int i = 0; i < 2; ++i) {
        // From a fresh activation, so neither carries what it processed before.
        instances[i]->activate(false);
        instances[i]->activate(true);
        renders[i].assign(channels * kBlockSize * static_cast<std::size_t>(options.blocks), 0.0f);
        ProcessBlock block(instances[i]->inputChannelCounts(), instances[i]->outputChannelCounts(),
                           kBlockSize, kSampleRate);
        AudioReport report;
        std::thread audio(
            [&] { processBlocks(*instances[i], block, script, options.blocks, report, &renders[i]); });
        audio.join();
        failOn(report, "determinism");
    }
    if (std::memcmp(renders[0].data(), renders[1].data(), renders[0].size() * sizeof(float)) != 0) {
        std::size_t at = 0;
        while (std::memcmp(&renders[0][at], &renders[1][at], sizeof(float)) == 0)
            ++at;
        const std::size_t perBlock = channels * kBlockSize;
        throw HostFailure("the instance loaded with the state renders differently: block " +
                          std::to_string(at / perBlock) + ", channel " +
                          std::to_string(at % perBlock / kBlockSize) + ", sample " +
                          std::to_string(at % kBlockSize) + ": " + std::to_string(renders[0][at]) +
                          " against " + std::to_string(renders[1][at]));
    }
    return "determinism: " + std::to_string(options.blocks) +
           " blocks rendered by both instances, bit for bit equal\n";
}

std::string HostScenario::stressRun(PluginInstance& plugin, const BlockScript& script,
                                    const std::vector<std::uint8_t>& state) {
    ProcessBlock block(plugin.inputChannelCounts(), plugin.outputChannelCounts(), kBlockSize, kSampleRate);
    AudioReport report;
    std::thread audio([&] { processBlocks(plugin, block, script, 0, report, nullptr); });
    long saves = 0;
    long views = 0;
    std::unique_ptr<HostWindow> window;
    if (options.openView)
        window = HostWindow::open(nullptr, 64, 64);
    try {
        waitFor([&] { return report.processed.load() > 0 || report.failure.load() != nullptr; },
                "start processing");
        std::vector<std::uint8_t> latest = state;
        for (int round = 0; round < options.blocks && report.failure.load() == nullptr; ++round) {
            editRound(plugin, script.automatedParameter(), round);
            std::vector<std::uint8_t> saved = plugin.saveState();
            if (saved.empty())
                throw HostFailure("getState wrote nothing while processing");
            // Loads alternate between the state of the main run and the one just saved.
            plugin.loadState(round % 2 == 0 ? state : latest);
            latest = std::move(saved);
            ++saves;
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
    report.stop.store(true);
    audio.join();
    failOn(report, "stress");
    return "stress: " + std::to_string(saves) + " rounds of edits, saves and loads" +
           (options.openView ? " and " + std::to_string(views) + " editor openings" : std::string()) +
           " on the main thread while " + std::to_string(report.processed.load()) +
           " blocks were processed\n";
}

std::string HostScenario::viewRun(PluginInstance& plugin, HostWindow* window,
                                  std::chrono::milliseconds runTime) {
    IEditController& controller = plugin.controller();
    if (IPlugView* other = controller.createView("Editor")) {
        other->release();
        throw HostFailure("createView answers the name \"Editor\"");
    }
    IPlugView* view = controller.createView("editor");
    if (view == nullptr)
        throw HostFailure("createView(\"editor\") gave no view");
    std::ostringstream line;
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
        finder->release();
        view->setFrame(&frame);
        ViewRect size{};
        if (view->getSize(&size) != kResultOk || size.left != 0 || size.top != 0 || size.getWidth() < 0 ||
            size.getHeight() < 0)
            throw HostFailure("getSize gave no size");
        line << "view: " << size.getWidth() << " x " << size.getHeight();
        if (window != nullptr) {
            window->resize(std::max(size.getWidth(), 1), std::max(size.getHeight(), 1));
            if (view->attached(reinterpret_cast<void*>(window->id()), kPlatformTypeX11EmbedWindowID) !=
                kResultOk)
                throw HostFailure("the view refused the host's X11 window");
            if (frame.handlerCount() == 0 || frame.timerCount() == 0)
                throw HostFailure("the view did not hand its descriptors and timer to the host's run loop");
            const int children = window->childCount();
            if (children < 1)
                throw HostFailure("the view put no window into the host's window");
            frame.runFor(runTime);
            if (frame.timerFires() == 0)
                throw HostFailure("the host's run loop never fired the view's timer");
            line << ", embedded in the host's X11 window (" << children << " child window), "
                 << frame.timerFires() << " timer and " << frame.descriptorCalls()
                 << " descriptor calls from the host's run loop, " << frame.resizeRequests()
                 << " resize requests";
            if (view->removed() != kResultOk)
                throw HostFailure("removed failed");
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
        view->removed();
        view->setFrame(nullptr);
        view->release();
        throw;
    }
    const uint32 left = view->release();
    if (left != 0)
        throw HostFailure("the view keeps " + std::to_string(left) +
                          " references after the host's last release");
    if (frame.referenceCount() != 1)
        throw HostFailure("the plug-in keeps " + std::to_string(frame.referenceCount() - 1) +
                          " references to the host's frame");
    line << "; removed and released, every registration and reference returned\n";
    return line.str();
}

} // namespace halvo::vst3host
