#pragma once
// The reverb plug-in object: identity, parameters, the view models and the engine, the block
// process (bypass, silence gate, clamp, output gains with solo, meters), the channel set-up with
// a data model per output layout class, the custom state, A/B snapshots and the init preset.
// AudioPluginFinal<Plugin> closes it; only that class is ever made (see PluginFactory.h).
//
// Threads: lifecycle, configuration, state, A/B and queries on the main thread; process on the
// audio thread, called by the final class with the configuration lock held. The data model and
// the view models are main-thread objects and take no lock; a worker of the instance hands the
// host's width and reverb time to the audio view model (ChainParameterFollower).

#include "reverb/BitMapLoader.h"
#include "reverb/DelayedBypass.h"
#include "reverb/DelayedInput.h"
#include "reverb/EQParameterWrapper.h"
#include "reverb/PluginChannel.h"
#include "reverb/PluginParameters.h"
#include "reverb/SameBandsMemo.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "value/ValueTree.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SQVM;

namespace spdlog {
class logger;
}

class QLib;

namespace halvo {
class RealtimeSettingsCache;
namespace utils {
class DispatchMain;
}
namespace common::utils {
class Settings;
}
} // namespace halvo

namespace halvo::tarrow {

namespace audioprocessor {
class ImpulseAudioProcessor;
}
namespace audioviewmodel {
class ImpulseAudioViewModel;
}
namespace data {
class QPackData;
}
namespace view_model {
class ImpulseViewModel;
class InterPluginViewModel;
} // namespace view_model

class ChainParameterFollower;
class SilenceGate;

class Plugin : public AudioPluginBase {
  public:
    using Channel = PluginChannel;

    static constexpr char kProductText[] = "Ostrell Tarrow Reverb Vemo";
    static constexpr char kManufacturerText[] = "HALVO";
    static constexpr char kVersionText[] = "1.1.592";
    static constexpr std::uint32_t kVersion = 0x00010103;
    static constexpr std::uint32_t kPluginCode = 0x7461726c;       // 'tarl'
    static constexpr std::uint32_t kManufacturerCode = 0x484c564f; // 'HLVO'
    static constexpr float kOutputLimit = 3.0f;
    // The engine sees at most this many inputs; the accepted configurations have one or two.
    static constexpr int kMaxEngineInputs = 8;

    Plugin();
    ~Plugin() override;

    std::uint32_t getPluginCode() override { return kPluginCode; }
    std::uint32_t getManufacturerCode() override { return kManufacturerCode; }
    std::uint32_t getVersion() override { return kVersion; }
    const char* getProductText() override { return kProductText; }
    const char* getManufacturerText() override { return kManufacturerText; }
    const char* getVersionText() override { return kVersionText; }
    bool queryProperty(const char* key, void* data, int size) override;
    bool isInstrument() override { return false; }
    int getNumMidiOutputs() override { return 0; }
    int getNumSideChainInputs() override { return 0; }

    void init() override;
    bool start() override;
    void reset() override;
    // Audio thread; never throws, allocates or waits.
    void process(float** inputs, float** outputs, int numSamples) noexcept override;
    // Audio thread, without the configuration lock: the input delayed by the latency (see
    // DelayedInput).
    void processUnavailable(float** inputs, float** outputs, int numSamples) noexcept override;
    // A load reaches the audio thread only through the parameters and the engine's hand-overs:
    // in real time the blocks play on while it runs.
    bool loadsStateBesideProcess() const override { return true; }
    // The engine's longest block: a host that gave no block size, or a longer one, is cut to it.
    int getLargestPiece() const override;

    bool isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask,
                                    std::uint32_t outputCount) override;
    void setupChannelConfig3D(std::uint64_t inMask, std::uint64_t outMask,
                              std::uint32_t outputCount) override;
    // The current output mask, for the editor.
    std::uint64_t getChannelConfig();

    // Refuses a "custom" / "positionIndex" that is no number before anything is applied.
    bool loadState(const nlohmann::json& data) override;
    nlohmann::json saveCustom() override;
    bool loadCustom(const nlohmann::json& custom) override;

    // Binds the plug-in's script objects into the editor's engine (PluginScriptApi); throws what a
    // binding step throws, which the answer to "registerSquirrel" logs.
    virtual void registerSquirrelApi(SQVM* vm);

    // Pictures for the editors: decoded off the main thread, then handed to "setLoadedBitmap" of the
    // engine that asked, while its editor is open. Several editors of one instance each get their
    // own; a request made before its editor rebuilt its engine is dropped with the old engine. Without
    // a requester the request is the last registered engine's. Main thread.
    void loadBitmapAsync(int id, const std::string& fileName, float scale, SQVM* requester);
    void loadBitmapAsync(int id, const std::string& fileName, float scale) {
        loadBitmapAsync(id, fileName, scale, scriptVm);
    }
    BitMapLoader& getBitmapLoader() { return bitmapLoader; }

    // The data model and the view models.
    std::int32_t resolvePositionIndex();
    void applyPositionList(std::int32_t positionIndex);
    const ValueTree& getDataModel() const { return dataModel; }

    // A/B comparison, for the editor (main thread, no lock). makeABSnapshot throws when the bound
    // position list has no integer current index; the switch and copy never throw.
    nlohmann::json makeABSnapshot();
    bool applyABSnapshot(const nlohmann::json& snapshot);
    void switchABState();
    void copyABState();
    const nlohmann::json& getABSnapshot() const { return abSnapshot; }
    // The first snapshot: the state once init is complete ("bypass" registered, the channels and
    // the data model set up). The factory takes it right after init.
    void takeABBaseline();

    // What the editor's script objects and the tests read.
    std::vector<std::unique_ptr<Channel>>& getInputChannels() { return inputChannels; }
    std::vector<std::unique_ptr<Channel>>& getOutputChannels() { return outputChannels; }
    bool isGuiOpen() const { return guiOpen.load(std::memory_order_relaxed); }
    SQVM* getScriptVm() const { return scriptVm; }
    view_model::ImpulseViewModel& getImpulseViewModel() { return *impulseViewModel; }
    audioviewmodel::ImpulseAudioViewModel& getImpulseAudioViewModel() { return *impulseAudioViewModel; }
    view_model::InterPluginViewModel* getInterPluginViewModel() { return interPluginViewModel.get(); }
    EQParameterWrapper& getEqParameterWrapper() { return eqParameterWrapper; }
    audioprocessor::ImpulseAudioProcessor& getImpulseAudioProcessor() { return *impulseAudioProcessor; }
    const SilenceGate& getSilenceGate() const { return *silenceGate; }
    const ChainParameterFollower& getChainParameterFollower() const { return *chainParameterFollower; }
    common::utils::Settings& getSettings() { return *settings; }
    std::optional<std::int32_t> getLayoutClass() const { return layoutClass; }
    std::optional<std::int32_t> getPendingPositionIndex() const { return pendingPositionIndex; }

    // 0 for up to two output speakers, 1 for three to six, 2 for more.
    static std::int32_t outputLayoutClass(std::uint64_t outMask) noexcept;

  private:
    // Drops the link to the other instances while the object is still whole: a broadcast must
    // never reach a plug-in that is half torn down.
    class TeardownObserver : public Toolkit::PluginObserver {
      public:
        explicit TeardownObserver(Plugin& owner) : owner(owner) {}
        bool notify(int what, void* data) override;

      private:
        Plugin& owner;
    };

    // An editor engine from "registerSquirrel" or "guiCreate" until "guiDestroy" names it (a null
    // engine stands for an editor without one). The serial tells a later engine at the same address
    // from one that closed.
    struct EditorEngine {
        SQVM* engine;
        std::uint64_t serial;
        bool open;
    };
    EditorEngine* findEditorEngine(SQVM* engine);
    EditorEngine& editorEngine(SQVM* engine);
    void closeEditorEngine(SQVM* engine);

    // The answer to a picture request: to the engine that asked while its editor is open (the same
    // engine, never a successor at its address), else dropped.
    void onBitmapLoaded(SQVM* requester, std::uint64_t serial, std::uint64_t id,
                        Toolkit::SharedPtr<Toolkit::Bitmap> bitmap);
    void selectLayoutDataModel(std::uint64_t outMask);
    // With no current position the engine gets a description without channels: the dry signal
    // plays and the wet path is silent.
    void describeEmptyPosition();
    // Whether the data model's current position is one to listen to.
    bool hasListeningPosition() const;
    bool isPresetCreation();
    // The band parameters written into the current position where they are bound to it; the
    // position list (invalid without one).
    ValueTree storeBandsInCurrentPosition();
    // After parameters arrived without gestures (a state load, an A/B switch): the band
    // parameters go into the current position, and the engine gets the resulting description with
    // the width and reverb time parameters taken up.
    void storeBandsAndDescribe();
    // The follower's worker, after a host changed band parameters without a gesture: offline the
    // engine gets them at once (the block waits for it); the main thread then writes them into the
    // current position as a gesture's end would, which real time hears.
    void takeUpHostBands();
    // Main thread: that write, and the description of what the tree then holds.
    void storeHostBands();
    // Audio thread: a word that changes whenever a band parameter does.
    std::uint64_t bandFingerprint() noexcept;
    // The bands of every position that differ from the init preset's, keyed by index (the current
    // position's only when withCurrent), and their return from a chunk (members that name no
    // position or band are skipped).
    nlohmann::json editedPositionBands(bool withCurrent) const;
    void applyPositionBands(const nlohmann::json& bands);
    // Every position's bands back to the init preset's.
    void resetPositionBands();
    // The init preset's position list for the current layout class; invalid without one.
    ValueTree presetPositionList() const;
    // After a load: the data models of the other layout classes, which the state says nothing
    // of, are dropped; one made afresh later takes what the instance holds then.
    void keepLoadForOtherLayouts(bool dataModelLoaded);
    // A block of at most pieceLimit samples.
    void processBlock(float** inputs, float** outputs, int numSamples) noexcept;
    float outputTargetGain(const Channel& channel, bool anySolo) const noexcept;
    bool anyOutputSolo() const noexcept;
    void updateOutputMeters(float** outputs, int numSamples) noexcept;
    std::int32_t currentPositionIndexOr(std::int32_t fallback) const;

    std::optional<std::int32_t> pendingPositionIndex;
    // What a layout class's data model made afresh takes from the one in use, as it takes the
    // pending position index: nothing before any load, the whole data model after a load that
    // carried one, else every position's bands.
    enum class LayoutCarry : std::uint8_t { Nothing, Bands, DataModel };
    LayoutCarry layoutCarry = LayoutCarry::Nothing;
    std::optional<std::int32_t> layoutClass;
    PluginParameters::ValueBlock values;
    nlohmann::json abSnapshot;
    std::vector<std::unique_ptr<Channel>> inputChannels;
    std::vector<std::unique_ptr<Channel>> outputChannels;
    // Whether any editor is open, for the meters on the audio thread.
    std::atomic<bool> guiOpen{false};
    std::vector<EditorEngine> editorEngines;
    std::uint64_t editorEngineSerial = 0;
    std::shared_ptr<QLib> lib;
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<utils::DispatchMain> dispatcher;
    SQVM* scriptVm = nullptr;
    ValueTree dataModel;
    std::shared_ptr<const data::QPackData> dataPack;
    EQParameterWrapper eqParameterWrapper;
    // Asked by a save too, which changes nothing.
    mutable SameBandsMemo presetBands;
    std::unique_ptr<audioprocessor::ImpulseAudioProcessor> impulseAudioProcessor;
    std::unique_ptr<SilenceGate> silenceGate;
    std::unique_ptr<audioviewmodel::ImpulseAudioViewModel> impulseAudioViewModel;
    // Guards the main-thread jobs of the follower's worker: they die with the plug-in, after it.
    std::shared_ptr<char> lifetime = std::make_shared<char>(0);
    // Ends before the view model its worker calls.
    std::unique_ptr<ChainParameterFollower> chainParameterFollower;
    std::unique_ptr<view_model::ImpulseViewModel> impulseViewModel;
    std::unique_ptr<view_model::InterPluginViewModel> interPluginViewModel;
    std::unique_ptr<common::utils::Settings> settings;
    std::unique_ptr<RealtimeSettingsCache> settingsCache;
    std::optional<int> presetCreationSettingId;
    std::map<std::int32_t, ValueTree> layoutDataModels;
    TeardownObserver teardownObserver{*this};
    std::array<float*, kMaxEngineInputs> engineInputs{};
    // The host's inputs as the plug-in plays them, and room for copies without their NaNs,
    // infinities and oversized samples, made by start for pieces of pieceLimit samples.
    std::array<float*, kMaxEngineInputs> playableInputs{};
    std::array<std::vector<float>, kMaxEngineInputs> playableCopies;
    int pieceLimit = 0; // getPieceLength at start, 0 until then
    // Before the bypass, which plays from it.
    DelayedInput delayedInput{kOutputLimit};
    DelayedBypass bypass{delayedInput};
    // Last, so that it goes first: its waiting answers refer to this object.
    BitMapLoader bitmapLoader{dispatcher};
};

} // namespace halvo::tarrow
