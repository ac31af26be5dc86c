#pragma once
// One object that is at once the VST 3 component, its audio processor and its edit controller,
// with the default answers of each interface: reference counting, the four bus lists, the
// parameter container, units and program lists, the stored processing set-up and the host's
// component handler. The effect class derives from it and overrides what it handles itself.
//
// The component's and the controller's state slots share their signatures; two small shims give
// each its own overrider, so that the controller's stay unanswered while the component's load.

#include "platform/vst3/IEditController.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3BusList.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3ParameterContainer.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3ProgramList.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3Unit.h"

#include <atomic>
#include <memory>
#include <vector>

namespace halvo::vst3 {

class ComponentStateSlots : public Steinberg::Vst::IComponent {
  public:
    Steinberg::tresult setState(Steinberg::IBStream* state) final { return setComponentStream(state); }
    Steinberg::tresult getState(Steinberg::IBStream* state) final { return getComponentStream(state); }
    virtual Steinberg::tresult setComponentStream(Steinberg::IBStream* state) = 0;
    virtual Steinberg::tresult getComponentStream(Steinberg::IBStream* state) = 0;

  protected:
    ~ComponentStateSlots() = default;
};

class ControllerStateSlots : public Steinberg::Vst::IEditController {
  public:
    Steinberg::tresult setState(Steinberg::IBStream* state) final { return setControllerStream(state); }
    Steinberg::tresult getState(Steinberg::IBStream* state) final { return getControllerStream(state); }
    virtual Steinberg::tresult setControllerStream(Steinberg::IBStream* state) = 0;
    virtual Steinberg::tresult getControllerStream(Steinberg::IBStream* state) = 0;

  protected:
    ~ControllerStateSlots() = default;
};

class SingleComponentEffect : public ComponentStateSlots,
                              public Steinberg::Vst::IAudioProcessor,
                              public Steinberg::Vst::IProcessContextRequirements,
                              public ControllerStateSlots,
                              public Steinberg::Vst::IEditController2,
                              public Steinberg::Vst::IConnectionPoint,
                              public Steinberg::Vst::IUnitInfo {
  public:
    using tresult = Steinberg::tresult;
    using int32 = Steinberg::int32;
    using ParamID = Steinberg::Vst::ParamID;
    using ParamValue = Steinberg::Vst::ParamValue;

    SingleComponentEffect();
    SingleComponentEffect(const SingleComponentEffect&) = delete;
    SingleComponentEffect& operator=(const SingleComponentEffect&) = delete;

    // FUnknown: one count for every interface of the object.
    tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override;
    Steinberg::uint32 release() override;

    // IPluginBase: keeps the host context; a second initialize is refused.
    tresult initialize(Steinberg::FUnknown* context) override;
    tresult terminate() override;

    // IComponent.
    tresult getControllerClassId(Steinberg::TUID classId) override;
    tresult setIoMode(int32 mode) override;
    int32 getBusCount(int32 type, int32 dir) override;
    tresult getBusInfo(int32 type, int32 dir, int32 index, Steinberg::Vst::BusInfo& bus) override;
    tresult getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                           Steinberg::Vst::RoutingInfo& outInfo) override;
    tresult activateBus(int32 type, int32 dir, int32 index, Steinberg::TBool state) override;
    tresult setActive(Steinberg::TBool state) override;
    tresult setComponentStream(Steinberg::IBStream* state) override;
    tresult getComponentStream(Steinberg::IBStream* state) override;

    // IAudioProcessor.
    tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, int32 numIns,
                               Steinberg::Vst::SpeakerArrangement* outputs, int32 numOuts) override;
    tresult getBusArrangement(int32 dir, int32 index, Steinberg::Vst::SpeakerArrangement& arr) override;
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    Steinberg::uint32 getLatencySamples() override;
    // Stores a 32-bit set-up; a 64-bit one is refused and not stored.
    tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    tresult setProcessing(Steinberg::TBool state) override;
    tresult process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 getTailSamples() override;
    Steinberg::uint32 getProcessContextRequirements() override;

    // IEditController.
    tresult setComponentState(Steinberg::IBStream* state) override;
    tresult setControllerStream(Steinberg::IBStream* state) override;
    tresult getControllerStream(Steinberg::IBStream* state) override;
    int32 getParameterCount() override;
    tresult getParameterInfo(int32 paramIndex, Steinberg::Vst::ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                  Steinberg::Vst::String128 string) override;
    tresult getParamValueByString(ParamID id, Steinberg::TChar* string, ParamValue& valueNormalized) override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

    // IEditController2.
    tresult setKnobMode(int32 mode) override;
    tresult openHelp(Steinberg::TBool onlyCheck) override;
    tresult openAboutBox(Steinberg::TBool onlyCheck) override;

    // IConnectionPoint: nothing to connect, everything lives in this object.
    tresult connect(Steinberg::Vst::IConnectionPoint* other) override;
    tresult disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    tresult notify(Steinberg::Vst::IMessage* message) override;

    // IUnitInfo.
    int32 getUnitCount() override;
    tresult getUnitInfo(int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
    int32 getProgramListCount() override;
    tresult getProgramListInfo(int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override;
    tresult getProgramName(Steinberg::Vst::ProgramListID listId, int32 programIndex,
                           Steinberg::Vst::String128 name) override;
    tresult getProgramInfo(Steinberg::Vst::ProgramListID listId, int32 programIndex, const char* attributeId,
                           Steinberg::Vst::String128 attributeValue) override;
    tresult hasProgramPitchNames(Steinberg::Vst::ProgramListID listId, int32 programIndex) override;
    tresult getProgramPitchName(Steinberg::Vst::ProgramListID listId, int32 programIndex,
                                Steinberg::int16 midiPitch, Steinberg::Vst::String128 name) override;
    Steinberg::Vst::UnitID getSelectedUnit() override;
    tresult selectUnit(Steinberg::Vst::UnitID unitId) override;
    tresult getUnitByBus(int32 type, int32 dir, int32 busIndex, int32 channel,
                         Steinberg::Vst::UnitID& unitId) override;
    tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, Steinberg::IBStream* data) override;

    // Edit gestures to the host's component handler; kResultFalse without one. Any thread.
    tresult beginEdit(ParamID id);
    tresult performEdit(ParamID id, ParamValue valueNormalized);
    tresult endEdit(ParamID id);
    tresult restartComponent(int32 flags);

    // The object's own unknown, for holders that count references.
    Steinberg::FUnknown* unknown() { return static_cast<ComponentStateSlots*>(this); }

  protected:
    // queryInterface's answer for one of our faces: counted, handed out.
    template <typename I> static Steinberg::tresult answer(I* face, void** obj) {
        face->addRef();
        *obj = face;
        return Steinberg::kResultOk;
    }

    virtual ~SingleComponentEffect();

    Steinberg::FUnknown* getHostContext() const { return hostContext; }
    Vst3BusList* busList(int32 type, int32 dir);
    void removeAudioBuses();
    void removeUnitsAndLists();

    Vst3BusList audioInputs{Steinberg::Vst::kAudio, Steinberg::Vst::kInput};
    Vst3BusList audioOutputs{Steinberg::Vst::kAudio, Steinberg::Vst::kOutput};
    Vst3BusList eventInputs{Steinberg::Vst::kEvent, Steinberg::Vst::kInput};
    Vst3BusList eventOutputs{Steinberg::Vst::kEvent, Steinberg::Vst::kOutput};
    Steinberg::Vst::ProcessSetup processSetup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 1024,
                                              44100.0};
    Vst3ParameterContainer parameters;
    std::vector<Vst3Unit> units;
    std::vector<std::unique_ptr<Vst3ProgramList>> programLists;
    Steinberg::Vst::UnitID selectedUnit = Steinberg::Vst::kRootUnitId;

  private:
    const Vst3ProgramList* findProgramList(Steinberg::Vst::ProgramListID id) const;

    std::atomic<Steinberg::uint32> referenceCount{1};
    Steinberg::FUnknown* hostContext = nullptr;
    bool initialized = false;
    // Read by edits from any thread; swapped on the main thread.
    std::atomic<Steinberg::Vst::IComponentHandler*> componentHandler{nullptr};
};

} // namespace halvo::vst3
