#pragma once
// The framework base of every plug-in: generic members and the default operations of the plug-in
// interface. The plug-in class derives from it and AudioPluginFinal closes the chain; operations
// this class leaves abstract are the final class's.

#include "toolkit_multiwindow/HostCallGuard.h"
#include "toolkit_multiwindow/INotifier.h"
#include "toolkit_multiwindow/MidiEvent.h"
#include "toolkit_multiwindow/PluginInterface.h"
#include "toolkit_multiwindow/PluginUtility.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class AudioPluginBase : public Toolkit::PluginInterface,
                        public Toolkit::PluginUtility,
                        public Toolkit::INotifier {
  public:
    // Room that start gives the MIDI input list, and the step by which a full list grows.
    static constexpr int kMidiEventBlock = 2048;

    AudioPluginBase();
    ~AudioPluginBase() override;
    AudioPluginBase(const AudioPluginBase&) = delete;
    AudioPluginBase& operator=(const AudioPluginBase&) = delete;

    bool queryProperty(const char* key, void* data, int size) override;

    int getNumOutputs() override;
    int getNumInputs() override;
    int getNumMidiInputs() override;
    int getNumMidiOutputs() override;
    int getNumSideChainInputs() override;
    std::uint32_t getSideChainConfig() override;
    void setSideChainActive(bool active) override;

    void setSampleRate(float rate) override;
    void setBlockSize(int size) override;
    void setProcessingOption(int option) override;
    void setOffline(bool offline) override;
    void reset() override;
    bool start() override;
    void stop() override;

    Toolkit::MidiEvent* getMidiOutputEvents() override;
    int getNumMidiOutputEvents() override;
    void addMidiInputEvents(const Toolkit::MidiEvent* events, int count) override;

    void process(float** inputs, float** outputs, int numSamples) override;

    // The state chunk text; no lock is taken. Never throws: a failure gives 0 and no buffer.
    int getState(char** data) override;
    void freeState(char* data) override;
    // False for null data, a size of 0 or less, a text that is not a state chunk, a member of the
    // wrong type (StateChunkCheck), or any failure.
    bool setState(const char* data, int size) override;

    int getLatency() override;
    int getTailLength() override;

    // The legacy-mask forms convert to speaker-layout masks and ask the 3D operations.
    bool isChannelConfigSupported(std::uint32_t legacyIn, std::uint32_t legacyOut,
                                  std::uint32_t outputCount) override;
    void setupChannelConfig(std::uint32_t legacyIn, std::uint32_t legacyOut,
                            std::uint32_t outputCount) override;
    bool isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask,
                                    std::uint32_t outputCount) override;
    void setupChannelConfig3D(std::uint64_t inMask, std::uint64_t outMask,
                              std::uint32_t outputCount) override;
    std::uint64_t getSideChainConfig3D() override;

    bool setMeta(const nlohmann::json& newMeta) override;
    void init() override;
    void reservedHook() override;
    std::string reservedText() override;

    nlohmann::json saveState() override;
    // False, with nothing applied, for members of the wrong type (StateChunkCheck::memberFault).
    bool loadState(const nlohmann::json& data) override;
    nlohmann::json saveParameters() override;
    void loadParameters(const nlohmann::json& parameters) override;
    // Hooks for the plug-in's own data; the base stores none.
    nlohmann::json saveCustom() override;
    bool loadCustom(const nlohmann::json& custom) override;

    bool reservedFlag() override;

    // Copies the first min(inputs, outputs) channels (not a channel whose input and output are one
    // buffer) and silences the other outputs. Null pointers are skipped; missing inputs are silence.
    void processBypassed(float** inputs, float** outputs, int numSamples) override;
    // What a block plays when the plug-in cannot process it: the configuration lock is held by
    // another thread in real time, or the plug-in is not started. Audio thread, without the lock;
    // the copy of processBypassed unless the plug-in plays something of its own.
    virtual void processUnavailable(float** inputs, float** outputs, int numSamples);
    // Whether setState may run beside the blocks without the configuration lock in real time: the
    // plug-in's load then reaches the audio thread only through the parameters and hand-overs of
    // its own. Offline a load always holds the lock, and blocks wait for it.
    virtual bool loadsStateBesideProcess() const { return false; }
    // The longest block the plug-in's process takes at once, 0 for any.
    virtual int getLargestPiece() const { return 0; }
    // The longest block process is handed: the host's block size, at most the largest piece. The
    // framework cuts longer host blocks into pieces of this length; 0 when nothing limits them.
    int getPieceLength();

    // Bounded text forms: at most size - 1 bytes and a NUL go to out (nothing for a null out or a
    // size below 1). Each returns the length of the whole text, so a caller can tell that it was
    // cut. An index without a parameter gives -1 and leaves out untouched; a type id without a
    // note expression writes an empty text.
    int writeParameterEditString(int index, float value, char* out, int size);
    int writeParameterDisplayString(int index, float value, char* out, int size);
    int writeNoteExpressionString(std::uint32_t typeId, float value, char* out, int size);

    // The 32-bit reading of a state chunk number: integers by their low 32 bits, floating numbers
    // truncated toward zero (NaN and numbers beyond the range give -2147483648), booleans as 0 and
    // 1. Empty for any other type.
    static std::optional<std::int32_t> readStateInt32(const nlohmann::json& value);

    // The node the editor keeps its data in (saved and loaded with the state); GUI thread.
    nlohmann::json& metaNode() noexcept { return meta; }

  protected:
    // The on/off format of the parameter "bypass", one per process.
    static std::shared_ptr<PluginUtility::OnOffParameterFormat> bypassParameterFormat();
    // Runs fn through the host-call guard (HostCallGuard.h): a failure is logged under the
    // operation's name and goes no further. True when fn returned normally.
    template <typename Fn> static bool guarded(const char* operation, Fn&& fn) noexcept {
        return Toolkit::guarded({}, operation, std::forward<Fn>(fn));
    }

    nlohmann::json meta;
    float bypassValue = 0.0f;   // plain value of "bypass", bound by the final init
    bool bypassChanged = false; // set when the bound bypass value changes
    std::int32_t tailLength = 0;
    std::atomic<bool> sideChainActive{false};
    std::int32_t numMidiInputs = 0;
    // Written under the configuration lock, read by the audio thread also while it passes through.
    std::atomic<std::int32_t> numInputs{2};
    std::atomic<std::int32_t> numOutputs{2};
    std::atomic<std::int32_t> latency{0};
    std::vector<Toolkit::MidiEvent> midiInputEvents;
    std::vector<Toolkit::MidiEvent> midiOutputEvents;
    bool flushDenormals = true;
};
