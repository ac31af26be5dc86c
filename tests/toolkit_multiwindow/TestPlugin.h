/*
 * A plug-in on AudioPluginBase for the framework's tests: init registers five parameters (four
 * bound to private floats, label to none) and a stereo layout, start prepares one scratch buffer
 * per output, and process scales every input by the bound gain through those buffers. Each
 * lifecycle call counts itself, and setup while started, or processing outside the prepared shape,
 * adds to violations, so tests can check the order of the framework's calls. Custom state is the
 * public custom JSON, and loadCustom fails or throws on request. makeTestPlugin wraps it in
 * AudioPluginFinal and returns it initialised, owned by a pointer that releases it through
 * destroy.
 */
#pragma once
// A small plug-in over the framework for its tests: a gain on every output, a few parameters of
// different formats, the reverb's channel rule (mono or stereo in, one stereo bus out), and
// counters and hooks that let the tests see what the framework asked of it.

#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/EnumParameterFormat.h"
#include "toolkit_multiwindow/LinearParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"
#include "toolkit_multiwindow/PercentParameterFormat.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace halvo::test {

// Packs the four characters big-endian, the first in the top byte; the fifth array element is the
// terminator and is not read.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

class TestPlugin : public AudioPluginBase {
  public:
    // Parameter indices in registration order; "bypass" follows them.
    enum Index { kGain = 0, kMode = 1, kLevel = 2, kTime = 3, kLabel = 4, kBypass = 5 };
    static constexpr int kParameterCount = 6;

    // The MIDI input count goes into the base's numMidiInputs at construction, before init runs.
    explicit TestPlugin(int midiInputs = 0) { numMidiInputs = midiInputs; }

    std::uint32_t getPluginCode() override { return fourCharCode("tstp"); }
    std::uint32_t getManufacturerCode() override { return fourCharCode("HLVO"); }
    std::uint32_t getVersion() override { return 0x00010000; }
    const char* getProductText() override { return "Test Plugin"; }
    const char* getManufacturerText() override { return "HALVO"; }
    const char* getVersionText() override { return "1.0.0"; }
    bool isInstrument() override { return false; }

    // "testKey" is answered true without writing to data; every other key goes to the base class.
    bool queryProperty(const char* key, void* data, int size) override {
        if (std::string_view(key) == "testKey")
            return true;
        return AudioPluginBase::queryProperty(key, data, size);
    }

    // The registration order must match Index, since those values are used as parameter indices.
    // The defaults given here (0.5, 0.0, 1.0, 1.8, 0.25) are what the golden chunk text expects
    // when nothing is set.
    void init() override {
        using Format = Toolkit::PluginUtility;
        addParameter(
            "gain", "Gain",
            std::make_shared<Format::LinearParameterFormat>(0.0f, 2.0f, 2, true, false, std::string()), &gain,
            nullptr, 0.5f, true, -1);
        addParameter("mode", "Mode",
                     std::make_shared<Format::EnumParameterFormat>(std::vector<std::string>{"A", "B", "C"}),
                     &mode, nullptr, 0.0f, false, -1);
        addParameter("level", "Level", levelFormat(), &level, nullptr, 1.0f, true, -1);
        addParameter("time", "Time",
                     std::make_shared<Format::LogarithmicParameterFormat>(0.9f, 3.6f, 2, false, false, "s"),
                     &time, nullptr, 1.8f, true, -1);
        addParameter("label", "Label", labelFormat(), nullptr, nullptr, 0.25f, true, -1);
        // Sets the starting layout: stereo in, one stereo output bus.
        setupChannelConfig3D(Toolkit::SpeakerLayout::Stereo, Toolkit::SpeakerLayout::Stereo, 1);
    }

    // Accepts only one output bus, in stereo, fed by stereo or mono input; anything else is
    // refused.
    bool isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask,
                                    std::uint32_t outputCount) override {
        return outputCount == 1 && outMask == Toolkit::SpeakerLayout::Stereo &&
               (inMask == Toolkit::SpeakerLayout::Stereo || inMask == Toolkit::SpeakerLayout::Mono);
    }

    // Only records the request; a call made while started counts as a violation.
    void setupChannelConfig3D(std::uint64_t inMask, std::uint64_t outMask,
                              std::uint32_t outputCount) override {
        if (started()) // the framework stops the plug-in first
            ++violations;
        ++setupCount;
        lastSetup = {inMask, outMask, outputCount};
    }

    // startCount rises before either failure, so a start that throws is still counted, and it
    // leaves prepared and scratch as they were.
    bool start() override {
        ++startCount;
        if (throwOnStart)
            throw std::runtime_error("Sample rate must be positive");
        if (outOfMemoryOnStart)
            throw std::bad_alloc();
        preparedBlockSize = getPieceLength();
        preparedInputs = getNumInputs();
        preparedOutputs = getNumOutputs();
        // Without a limit the framework hands blocks whole; room for the longest a test sends.
        const auto room =
            static_cast<std::size_t>(preparedBlockSize > 0 ? preparedBlockSize : kUnknownBlockRoom);
        // Rebuilt on each start, one buffer per output channel, each sized to the reported block
        // length, or to 8192 when that length is 0 or less.
        scratch.clear();
        for (int channel = 0; channel < preparedOutputs; ++channel)
            scratch.push_back(std::make_unique<float[]>(room));
        // Set only once the sizes and buffers are in place; process counts a violation while it is
        // false.
        prepared.store(true);
        return true;
    }

    void reset() override { ++resetCount; }
    int getLargestPiece() const override { return largestPiece; }

    // Counts a violation for processing before start, with channel counts other than the prepared
    // ones, or with a block longer than a prepared length above zero.
    void process(float** inputs, float** outputs, int numSamples) override {
        ++processCount;
        if (!prepared.load() || !started())
            ++violations;
        if (preparedInputs != getNumInputs() || preparedOutputs != getNumOutputs())
            ++violations;
        if (preparedBlockSize > 0 && numSamples > preparedBlockSize)
            ++violations;
        largestBlock = std::max(largestBlock.load(), numSamples);
        // denorm_min times 1 stays nonzero unless denormals are flushed to zero, so
        // flushedDenormals shows whether this block ran with flushing on; volatile keeps the
        // product from being worked out at compile time.
        volatile float tiny = std::numeric_limits<float>::denorm_min();
        flushedDenormals = tiny * 1.0f == 0.0f;
        midiSeen.assign(midiInputEvents.begin(), midiInputEvents.end());
        if (onProcess)
            onProcess();

        // Through scratch buffers of the prepared block size, so that a longer block shows up under
        // the address sanitizer.
        const auto frames = static_cast<std::size_t>(std::max(numSamples, 0));
        for (int channel = 0; channel < preparedOutputs; ++channel) {
            // The input index is clamped to the last input, so with mono input both outputs read
            // channel 0.
            const float* in = inputs[std::min(channel, preparedInputs - 1)];
            float* work = scratch[static_cast<std::size_t>(channel)].get();
            for (std::size_t i = 0; i < frames; ++i)
                work[i] = in[i] * gain;
            // Each output sample is its input times gain, by way of scratch; for example, gain 0.5
            // turns 0.8 into 0.4.
            std::copy(work, work + frames, outputs[channel]);
        }
    }

    nlohmann::json saveCustom() override { return custom; }

    // onLoadCustom runs first, even for data that is then refused. "fail" returns false and
    // "throw" throws, both leaving custom untouched; any other value, null included, replaces
    // custom.
    bool loadCustom(const nlohmann::json& value) override {
        if (onLoadCustom)
            onLoadCustom();
        if (value.is_object() && value.contains("fail"))
            return false;
        if (value.is_object() && value.contains("throw"))
            throw std::runtime_error("Unexpected custom data");
        custom = value;
        return true;
    }

    // The configured formats, held once per process as a plug-in's registration code holds them.
    static std::shared_ptr<Toolkit::PluginUtility::LogarithmicVolumeParameterFormat> levelFormat() {
        // A function-local static, so every call returns the same shared format object for the
        // life of the process.
        static const auto format =
            Toolkit::PluginUtility::makeDecibelFormat(0.001f, std::pow(10.0f, 0.6f), 1);
        return format;
    }
    static std::shared_ptr<Toolkit::PluginUtility::PercentParameterFormat> labelFormat() {
        static const auto format = Toolkit::PluginUtility::makePercentFormat(0, 1, 1);
        return format;
    }

    bool started() { return isStarted(); }
    // Read by the tests after a processed block on the same thread.
    float boundGain() const { return gain; }
    float boundMode() const { return mode; }
    float boundBypass() const { return bypassValue; }
    bool bypassFlag() const { return bypassChanged; }
    void clearBypassFlag() { bypassChanged = false; }
    void setBoundGainDirectly(float value) { gain = value; }
    const nlohmann::json& metaNode() const { return meta; }
    void setFlushDenormals(bool flush) { flushDenormals = flush; }
    std::size_t midiInputCapacity() const { return midiInputEvents.capacity(); }
    std::size_t midiInputCount() const { return midiInputEvents.size(); }

    struct Setup {
        std::uint64_t inMask = 0;
        std::uint64_t outMask = 0;
        std::uint32_t outputCount = 0;
    };

    std::atomic<int> startCount{0};
    std::atomic<int> resetCount{0};
    std::atomic<int> setupCount{0};
    std::atomic<int> processCount{0};
    // Counts framework calls made in the wrong state, from setupChannelConfig3D and process.
    std::atomic<int> violations{0};
    std::atomic<int> largestBlock{0};
    std::atomic<bool> prepared{false};
    std::atomic<bool> flushedDenormals{false};
    int largestPiece = 0; // what the plug-in takes at once, 0 for any
    bool throwOnStart = false;
    bool outOfMemoryOnStart = false;
    Setup lastSetup;
    // Starts as the value the golden chunk text shows under "custom".
    nlohmann::json custom = {{"positionIndex", 0}};
    std::function<void()> onLoadCustom;
    std::function<void()> onProcess;
    std::vector<Toolkit::MidiEvent> midiSeen; // the input list as the last processed block saw it

  private:
    float gain = 0.5f;
    float mode = 0.0f;
    float level = 1.0f;
    float time = 1.8f;
    int preparedBlockSize = 0;
    int preparedInputs = 0;
    int preparedOutputs = 0;
    static constexpr int kUnknownBlockRoom = 8192;
    std::vector<std::unique_ptr<float[]>> scratch;
};

using FinalTestPlugin = AudioPluginFinal<TestPlugin>;

// Owns a plug-in as an adapter would: created and initialised, released with destroy.
struct PluginDestroyer {
    // The deleter calls destroy instead of delete.
    void operator()(FinalTestPlugin* plugin) const { plugin->destroy(); }
};
using PluginPtr = std::unique_ptr<FinalTestPlugin, PluginDestroyer>;

inline PluginPtr makeTestPlugin(int midiInputs = 0) {
    PluginPtr plugin(new FinalTestPlugin(midiInputs));
    // init runs before the pointer is returned, so each test starts with the parameters registered
    // and the layout set.
    plugin->init();
    return plugin;
}

} // namespace halvo::test
