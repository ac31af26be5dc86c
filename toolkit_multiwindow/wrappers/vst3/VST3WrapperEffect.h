#pragma once
// The VST 3 effect: component, processor and controller of one plug-in object, which it creates in
// initialize and destroys in terminate (or, when a host skips terminate, when the last reference
// goes). It publishes the plug-in's buses and parameters, converts blocks, automation and events,
// carries the state chunk, answers the extension interfaces and registers itself as the plug-in's
// observer.
//
// Threads: lifecycle, buses, state and controller queries on the host's main thread; process on
// the audio thread (no lock, no allocation with a host that keeps to its set-up); notify on
// whichever thread the plug-in notified from. No exception leaves an interface call.

#include "platform/ModuleLifetime.h"
#include "platform/vst3/ExtensionInterfaces.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "toolkit_multiwindow/wrappers/vst3/SingleComponentEffect.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class AudioPluginBase;

namespace halvo::utils {
class DispatchMain;
}

namespace halvo::vst3 {

class VST3WrapperView;

class VST3WrapperEffect : public SingleComponentEffect,
                          public Steinberg::Vst::IMidiMapping,
                          public Steinberg::Vst::INoteExpressionController,
                          public Steinberg::Vst::IKeyswitchController,
                          public Steinberg::Vst::IPrefetchableSupport,
                          public Steinberg::Vst::ChannelContext::IInfoListener,
                          public Toolkit::PluginObserver,
                          public Presonus::ISoundVariationController,
                          public Presonus::IInstrumentController,
                          public Steinberg::Vst::IParameterFunctionName,
                          public nks::INKS1Plugin {
  public:
    // Hidden parameters per MIDI input bus: 16 channels of 130 controllers, then 16 program lists.
    static constexpr int32 kControllersPerChannel = 130;
    static constexpr int32 kControllersPerBus = 16 * kControllersPerChannel;
    static constexpr int32 kProgramsPerList = 128;
    static constexpr int kMaxChannels = 1024; // channel pointers per direction and block
    static constexpr int kHostNameBytes = 128;
    static constexpr int kTextBytes = 256;

    // Identity of the one class of the factory; hosts store the class id in their projects.
    static const Steinberg::Uid kClassId;

    // A new effect (one reference) as its IAudioProcessor.
    static Steinberg::FUnknown* createInstance(void* context);

    VST3WrapperEffect();

    // FUnknown, for every interface of the object.
    tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return SingleComponentEffect::addRef(); }
    Steinberg::uint32 release() override { return SingleComponentEffect::release(); }

    tresult initialize(Steinberg::FUnknown* context) override;
    tresult terminate() override;
    tresult setActive(Steinberg::TBool state) override;
    tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    tresult setProcessing(Steinberg::TBool state) override;
    Steinberg::uint32 getProcessContextRequirements() override;
    Steinberg::uint32 getLatencySamples() override;
    Steinberg::uint32 getTailSamples() override;
    tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, int32 numIns,
                               Steinberg::Vst::SpeakerArrangement* outputs, int32 numOuts) override;
    tresult process(Steinberg::Vst::ProcessData& data) override;
    tresult setComponentStream(Steinberg::IBStream* state) override;
    tresult getComponentStream(Steinberg::IBStream* state) override;

    // Controller.
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                  Steinberg::Vst::String128 string) override;
    tresult getParamValueByString(ParamID id, Steinberg::TChar* string, ParamValue& valueNormalized) override;
    tresult getUnitByBus(int32 type, int32 dir, int32 busIndex, int32 channel,
                         Steinberg::Vst::UnitID& unitId) override;
    Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

    // IMidiMapping.
    tresult getMidiControllerAssignment(int32 busIndex, Steinberg::int16 channel,
                                        Steinberg::Vst::CtrlNumber midiControllerNumber,
                                        ParamID& id) override;

    // INoteExpressionController (bus and channel are not looked at).
    int32 getNoteExpressionCount(int32 busIndex, Steinberg::int16 channel) override;
    tresult getNoteExpressionInfo(int32 busIndex, Steinberg::int16 channel, int32 noteExpressionIndex,
                                  Steinberg::Vst::NoteExpressionTypeInfo& info) override;
    tresult getNoteExpressionStringByValue(int32 busIndex, Steinberg::int16 channel,
                                           Steinberg::Vst::NoteExpressionTypeID id,
                                           Steinberg::Vst::NoteExpressionValue valueNormalized,
                                           Steinberg::Vst::String128 string) override;
    tresult getNoteExpressionValueByString(int32 busIndex, Steinberg::int16 channel,
                                           Steinberg::Vst::NoteExpressionTypeID id,
                                           const Steinberg::TChar* string,
                                           Steinberg::Vst::NoteExpressionValue& valueNormalized) override;

    // IKeyswitchController.
    int32 getKeyswitchCount(int32 busIndex, Steinberg::int16 channel) override;
    tresult getKeyswitchInfo(int32 busIndex, Steinberg::int16 channel, int32 keySwitchIndex,
                             Steinberg::Vst::KeyswitchInfo& info) override;

    // IPrefetchableSupport, IInfoListener, IParameterFunctionName.
    tresult getPrefetchableSupport(Steinberg::Vst::PrefetchableSupport& prefetchable) override;
    tresult setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;
    tresult getParameterIDFromFunctionName(Steinberg::Vst::UnitID unitId, Steinberg::FIDString functionName,
                                           ParamID& paramId) override;

    // Presonus::ISoundVariationController.
    Steinberg::TBool isSoundVariationEventSupported() override;
    Steinberg::int64 getSoundVariationInfo() override;
    Steinberg::TBool isDisableKeySwitchesSupported() override;
    tresult disableKeySwitches(Steinberg::TBool state) override;
    Steinberg::TBool areKeySwitchesDisabled() override;

    // Presonus::IInstrumentController.
    Steinberg::TBool queryInstrumentCapability(int32 selector) override;
    tresult setInstrumentObserver(void* observer) override;
    tresult getKeyAssignment(void* assignment, Steinberg::uint32 pitch, Steinberg::int16 channel) override;
    Steinberg::TBool isDrumInstrument(Steinberg::uint32 pitch, Steinberg::int16 channel) override;
    tresult getMiddleC(int32& middleC) override;
    tresult setMiddleC(int32 middleC) override;

    // nks::INKS1Plugin.
    int32 queryNksInfo(int32 code, Steinberg::int64 argument, void* out) override;

    // Toolkit::PluginObserver: codes 1 to 13.
    bool notify(int what, void* data) override;
    using SingleComponentEffect::notify;

    // The two main-thread jobs of notify.
    void notifyParameterTitlesChanged();
    void notifyNoteExpressionsChanged();

    // For tests and the bundle: the plug-in while initialised, else null.
    AudioPluginBase* plugin() const { return pluginInstance; }
    const std::string& getHostName() const { return hostName; }
    int32 getProgramChangeParameterBase() const { return programChangeParameterBase; }

    // The editor views alive on this effect (each holds a reference to it); terminate ends their
    // editors before the plug-in goes. Main thread.
    void viewOpened(VST3WrapperView* view);
    void viewClosed(VST3WrapperView* view) noexcept;
    int openViewCount() const noexcept { return static_cast<int>(views.size()); }

  protected:
    ~VST3WrapperEffect() override;

  private:
    void addAudioBuses(std::uint64_t inputMask, std::uint64_t outputMask, std::uint32_t outputBusCount,
                       const Steinberg::Vst::SpeakerArrangement* hostInput,
                       const Steinberg::Vst::SpeakerArrangement* hostOutput);
    void addEventBuses();
    void buildParameters();
    void fillPluginParameterInfo(int32 index, Steinberg::Vst::ParameterInfo& info);
    // False when the plug-in was started and could not start again with the new settings.
    bool reconfigure(int32 blockSize, double sampleRate, int32 processMode);
    void resizeScratchBuffers();
    void destroyPlugin() noexcept;
    void releaseNksHost() noexcept;
    bool isPluginParameter(ParamID id) const { return id < static_cast<ParamID>(pluginParameterCount); }
    bool askPlugin(const char* key, void* data, int size) noexcept;
    bool sendNks(int32 message, int32 size, void* bytes) noexcept;
    bool notifyNks(int what, void* data) noexcept;
    // Every queue: plain parameters at their last point, programs and controllers as events. With
    // plainValues false only the events.
    void applyParameterChanges(Steinberg::Vst::IParameterChanges& changes, bool plainValues = true) noexcept;
    // Offline along the project: the block played in pieces cut at the automation grid, each grid
    // point taking up the host's values as they stand there.
    void processOnAutomationGrid(Steinberg::Vst::ProcessData& data, float** inputs, int inputCount,
                                 float** outputs, int outputCount) noexcept;
    // The values an offline pass held for its next grid point, applied and then forgotten.
    void applyHeldValues() noexcept;
    void applyValuesAt(Steinberg::Vst::IParameterChanges* changes, int32 offset) noexcept;
    void setPlainParameter(ParamID id, ParamValue value) noexcept;
    void sendProgramChange(Steinberg::Vst::IParamValueQueue& queue) noexcept;
    void sendMidiControllerChanges(Steinberg::Vst::IParamValueQueue& queue) noexcept;
    void sendEvents(Steinberg::Vst::IEventList& events) noexcept;
    // The output buses' silence flags, from the samples just written.
    void writeSilenceFlags(Steinberg::Vst::ProcessData& data) noexcept;
    void postToMain(void (VST3WrapperEffect::*job)());

    // First: the module's exit ends nothing while an effect lives.
    platform::ModuleLifetime::Instance moduleInstance;
    AudioPluginBase* pluginInstance = nullptr;
    std::vector<Vst3Parameter> parameterObjects;
    int32 pluginParameterCount = 0;
    int32 programChangeParameterBase = 0;
    std::atomic<std::int32_t> hostEditCounter{0};
    // Raised while the host loads a state: the host reads the loaded values itself, so what the
    // load changes goes back to it neither as edits (which a host takes for the user's, its bypass
    // switch among them) nor as a restart (a host may hold a lock of its own around the load).
    std::atomic<std::int32_t> stateLoadCounter{0};
    Steinberg::Vst::ProcessContext processContext{};
    std::vector<float> silentInputBuffer;
    std::vector<float> discardOutputBuffer;
    // Audio thread, offline along the project: the host's values that no grid point has reached yet
    // (the last points of a block after its last grid point), taken up at the next one.
    std::vector<std::pair<ParamID, ParamValue>> heldValues;
    std::string hostName;
    nks::INKS1Host* nksHost = nullptr;
    std::shared_ptr<halvo::utils::DispatchMain> mainDispatcher;
    int32 midiInputBuses = 0;
    std::vector<VST3WrapperView*> views;
};

} // namespace halvo::vst3
