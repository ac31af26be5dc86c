#pragma once
// One run of the test host over a bundle: load it, make an effect and drive it through its whole
// life as a host does, with an audio thread processing while the main thread edits parameters;
// carry its state into a second instance; optionally compare what both render (bit for bit) and
// stress the audio thread against main-thread edits, saves and loads; end both, check that every
// reference came back, and unload.
//
// run() happens on the thread that plays the host's main thread; it starts the audio thread
// itself. A failed check is a HostFailure.

#include "platform/vst3/IAudioProcessor.h"
#include "tools/vst3host/HostOptions.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvo::vst3host {

class BlockScript;
class ComponentHandler;
class EditorFrame;
class HostApplication;
class HostWindow;
class PluginInstance;
class ProcessBlock;
class Vst3Module;

class HostScenario {
  public:
    static constexpr int kBlockSize = 512;
    static constexpr double kSampleRate = 48000.0;

    // The rates the standard validator sets up, in its order.
    static constexpr double kValidatorRates[] = {22050.0,  32000.0,   44100.0,   48000.0,
                                                 88200.0,  96000.0,   192000.0,  384000.0,
                                                 1234.5678, 12345.678, 123456.78, 1234567.8};

    // One instance set up at a rate, processing, then released.
    struct RateRound {
        double rate = 0.0;
        int blocks = 0;             // processed
        double deactivateMs = 0.0;  // setActive(false)
        double releaseMs = 0.0;     // terminate and the last release
        long residentBeforeKb = -1; // the process's resident memory before the instance was made
        long peakResidentKb = -1;   // the process's peak while the instance lived (-1: unknown)
        bool wet = false;           // any output sample other than 0
        int latency = 0;            // reported by the effect
        // The last block is its input delayed by the latency, sample for sample (dry signal only).
        bool delayedInput = false;
    };

    explicit HostScenario(HostOptions options);

    // A round at one rate: an instance made, set up at `rate`, activated, `blocks` blocks of noise
    // processed (an instance that refuses the rate or writes a non-finite sample is a HostFailure),
    // deactivated and released, each timed. With untilSound the blocks are counted from the first
    // that is not silent, and with untilHall as well from the first that is not the delayed input
    // alone (the hall's chain has arrived). The peak is the process's, counted afresh per
    // round.
    static RateRound rateRound(Vst3Module& module, HostApplication& host, ComponentHandler& handler,
                               double rate, int blocks, bool untilSound, bool untilHall);
    // Whether the product plays its hall at a rate (else only the dry signal at the latency).
    static bool hallPlaysAt(double rate) noexcept { return rate >= 2902.0 && rate <= 384000.0; }

    // The summary, one line per stage.
    std::string run();

  private:
    // What the audio thread reports back, written without allocating.
    struct AudioReport {
        std::atomic<int> processed{0};
        std::atomic<const char*> failure{nullptr};
        std::atomic<bool> stop{false};
    };

    // A plug-in scanner's run: the module's image checked, loaded, its factory and classes read,
    // exited and unloaded; it must leave memory.
    std::string scanRun(HostApplication& host);
    // options.cycles rounds of load, process, editor open and close, unload; after each the thread
    // count and the memory in use must be back at the first round's level.
    std::string cycleRun(HostApplication& host, ComponentHandler& handler);
    // The output silence flags against the samples, preset both ways, while a tail rings and after.
    std::string silenceFlagsRun(HostApplication& host, ComponentHandler& handler);
    // A round at each of the validator's rates, with a hang guard on every release.
    std::string sampleRatesRun(HostApplication& host, ComponentHandler& handler);
    void prepare(PluginInstance& plugin);
    void checkParameters(PluginInstance& plugin);
    void checkUnits(PluginInstance& plugin);
    // Processes `blocks` blocks (or until report.stop) from block index 0; appends each block's
    // output when `record` is given (sized beforehand).
    static void processBlocks(PluginInstance& plugin, ProcessBlock& block, const BlockScript& script,
                              int blocks, AudioReport& report, std::vector<float>* record) noexcept;
    static void failOn(const AudioReport& report, const char* stage);
    int editRound(PluginInstance& plugin, std::optional<Steinberg::Vst::ParamID> automated, int round);
    std::string mainRun(PluginInstance& plugin, const BlockScript& script);
    // The default preset and the state loaded again into the first instance while the host
    // stands, until the plug-in's threads are at rest.
    std::string stopAndRevert(Vst3Module& module, HostApplication& host, PluginInstance& first,
                              const std::vector<std::uint8_t>& state);
    std::string compareRenders(PluginInstance& first, PluginInstance& second, const BlockScript& script);
    std::string stressRun(PluginInstance& plugin, const BlockScript& script,
                          const std::vector<std::uint8_t>& state);
    // Opens the editor view, embeds it in the host window (when there is one) driven by the host's
    // run loop for runTime, removes it and checks that every registration and reference came back.
    // Returns what it saw.
    // With withActions, the options' actions run on the embedded editor before it is removed.
    std::string viewRun(PluginInstance& plugin, HostWindow* window, std::chrono::milliseconds runTime,
                        bool withActions = false);
    // Plays the options' actions on the embedded editor: the user's clicks and drags through XTest,
    // pixels read back from the server, and what the host sees of the edits. Returns what it saw.
    std::string act(PluginInstance& plugin, HostWindow& window, EditorFrame& frame);

    HostOptions options;
    ComponentHandler* handler = nullptr; // the run's, for the actions' edit checks
};

} // namespace halvo::vst3host
