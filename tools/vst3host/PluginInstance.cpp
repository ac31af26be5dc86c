#include "tools/vst3host/PluginInstance.h"

#include "platform/vst3/SpeakerArrangement.h"
#include "tools/vst3host/ComponentHandler.h"
#include "tools/vst3host/HostApplication.h"
#include "tools/vst3host/HostFailure.h"
#include "tools/vst3host/MemoryStream.h"
#include "tools/vst3host/Utf16Text.h"

#include <bit>
#include <cstring>
#include <utility>

namespace halvo::vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

std::string code(tresult result) {
    switch (result) {
    case kNoInterface:
        return "kNoInterface";
    case kResultOk:
        return "kResultOk";
    case kResultFalse:
        return "kResultFalse";
    case kInvalidArgument:
        return "kInvalidArgument";
    case kNotImplemented:
        return "kNotImplemented";
    case kInternalError:
        return "kInternalError";
    case kNotInitialized:
        return "kNotInitialized";
    case kOutOfMemory:
        return "kOutOfMemory";
    default:
        return std::to_string(result);
    }
}

void expectOk(tresult result, const std::string& call) {
    if (result != kResultOk)
        throw HostFailure(call + " answered " + code(result));
}

template <typename I> void releaseInto(I*& face) {
    if (face != nullptr)
        std::exchange(face, nullptr)->release();
}

} // namespace

PluginInstance::PluginInstance(IPluginFactory& factory, const TUID classId, HostApplication& hostApplication,
                               ComponentHandler& componentHandler)
    : host(hostApplication), handler(componentHandler) {
    void* object = nullptr;
    expectOk(factory.createInstance(classId, IComponent::iid.data(), &object), "createInstance(IComponent)");
    if (object == nullptr)
        throw HostFailure("createInstance gave no component");
    component = static_cast<IComponent*>(object);

    expectOk(component->initialize(&host), "IComponent::initialize");
    initialized = true;
    if (host.referenceCount() < 2)
        throw HostFailure("initialize did not keep the host context");

    // A single-component effect names no separate controller; its controller is the component.
    TUID controllerId{};
    if (component->getControllerClassId(controllerId) == kResultOk)
        throw HostFailure(
            "the component names a separate controller class; this host drives single-component effects");
    editController = query<IEditController>("IEditController", true);
    audioProcessor = query<IAudioProcessor>("IAudioProcessor", true);
    midiMap = query<IMidiMapping>("IMidiMapping", false);
    units = query<IUnitInfo>("IUnitInfo", false);
    expectOk(editController->setComponentHandler(&handler), "setComponentHandler");

    inputs = readBuses(kAudio, kInput);
    outputs = readBuses(kAudio, kOutput);
    eventInputs = component->getBusCount(kEvent, kInput);
    eventOutputs = component->getBusCount(kEvent, kOutput);
    for (int32 i = 0; i < eventInputs; ++i) {
        BusInfo info{};
        expectOk(component->getBusInfo(kEvent, kInput, i, info), "getBusInfo(event input)");
    }
    if (outputs.empty())
        throw HostFailure("the effect has no audio output bus");
}

PluginInstance::~PluginInstance() {
    // Reached without shutDown only after a failure: end the effect without further checks.
    if (active && component != nullptr)
        component->setActive(false);
    if (initialized && component != nullptr)
        component->terminate();
    releaseInto(units);
    releaseInto(midiMap);
    releaseInto(audioProcessor);
    releaseInto(editController);
    releaseInto(component);
}

template <typename I> I* PluginInstance::query(const char* what, bool required) {
    void* face = nullptr;
    if (component->queryInterface(I::iid.data(), &face) != kResultOk || face == nullptr) {
        if (required)
            throw HostFailure(std::string("the component does not answer ") + what);
        return nullptr;
    }
    return static_cast<I*>(face);
}

std::vector<PluginInstance::Bus> PluginInstance::readBuses(int32 type, int32 direction) {
    std::vector<Bus> buses;
    const int32 count = component->getBusCount(type, direction);
    for (int32 i = 0; i < count; ++i) {
        Bus bus{};
        expectOk(component->getBusInfo(type, direction, i, bus.info), "getBusInfo");
        bus.name = Utf16Text::toUtf8(bus.info.name, 128);
        expectOk(audioProcessor->getBusArrangement(direction, i, bus.arrangement), "getBusArrangement");
        if (std::popcount(bus.arrangement) != bus.info.channelCount)
            throw HostFailure("bus \"" + bus.name + "\" has " + std::to_string(bus.info.channelCount) +
                              " channels but an arrangement of " +
                              std::to_string(std::popcount(bus.arrangement)));
        buses.push_back(bus);
    }
    return buses;
}

void PluginInstance::arrangeStereo() {
    std::vector<SpeakerArrangement> in;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        in.push_back(i == 0 ? Speakers::kStereo : inputs[i].arrangement);
    std::vector<SpeakerArrangement> out(outputs.size(), Speakers::kStereo);
    expectOk(audioProcessor->setBusArrangements(in.empty() ? nullptr : in.data(),
                                                static_cast<int32>(in.size()), out.data(),
                                                static_cast<int32>(out.size())),
             "setBusArrangements(stereo)");
    inputs = readBuses(kAudio, kInput);
    outputs = readBuses(kAudio, kOutput);
    if (!inputs.empty() && inputs[0].arrangement != Speakers::kStereo)
        throw HostFailure("the main input is not stereo after setBusArrangements(stereo)");
    for (const auto& bus : outputs)
        if (bus.arrangement != Speakers::kStereo)
            throw HostFailure("output bus \"" + bus.name +
                              "\" is not stereo after setBusArrangements(stereo)");
    for (std::size_t i = 0; i < inputs.size(); ++i)
        expectOk(component->activateBus(kAudio, kInput, static_cast<int32>(i), true),
                 "activateBus(audio input)");
    for (std::size_t i = 0; i < outputs.size(); ++i)
        expectOk(component->activateBus(kAudio, kOutput, static_cast<int32>(i), true),
                 "activateBus(audio output)");
    for (int32 i = 0; i < eventInputs; ++i)
        expectOk(component->activateBus(kEvent, kInput, i, true), "activateBus(event input)");
}

void PluginInstance::setupProcessing(int maxSamplesPerBlock, double sampleRate, int32 processMode) {
    expectOk(audioProcessor->canProcessSampleSize(kSample32), "canProcessSampleSize(32-bit)");
    ProcessSetup setup{processMode, kSample32, maxSamplesPerBlock, sampleRate};
    expectOk(audioProcessor->setupProcessing(setup), "setupProcessing");
}

void PluginInstance::activate(bool state) {
    if (state) {
        expectOk(component->setActive(true), "setActive(true)");
        active = true;
        // Hosts call it; the effect may leave it unimplemented.
        const tresult processing = audioProcessor->setProcessing(true);
        if (processing != kResultOk && processing != kNotImplemented)
            throw HostFailure("setProcessing(true) answered " + code(processing));
    } else {
        const tresult processing = audioProcessor->setProcessing(false);
        if (processing != kResultOk && processing != kNotImplemented)
            throw HostFailure("setProcessing(false) answered " + code(processing));
        expectOk(component->setActive(false), "setActive(false)");
        active = false;
    }
}

void PluginInstance::readParameters() {
    parameterList.clear();
    const int32 count = editController->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        Parameter parameter{};
        expectOk(editController->getParameterInfo(i, parameter.info),
                 "getParameterInfo(" + std::to_string(i) + ")");
        parameter.title = Utf16Text::toUtf8(parameter.info.title, 128);
        parameter.units = Utf16Text::toUtf8(parameter.info.units, 128);
        for (const auto& earlier : parameterList)
            if (earlier.info.id == parameter.info.id)
                throw HostFailure("two parameters share id " + std::to_string(parameter.info.id));
        parameterList.push_back(parameter);
    }
}

bool PluginInstance::isHostEditable(const ParameterInfo& info) {
    constexpr int32 kNotEditable = ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden |
                                   ParameterInfo::kIsProgramChange | ParameterInfo::kIsBypass;
    return (info.flags & kNotEditable) == 0;
}

std::vector<int> PluginInstance::inputChannelCounts() const {
    std::vector<int> counts;
    for (const auto& bus : inputs)
        counts.push_back(bus.info.channelCount);
    return counts;
}

std::vector<int> PluginInstance::outputChannelCounts() const {
    std::vector<int> counts;
    for (const auto& bus : outputs)
        counts.push_back(bus.info.channelCount);
    return counts;
}

std::vector<std::uint8_t> PluginInstance::saveState() {
    MemoryStream stream;
    expectOk(component->getState(&stream), "getState");
    if (stream.referenceCount() != 1)
        throw HostFailure("getState kept a reference to the host's stream");
    return stream.contents();
}

void PluginInstance::loadState(const std::vector<std::uint8_t>& state) {
    MemoryStream stream(state);
    expectOk(component->setState(&stream), "setState");
    if (stream.referenceCount() != 1)
        throw HostFailure("setState kept a reference to the host's stream");
}

void PluginInstance::shutDown() {
    if (active)
        activate(false);
    initialized = false;
    expectOk(component->terminate(), "terminate");
    releaseInto(units);
    releaseInto(midiMap);
    releaseInto(audioProcessor);
    releaseInto(editController);
    const uint32 left = std::exchange(component, nullptr)->release();
    if (left != 0)
        throw HostFailure("the effect keeps " + std::to_string(left) +
                          " references after the host released all of its");
}

} // namespace halvo::vst3host
