#include "toolkit_multiwindow/wrappers/vst3/SingleComponentEffect.h"

#include "platform/vst3/IPlugView.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3Text.h"

#include <algorithm>

namespace halvo::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

SingleComponentEffect::SingleComponentEffect() = default;

SingleComponentEffect::~SingleComponentEffect() {
    if (auto* handler = componentHandler.exchange(nullptr))
        handler->release();
    if (hostContext != nullptr)
        hostContext->release();
}

tresult SingleComponentEffect::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    const Uid& id = *reinterpret_cast<const Uid*>(iid);
    if (id == FUnknown::iid || id == IPluginBase::iid || id == IComponent::iid)
        return answer(static_cast<ComponentStateSlots*>(this), obj);
    if (id == IAudioProcessor::iid)
        return answer(static_cast<IAudioProcessor*>(this), obj);
    if (id == IProcessContextRequirements::iid)
        return answer(static_cast<IProcessContextRequirements*>(this), obj);
    if (id == IEditController::iid)
        return answer(static_cast<ControllerStateSlots*>(this), obj);
    if (id == IEditController2::iid)
        return answer(static_cast<IEditController2*>(this), obj);
    if (id == IConnectionPoint::iid)
        return answer(static_cast<IConnectionPoint*>(this), obj);
    if (id == IUnitInfo::iid)
        return answer(static_cast<IUnitInfo*>(this), obj);
    *obj = nullptr;
    return kNoInterface;
}

uint32 SingleComponentEffect::addRef() {
    return referenceCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 SingleComponentEffect::release() {
    const uint32 left = referenceCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

tresult SingleComponentEffect::initialize(FUnknown* context) {
    if (initialized)
        return kResultFalse;
    initialized = true;
    hostContext = context;
    if (hostContext != nullptr)
        hostContext->addRef();
    return kResultOk;
}

tresult SingleComponentEffect::terminate() {
    audioInputs.clear();
    audioOutputs.clear();
    eventInputs.clear();
    eventOutputs.clear();
    if (auto* handler = componentHandler.exchange(nullptr))
        handler->release();
    if (hostContext != nullptr) {
        hostContext->release();
        hostContext = nullptr;
    }
    initialized = false;
    return kResultOk;
}

tresult SingleComponentEffect::getControllerClassId(TUID) {
    return kNotImplemented;
}
tresult SingleComponentEffect::setIoMode(int32) {
    return kNotImplemented;
}

Vst3BusList* SingleComponentEffect::busList(int32 type, int32 dir) {
    if (type == kAudio)
        return dir == kInput ? &audioInputs : dir == kOutput ? &audioOutputs : nullptr;
    if (type == kEvent)
        return dir == kInput ? &eventInputs : dir == kOutput ? &eventOutputs : nullptr;
    return nullptr;
}

void SingleComponentEffect::removeAudioBuses() {
    audioInputs.clear();
    audioOutputs.clear();
}

int32 SingleComponentEffect::getBusCount(int32 type, int32 dir) {
    const auto* list = busList(type, dir);
    return list ? list->count() : 0;
}

tresult SingleComponentEffect::getBusInfo(int32 type, int32 dir, int32 index, BusInfo& bus) {
    const auto* list = busList(type, dir);
    return list ? list->fillInfo(index, bus) : kInvalidArgument;
}

tresult SingleComponentEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
    return kNotImplemented;
}

tresult SingleComponentEffect::activateBus(int32 type, int32 dir, int32 index, TBool state) {
    auto* list = busList(type, dir);
    auto* bus = list ? list->at(index) : nullptr;
    if (bus == nullptr)
        return kInvalidArgument;
    bus->active = state != 0;
    return kResultOk;
}

tresult SingleComponentEffect::setActive(TBool) {
    return kResultOk;
}
tresult SingleComponentEffect::setComponentStream(IBStream*) {
    return kNotImplemented;
}
tresult SingleComponentEffect::getComponentStream(IBStream*) {
    return kNotImplemented;
}

tresult SingleComponentEffect::setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) {
    return kResultFalse;
}

tresult SingleComponentEffect::getBusArrangement(int32 dir, int32 index, SpeakerArrangement& arr) {
    const auto* list = busList(kAudio, dir);
    const auto* bus = list ? list->at(index) : nullptr;
    if (bus == nullptr)
        return kInvalidArgument;
    arr = bus->arrangement;
    return kResultOk;
}

tresult SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 SingleComponentEffect::getLatencySamples() {
    return 0;
}

tresult SingleComponentEffect::setupProcessing(ProcessSetup& setup) {
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult SingleComponentEffect::setProcessing(TBool) {
    return kNotImplemented;
}
tresult SingleComponentEffect::process(ProcessData&) {
    return kNotImplemented;
}
uint32 SingleComponentEffect::getTailSamples() {
    return 0;
}
uint32 SingleComponentEffect::getProcessContextRequirements() {
    return 0;
}

tresult SingleComponentEffect::setComponentState(IBStream*) {
    return kNotImplemented;
}
tresult SingleComponentEffect::setControllerStream(IBStream*) {
    return kNotImplemented;
}
tresult SingleComponentEffect::getControllerStream(IBStream*) {
    return kNotImplemented;
}

int32 SingleComponentEffect::getParameterCount() {
    return parameters.count();
}

tresult SingleComponentEffect::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    const auto* parameter = parameters.byIndex(paramIndex);
    if (parameter == nullptr)
        return kResultFalse;
    info = parameter->getInfo();
    return kResultOk;
}

tresult SingleComponentEffect::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                     String128 string) {
    const auto* parameter = parameters.byId(id);
    if (parameter == nullptr || string == nullptr)
        return kResultFalse;
    parameter->toString(valueNormalized, string);
    return kResultOk;
}

tresult SingleComponentEffect::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    const auto* parameter = parameters.byId(id);
    if (parameter == nullptr || string == nullptr)
        return kResultFalse;
    return parameter->fromString(string, valueNormalized) ? kResultOk : kResultFalse;
}

ParamValue SingleComponentEffect::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    const auto* parameter = parameters.byId(id);
    return parameter ? parameter->toPlain(valueNormalized) : valueNormalized;
}

ParamValue SingleComponentEffect::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    const auto* parameter = parameters.byId(id);
    return parameter ? parameter->toNormalized(plainValue) : plainValue;
}

ParamValue SingleComponentEffect::getParamNormalized(ParamID id) {
    const auto* parameter = parameters.byId(id);
    return parameter ? parameter->getNormalized() : 0.0;
}

tresult SingleComponentEffect::setParamNormalized(ParamID id, ParamValue value) {
    auto* parameter = parameters.byId(id);
    if (parameter == nullptr)
        return kResultFalse;
    parameter->setNormalized(value);
    return kResultOk;
}

tresult SingleComponentEffect::setComponentHandler(IComponentHandler* handler) {
    if (handler != nullptr)
        handler->addRef();
    if (auto* previous = componentHandler.exchange(handler))
        previous->release();
    return kResultOk;
}

IPlugView* SingleComponentEffect::createView(FIDString) {
    return nullptr;
}

tresult SingleComponentEffect::setKnobMode(int32) {
    return kResultFalse;
}
tresult SingleComponentEffect::openHelp(TBool) {
    return kResultFalse;
}
tresult SingleComponentEffect::openAboutBox(TBool) {
    return kResultFalse;
}

tresult SingleComponentEffect::connect(IConnectionPoint*) {
    return kResultFalse;
}
tresult SingleComponentEffect::disconnect(IConnectionPoint*) {
    return kResultFalse;
}
tresult SingleComponentEffect::notify(IMessage*) {
    return kResultFalse;
}

void SingleComponentEffect::removeUnitsAndLists() {
    units.clear();
    programLists.clear();
}

int32 SingleComponentEffect::getUnitCount() {
    return static_cast<int32>(units.size());
}

tresult SingleComponentEffect::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex < 0 || unitIndex >= getUnitCount())
        return kResultFalse;
    units[static_cast<std::size_t>(unitIndex)].fillInfo(info);
    return kResultOk;
}

int32 SingleComponentEffect::getProgramListCount() {
    return static_cast<int32>(programLists.size());
}

tresult SingleComponentEffect::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    if (listIndex < 0 || listIndex >= getProgramListCount())
        return kResultFalse;
    programLists[static_cast<std::size_t>(listIndex)]->fillInfo(info);
    return kResultOk;
}

const Vst3ProgramList* SingleComponentEffect::findProgramList(ProgramListID id) const {
    const auto found = std::find_if(programLists.begin(), programLists.end(),
                                    [id](const auto& list) { return list->getId() == id; });
    return found == programLists.end() ? nullptr : found->get();
}

tresult SingleComponentEffect::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
    const auto* list = findProgramList(listId);
    if (list == nullptr || programIndex < 0 || programIndex >= list->count() || name == nullptr)
        return kResultFalse;
    Vst3Text::toUtf16(list->getPrograms()[static_cast<std::size_t>(programIndex)], name, 128);
    return kResultOk;
}

tresult SingleComponentEffect::getProgramInfo(ProgramListID, int32, const char*, String128) {
    return kResultFalse;
}
tresult SingleComponentEffect::hasProgramPitchNames(ProgramListID, int32) {
    return kResultFalse;
}
tresult SingleComponentEffect::getProgramPitchName(ProgramListID, int32, int16, String128) {
    return kResultFalse;
}
UnitID SingleComponentEffect::getSelectedUnit() {
    return selectedUnit;
}
tresult SingleComponentEffect::selectUnit(UnitID unitId) {
    selectedUnit = unitId;
    return kResultOk;
}
tresult SingleComponentEffect::getUnitByBus(int32, int32, int32, int32, UnitID&) {
    return kResultFalse;
}
tresult SingleComponentEffect::setUnitProgramData(int32, int32, IBStream*) {
    return kResultFalse;
}

tresult SingleComponentEffect::beginEdit(ParamID id) {
    auto* handler = componentHandler.load(std::memory_order_acquire);
    return handler ? handler->beginEdit(id) : kResultFalse;
}

tresult SingleComponentEffect::performEdit(ParamID id, ParamValue valueNormalized) {
    auto* handler = componentHandler.load(std::memory_order_acquire);
    return handler ? handler->performEdit(id, valueNormalized) : kResultFalse;
}

tresult SingleComponentEffect::endEdit(ParamID id) {
    auto* handler = componentHandler.load(std::memory_order_acquire);
    return handler ? handler->endEdit(id) : kResultFalse;
}

tresult SingleComponentEffect::restartComponent(int32 flags) {
    auto* handler = componentHandler.load(std::memory_order_acquire);
    return handler ? handler->restartComponent(flags) : kResultFalse;
}

} // namespace halvo::vst3
