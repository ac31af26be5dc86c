#pragma once
// A plug-in for adapter tests, configured per test: its parameters (names, suffixes, automation),
// MIDI ports, side chains, note expressions, keyswitches, the channel configurations it accepts,
// latency and tail, and its answers to property keys. It records what the adapter asked of it and
// which buffers it was handed, and echoes each block's MIDI input to its MIDI output.
// FakePluginKit hands the next configuration to the kit's createPluginInstance, the link seam
// through which an adapter under test gets its plug-in; a bundle may build a fixed configuration
// instead (FakePluginKit.cpp).

#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace halvo::test {

struct FakePluginConfig {
    struct Parameter {
        std::string id;
        std::string name;
        std::string suffix;
        bool automatable = true;
        float defaultValue = 0.5f; // normalised, and the value at creation; the format maps 0..1 onto itself
    };
    struct NoteExpression {
        std::uint32_t typeId = 0;
        std::string title, shortTitle, units;
        std::uint32_t flags = 0;
        float defaultValue = 0.0f;
    };
    struct Keyswitch {
        std::uint32_t typeId = 0;
        std::string title, shortTitle;
        std::uint32_t minKey = 0, maxKey = 0;
    };

    std::vector<Parameter> parameters{{"gain", "Gain", " dB", true, 0.5f}, {"mix", "Mix", "%", false, 0.25f}};
    int midiInputs = 0;
    int midiOutputs = 0;
    int sideChains = 0;
    std::uint64_t sideChainMask = Toolkit::SpeakerLayout::Mono;
    bool refuseMono = false;          // mono in is refused (the adapter falls back to stereo)
    bool acceptMonoOut = false;       // mono out accepted beside stereo
    std::uint32_t maxOutputBuses = 1; // stereo buses accepted up to this count
    bool acceptSurround = false;      // any non-empty output mask accepted
    bool instrument = false;
    int latency = 0;
    int tail = 0;
    std::vector<NoteExpression> noteExpressions;
    std::vector<Keyswitch> keyswitches;
    // Keys the plug-in understands; the bytes (if any) are written into the caller's buffer.
    // "compatiblePluginIDs" is never answered from here: its buffer is a vector, not bytes.
    std::map<std::string, std::vector<std::uint8_t>> propertyAnswers;
    // Answered through "compatiblePluginIDs" when not empty; when empty the framework empties the
    // caller's list and answers false.
    std::vector<std::uint32_t> compatibleIds;
    bool throwOnCreate = false;
    // How start fails, if at all (FakePlugin::startFailure, which a test may change later).
    enum class StartFailure { None, Refused, OutOfMemory };
    StartFailure startFailure = StartFailure::None;
    // Codes probed at every query: the plug-in notifies each with no data and records which ones
    // some observer answers ("observers <key>: 1 2"), so a test sees what was registered by then.
    // Observers must accept null data for these codes.
    std::vector<int> observerCodesProbedAtQueries;
    // The output then carries the side chain and the block's MIDI too (see FakePlugin::process),
    // so that a host comparing renders also compares what reached the plug-in through them.
    bool outputFollowsSideChainAndMidi = false;
};

class FakePlugin : public AudioPluginBase {
  public:
    explicit FakePlugin(FakePluginConfig config);
    ~FakePlugin() override;

    std::uint32_t getPluginCode() override { return 0x66616B65; } // 'fake'
    std::uint32_t getManufacturerCode() override { return 0x484C564F; }
    std::uint32_t getVersion() override { return 0x00010000; }
    const char* getProductText() override { return "Fake Plugin"; }
    const char* getManufacturerText() override { return "HALVO"; }
    const char* getVersionText() override { return "1.0.0"; }
    bool isInstrument() override { return config.instrument; }
    int getNumMidiOutputs() override { return config.midiOutputs; }
    int getNumSideChainInputs() override { return config.sideChains; }
    std::uint64_t getSideChainConfig3D() override { return config.sideChainMask; }

    bool queryProperty(const char* key, void* data, int size) override;
    void init() override;
    bool isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask,
                                    std::uint32_t outputCount) override;
    void setupChannelConfig3D(std::uint64_t inMask, std::uint64_t outMask,
                              std::uint32_t outputCount) override;
    bool start() override;
    void process(float** inputs, float** outputs, int numSamples) override;
    void addMidiInputEvents(const Toolkit::MidiEvent* events, int count) override;
    void setSideChainActive(bool active) override;

    // Changes that notify the adapter as a real plug-in would.
    void changeLatency(int samples) { setLatency(samples); }
    void changeTail(int samples) { tailLength = samples; }

    // Main-thread calls in order ("init", "start", "setup 3 3 1", "query hostChannelName ..."),
    // and the bytes handed with the last write of each property key.
    std::vector<std::string> calls() const;
    std::vector<std::uint8_t> lastPropertyBytes(const std::string& key) const;
    int countCalls(const std::string& prefix) const;
    // The size handed with the last query of the key; -1 when it was never asked.
    int lastQuerySize(const std::string& key) const;

    static constexpr int kRecordedChannels = 8;
    // MIDI output room per block, reserved in start; events beyond it are not echoed.
    static constexpr std::size_t kMidiOutputRoom = 4096;

    // Audio-thread records: written by process, read after the block on the test thread.
    std::vector<Toolkit::MidiEvent> midiReceived; // reserved in start, never grown in process
    std::atomic<int> processCount{0};
    std::atomic<int> lastNumSamples{0};
    // Whether the last block ran offline, as the plug-in saw it during that block.
    std::atomic<bool> lastProcessOffline{false};
    std::atomic<bool> lastSideChainActive{false};
    const float* lastInputs[kRecordedChannels] = {};
    // The side-chain channels follow the main inputs in the adapter's flat input array; recorded
    // while the side chain is active (lastSideChainChannels is 0 otherwise).
    const float* lastSideChainInputs[kRecordedChannels] = {};
    std::atomic<int> lastSideChainChannels{0};
    float* lastOutputs[kRecordedChannels] = {};
    // Written to every output sample, so tests see where output went; with
    // outputFollowsSideChainAndMidi, plus side-chain channel (c modulo their count) times
    // kSideChainShare and kMidiEventShare per MIDI event of the block.
    float outputValue = 0.25f;
    // Refused: start throws an ordinary error; OutOfMemory: std::bad_alloc.
    FakePluginConfig::StartFailure startFailure = FakePluginConfig::StartFailure::None;
    static constexpr float kSideChainShare = 0.5f;
    static constexpr float kMidiEventShare = 0.001f;

  private:
    void record(std::string call) const;

    FakePluginConfig config;
    std::vector<float> values; // bound parameter values
    mutable std::mutex callsMutex;
    mutable std::vector<std::string> callLog;
    std::map<std::string, std::vector<std::uint8_t>> propertyBytes;
    std::map<std::string, int> querySizes;
};

using FinalFakePlugin = AudioPluginFinal<FakePlugin>;

// The configuration the kit's createPluginInstance uses next, and the plug-in it made last.
class FakePluginKit {
  public:
    static void configure(FakePluginConfig config);
    // Throws when the configuration says so; otherwise a new, initialised plug-in.
    static FinalFakePlugin* create();
    // The same with a configuration of its own, leaving the configured one alone.
    static FinalFakePlugin* create(FakePluginConfig config);
    // The configuration of the MIDI test bundle: one MIDI input, one MIDI output and one stereo
    // side chain.
    static FakePluginConfig withMidiAndSideChain();
    // The last plug-in made, or null once it was destroyed.
    static FinalFakePlugin* last();
    static int created();
    static int destroyed();

  private:
    friend class FakePlugin;
    static void forget(FakePlugin* plugin);
};

} // namespace halvo::test
