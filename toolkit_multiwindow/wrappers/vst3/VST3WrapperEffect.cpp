#include "toolkit_multiwindow/wrappers/vst3/VST3WrapperEffect.h"

#include "common/utils/DispatchMain.h"
#include "common/utils/ThreadUtilities.h"
#include "platform/DispatchQueue.h"
#include "platform/vst3/IPlugView.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/BoundedText.h"
#include "toolkit_multiwindow/HostCallGuard.h"
#include "toolkit_multiwindow/HostTimeInfo.h"
#include "toolkit_multiwindow/PluginFactories.h"
#include "toolkit_multiwindow/SpeakerLayout.h"
#include "toolkit_multiwindow/wrappers/vst3/NksColour.h"
#include "toolkit_multiwindow/wrappers/vst3/SpeakerArrangementConversion.h"
#include "toolkit_multiwindow/wrappers/vst3/VST3WrapperView.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3ListParameter.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3MidiConversion.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3StateCarrier.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3Text.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <utility>

namespace halvo::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

const Uid VST3WrapperEffect::kClassId = makeUid(0x6F9C2A51, 0x4D7E4B1A, 0x9E5C3B27, 0x48A1D0F3);

namespace {

constexpr int kFirstObservedCode = 1;
constexpr int kLastObservedCode = 13;
constexpr int kNameBytes = 32; // bus names are formatted into this much
constexpr int kControllerTitleBytes = 272;
constexpr int kNksSizeSuffix = 32;

using Toolkit::guarded;
using Toolkit::kVst3LogPrefix;

// The main dispatch queue runs through the host's run loop while a view is open; without one its
// jobs are run at the effect's main-thread entries.
void drainMainJobs() noexcept {
    guarded(kVst3LogPrefix, "drain", 0, [] {
        if (halvo::utils::isMainThread())
            platform::drainMainQueue();
        return 0;
    });
}

std::u16string toU16(const char* text) {
    char16 wide[kNameBytes + 1] = {};
    Vst3Text::toUtf16(text, wide, kNameBytes + 1);
    return std::u16string(wide);
}

// A counted reference to the effect for a main-thread job, so that a job outliving the host's
// last reference cannot reach a freed effect.
class EffectReference {
  public:
    explicit EffectReference(VST3WrapperEffect* effect) noexcept : effect(effect) { effect->addRef(); }
    EffectReference(EffectReference&& other) noexcept : effect(std::exchange(other.effect, nullptr)) {}
    EffectReference(const EffectReference&) = delete;
    EffectReference& operator=(const EffectReference&) = delete;
    EffectReference& operator=(EffectReference&&) = delete;
    ~EffectReference() {
        if (effect != nullptr)
            effect->release();
    }
    VST3WrapperEffect* get() const noexcept { return effect; }

  private:
    VST3WrapperEffect* effect;
};

} // namespace

FUnknown* VST3WrapperEffect::createInstance(void*) {
    return static_cast<IAudioProcessor*>(new VST3WrapperEffect());
}

VST3WrapperEffect::VST3WrapperEffect() : mainDispatcher(halvo::utils::DispatchMain::getInstance()) {}

VST3WrapperEffect::~VST3WrapperEffect() {
    // A host that never called terminate still gets its plug-in ended.
    destroyPlugin();
    releaseNksHost();
}

tresult VST3WrapperEffect::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    const Uid& id = *reinterpret_cast<const Uid*>(iid);
    if (id == IMidiMapping::iid)
        return answer(static_cast<IMidiMapping*>(this), obj);
    if (id == INoteExpressionController::iid)
        return answer(static_cast<INoteExpressionController*>(this), obj);
    if (id == IKeyswitchController::iid)
        return answer(static_cast<IKeyswitchController*>(this), obj);
    if (id == IPrefetchableSupport::iid)
        return answer(static_cast<IPrefetchableSupport*>(this), obj);
    if (id == ChannelContext::IInfoListener::iid)
        return answer(static_cast<ChannelContext::IInfoListener*>(this), obj);
    if (id == Presonus::ISoundVariationController::iid)
        return answer(static_cast<Presonus::ISoundVariationController*>(this), obj);
    if (id == Presonus::IInstrumentController::iid)
        return answer(static_cast<Presonus::IInstrumentController*>(this), obj);
    if (id == IParameterFunctionName::iid)
        return answer(static_cast<IParameterFunctionName*>(this), obj);
    if (id == nks::INKS1Plugin::iid)
        return answer(static_cast<nks::INKS1Plugin*>(this), obj);
    return SingleComponentEffect::queryInterface(iid, obj);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

tresult VST3WrapperEffect::initialize(FUnknown* context) {
    drainMainJobs();
    const tresult base = SingleComponentEffect::initialize(context);
    if (base != kResultOk)
        return base;
    // An instance that could not be made for want of memory says so.
    const tresult made = Toolkit::guardedAnsweringOutOfMemory<tresult>(
        kVst3LogPrefix, "createPluginInstance", kResultFalse, kOutOfMemory, [&]() -> tresult {
            pluginInstance = createPluginInstance();
            return pluginInstance != nullptr ? kResultOk : kResultFalse;
        });
    if (pluginInstance == nullptr) {
        SingleComponentEffect::terminate();
        return made != kResultOk ? made : kResultFalse;
    }
    const tresult built = Toolkit::guardedAnsweringOutOfMemory<tresult>(kVst3LogPrefix, "initialize", kResultFalse, kOutOfMemory, [&]() -> tresult {
        for (int code = kFirstObservedCode; code <= kLastObservedCode; ++code)
            pluginInstance->addObserver(this, code);
        std::uint64_t inputMask = 0;
        std::uint64_t outputMask = 0;
        std::uint32_t outputBusCount = 0;
        pluginInstance->getChannelConfig3D(&inputMask, &outputMask, &outputBusCount);
        if (context != nullptr) {
            auto* host = queryInterfaceOf<nks::INKS1Host>(context);
            releaseNksHost();
            nksHost = host;
        }
        midiInputBuses = std::max(pluginInstance->getNumMidiInputs(), 0);
        addAudioBuses(inputMask, outputMask, outputBusCount, nullptr, nullptr);
        addEventBuses();
        buildParameters();
        if (auto* application = queryInterfaceOf<IHostApplication>(context)) {
            String128 name = {};
            if (application->getName(name) == kResultOk)
                hostName = Vst3Text::toUtf8(name, 128, kHostNameBytes);
            application->release();
        }
        return kResultOk;
    });
    if (built != kResultOk) {
        terminate();
        return built;
    }
    return kResultOk;
}

tresult VST3WrapperEffect::terminate() {
    drainMainJobs();
    // An editor still open would outlive its plug-in: end it first.
    for (VST3WrapperView* view : std::vector<VST3WrapperView*>(views))
        view->endEditor();
    destroyPlugin();
    releaseNksHost();
    const tresult result = SingleComponentEffect::terminate();
    parameters.removeAll();
    parameterObjects.clear();
    removeUnitsAndLists();
    pluginParameterCount = 0;
    programChangeParameterBase = 0;
    midiInputBuses = 0;
    return result;
}

void VST3WrapperEffect::destroyPlugin() noexcept {
    if (pluginInstance == nullptr)
        return;
    AudioPluginBase* plugin = std::exchange(pluginInstance, nullptr);
    guarded(kVst3LogPrefix, "destroy", 0, [plugin] {
        plugin->destroy();
        return 0;
    });
}

void VST3WrapperEffect::releaseNksHost() noexcept {
    if (nksHost != nullptr)
        std::exchange(nksHost, nullptr)->release();
}

bool VST3WrapperEffect::reconfigure(int32 blockSize, double sampleRate, int32 processMode) {
    AudioPluginBase& plugin = *pluginInstance;
    const bool offline = processMode == kOffline;
    if (plugin.getBlockSize() == blockSize && plugin.getSampleRate() == static_cast<float>(sampleRate) &&
        plugin.isOffline() == offline)
        return true;
    const bool wasStarted = plugin.isStarted();
    if (wasStarted)
        plugin.stop();
    plugin.setBlockSize(blockSize);
    plugin.setSampleRate(static_cast<float>(sampleRate));
    plugin.setOffline(offline);
    return !wasStarted || plugin.start();
}

namespace {

// An activation the plug-in could not prepare for answers an error, and one that ran out of memory
// says so; either way the plug-in stays stopped and passes blocks through.
template <typename Fn> tresult activationResult(const char* operation, Fn&& fn) noexcept {
    return Toolkit::guardedAnsweringOutOfMemory<tresult>(
        kVst3LogPrefix, operation, kResultFalse, kOutOfMemory,
        [&]() -> tresult { return std::forward<Fn>(fn)() ? kResultOk : kResultFalse; });
}

} // namespace

void VST3WrapperEffect::resizeScratchBuffers() {
    const auto size = static_cast<std::size_t>(std::max(pluginInstance->getBlockSize(), 0));
    silentInputBuffer.assign(size, 0.0f);
    discardOutputBuffer.resize(size);
    heldValues.clear();
    heldValues.reserve(static_cast<std::size_t>(std::max(pluginParameterCount, 0)));
}

tresult VST3WrapperEffect::setActive(TBool state) {
    if (pluginInstance == nullptr)
        return kNotInitialized;
    drainMainJobs();
    return activationResult("setActive", [&] {
        if (!state) {
            pluginInstance->stop();
            return true;
        }
        if (!reconfigure(processSetup.maxSamplesPerBlock, processSetup.sampleRate, processSetup.processMode))
            return false;
        if (!pluginInstance->isStarted() && !pluginInstance->start())
            return false;
        resizeScratchBuffers();
        return true;
    });
}

tresult VST3WrapperEffect::setupProcessing(ProcessSetup& setup) {
    if (pluginInstance == nullptr)
        return kNotInitialized;
    // A set-up we cannot process is refused before the plug-in follows any of it.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    drainMainJobs();
    // Stored as the host asked, whatever the plug-in made of it: the next activation tries again.
    const tresult stored = SingleComponentEffect::setupProcessing(setup);
    const tresult followed = activationResult("setupProcessing", [&] {
        const bool restarted = reconfigure(setup.maxSamplesPerBlock, setup.sampleRate, setup.processMode);
        resizeScratchBuffers();
        return restarted;
    });
    return followed != kResultOk ? followed : stored;
}

tresult VST3WrapperEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    return SingleComponentEffect::canProcessSampleSize(symbolicSampleSize);
}

tresult VST3WrapperEffect::setProcessing(TBool) {
    return kNotImplemented;
}

uint32 VST3WrapperEffect::getProcessContextRequirements() {
    return 0;
}

uint32 VST3WrapperEffect::getLatencySamples() {
    if (pluginInstance == nullptr)
        return 0;
    return static_cast<uint32>(std::max(
        guarded(kVst3LogPrefix, "getLatencySamples", 0, [&] { return pluginInstance->getLatency(); }), 0));
}

uint32 VST3WrapperEffect::getTailSamples() {
    if (pluginInstance == nullptr)
        return 0;
    return guarded(kVst3LogPrefix, "getTailSamples", 0u, [&] {
        const std::int64_t tail =
            std::int64_t{pluginInstance->getLatency()} + pluginInstance->getTailLength();
        return static_cast<uint32>(std::clamp<std::int64_t>(tail, 0, UINT32_MAX));
    });
}

// ---------------------------------------------------------------------------------------------
// Buses

void VST3WrapperEffect::addAudioBuses(std::uint64_t inputMask, std::uint64_t outputMask,
                                      std::uint32_t outputBusCount, const SpeakerArrangement* hostInput,
                                      const SpeakerArrangement* hostOutput) {
    char name[kNameBytes];
    const int inputs = std::popcount(inputMask);
    if (inputs > 0) {
        if (inputs == 1)
            std::snprintf(name, sizeof(name), "In 1");
        else if (inputs == 2)
            std::snprintf(name, sizeof(name), "In 1/2");
        else
            std::snprintf(name, sizeof(name), "In 1-%d", inputs);
        audioInputs.addAudioBus(toU16(name), kMain,
                                hostInput ? *hostInput : speakerLayoutToVst3Arrangement(inputMask));
        const int sideChains = pluginInstance->getNumSideChainInputs();
        for (int i = 1; i <= sideChains; ++i) {
            const std::uint64_t sideChainMask = pluginInstance->getSideChainConfig3D();
            std::snprintf(name, sizeof(name), "S/C %d (%s)", i, Toolkit::getChannelConfigName(sideChainMask));
            // Converted like every other mask, so that a mono side chain is the mono arrangement.
            audioInputs.addAudioBus(toU16(name), kAux, speakerLayoutToVst3Arrangement(sideChainMask));
        }
    }
    const int outputs = std::popcount(outputMask);
    if (outputs == 0)
        return;
    for (std::uint32_t i = 0; i < outputBusCount; ++i) {
        const int bus = static_cast<int>(i);
        if (outputs == 2)
            std::snprintf(name, sizeof(name), "Out %d/%d", 2 * bus + 1, 2 * bus + 2);
        else if (outputs == 1)
            std::snprintf(name, sizeof(name), "Out %d", bus + 1);
        else
            std::snprintf(name, sizeof(name), "Out %d-%d", bus * outputs + 1, (bus + 1) * outputs);
        audioOutputs.addAudioBus(toU16(name), kMain,
                                 hostOutput ? *hostOutput : speakerLayoutToVst3Arrangement(outputMask));
    }
}

void VST3WrapperEffect::addEventBuses() {
    char name[kNameBytes];
    const int midiOutputs = std::max(pluginInstance->getNumMidiOutputs(), 0);
    for (int i = 0; i < midiInputBuses; ++i) {
        if (midiInputBuses == 1)
            std::snprintf(name, sizeof(name), "MIDI In");
        else
            std::snprintf(name, sizeof(name), "MIDI In %d", i + 1);
        eventInputs.addEventBus(toU16(name), 16);
    }
    for (int i = 0; i < midiOutputs; ++i) {
        if (midiOutputs == 1)
            std::snprintf(name, sizeof(name), "Midi Out");
        else
            std::snprintf(name, sizeof(name), "MIDI Out %d", i + 1);
        eventOutputs.addEventBus(toU16(name), 16);
    }
}

tresult VST3WrapperEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                              SpeakerArrangement* outputs, int32 numOuts) {
    if (pluginInstance == nullptr)
        return kNotInitialized;
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
        return kResultFalse;
    return guarded(kVst3LogPrefix, "setBusArrangements", kResultFalse, [&]() -> tresult {
        AudioPluginBase& plugin = *pluginInstance;
        if (numIns > plugin.getNumSideChainInputs() + 1)
            return kResultFalse;
        for (int32 i = 1; i < numOuts; ++i)
            if (outputs[i] != outputs[0])
                return kResultFalse;
        const std::uint64_t inputMask = numIns > 0 ? vst3ArrangementToSpeakerLayout(inputs[0]) : 0;
        const std::uint64_t outputMask = numOuts > 0 ? vst3ArrangementToSpeakerLayout(outputs[0]) : 0;
        const int inputCount = std::popcount(inputMask);
        const int outputCount = std::popcount(outputMask);
        const auto busCount = static_cast<std::uint32_t>(numOuts);
        if (plugin.isChannelConfigSupported3D(inputMask, outputMask, busCount)) {
            plugin.setupChannelConfig3D(inputMask, outputMask, busCount);
            removeAudioBuses();
            addAudioBuses(inputMask, outputMask, busCount, nullptr, nullptr);
            return kResultOk;
        }
        // A mono input the plug-in refuses runs as stereo; the host keeps its arrangements. A mono
        // output runs as stereo too; any other output is the plug-in's to accept, so that a mono
        // input gets the same answer as a stereo one (C + LFE is no stereo pair).
        if (inputCount == 1 && outputCount > 0 && numOuts == 1) {
            const std::uint64_t pluginOutput = outputCount == 1 ? Toolkit::SpeakerLayout::Stereo : outputMask;
            if (!plugin.isChannelConfigSupported3D(Toolkit::SpeakerLayout::Stereo, pluginOutput, 1))
                return kResultFalse;
            plugin.setupChannelConfig3D(Toolkit::SpeakerLayout::Stereo, pluginOutput, 1);
            removeAudioBuses();
            addAudioBuses(inputMask, outputMask, 1, &inputs[0], &outputs[0]);
            return kResultOk;
        }
        return kResultFalse;
    });
}

// ---------------------------------------------------------------------------------------------
// Parameters, units and MIDI controllers

void VST3WrapperEffect::fillPluginParameterInfo(int32 index, ParameterInfo& info) {
    AudioPluginBase& plugin = *pluginInstance;
    std::memset(&info, 0, sizeof(info));
    info.id = static_cast<ParamID>(plugin.getParameterHostId(index));
    Vst3Text::toUtf16(plugin.getParameterName(index), info.title, 128);
    const char* suffix = plugin.getParameterDisplaySuffix(index);
    std::string_view units = suffix ? suffix : "";
    units.remove_prefix(std::min(units.find_first_not_of(' '), units.size()));
    Vst3Text::toUtf16(units, info.units, 128);
    info.defaultNormalizedValue = plugin.getParameterDefaultValue(index);
    info.unitId = kRootUnitId;
    if (index == plugin.getParameterIndex("bypass")) {
        info.stepCount = 1;
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
    } else {
        info.flags =
            plugin.isParameterAutomatable(index) ? ParameterInfo::kCanAutomate : ParameterInfo::kNoFlags;
    }
}

void VST3WrapperEffect::buildParameters() {
    AudioPluginBase& plugin = *pluginInstance;
    const int32 pluginCount = std::max(plugin.getParameterCount(), 0);
    const int32 controllerCount = kControllersPerBus * midiInputBuses;
    const int32 programListCount = 16 * midiInputBuses;
    pluginParameterCount = pluginCount;
    programChangeParameterBase = pluginCount + controllerCount;

    parameters.reserve(static_cast<std::size_t>(pluginCount + controllerCount + programListCount));
    parameterObjects.assign(static_cast<std::size_t>(pluginCount + controllerCount), Vst3Parameter{});
    ParameterInfo info;
    for (int32 i = 0; i < pluginCount; ++i) {
        fillPluginParameterInfo(i, info);
        parameterObjects[static_cast<std::size_t>(i)] = Vst3Parameter(info);
    }
    char title[kControllerTitleBytes];
    for (int32 r = 0; r < controllerCount; ++r) {
        const int32 bus = r / kControllersPerBus;
        const int32 channel = (r / kControllersPerChannel) % 16;
        const int32 controller = r % kControllersPerChannel;
        if (midiInputBuses == 1)
            std::snprintf(title, sizeof(title), "Ctrl %d-%d", channel + 1, controller);
        else
            std::snprintf(title, sizeof(title), "Ctrl %d-%d-%d", bus + 1, channel + 1, controller);
        std::memset(&info, 0, sizeof(info));
        info.id = static_cast<ParamID>(pluginCount + r);
        Vst3Text::toUtf16(title, info.title, 128);
        info.stepCount = 128;
        info.unitId = kRootUnitId;
        info.flags = ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden;
        parameterObjects[static_cast<std::size_t>(pluginCount + r)] = Vst3Parameter(info);
    }
    for (auto& parameter : parameterObjects)
        parameters.add(&parameter);

    units.emplace_back(kRootUnitId, kNoParentUnitId, "Root", kNoProgramListId);
    char name[kNameBytes];
    std::vector<std::string> programNames;
    for (int32 p = 1; p <= kProgramsPerList && programListCount > 0; ++p)
        programNames.push_back("Program " + std::to_string(p));
    for (int32 r = 0; r < programListCount; ++r) {
        const int32 bus = r / 16;
        const int32 channel = r % 16;
        if (midiInputBuses == 1)
            std::snprintf(name, sizeof(name), "PrgCh %02d", channel + 1);
        else
            std::snprintf(name, sizeof(name), "PrgCh %02d-%02d", bus + 1, channel + 1);
        const int32 id = programChangeParameterBase + r;
        units.emplace_back(id, kRootUnitId, name, id);
        auto list = std::make_unique<Vst3ProgramList>(name, id, id);
        for (const auto& program : programNames)
            list->addProgram(program);
        programLists.push_back(std::move(list));
        std::memset(&info, 0, sizeof(info));
        info.id = static_cast<ParamID>(id);
        Vst3Text::toUtf16(name, info.title, 128);
        info.unitId = id;
        auto* parameter = parameters.add(std::make_unique<Vst3ListParameter>(info, programNames));
        parameter->getInfo().flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsHidden;
    }
}

ParamValue VST3WrapperEffect::getParamNormalized(ParamID id) {
    if (pluginInstance == nullptr || !isPluginParameter(id))
        return 0.0;
    return guarded(kVst3LogPrefix, "getParamNormalized", 0.0, [&] {
        return double{pluginInstance->getParameterValue(
            pluginInstance->getParameterIndexFromHostIndex(static_cast<int>(id)))};
    });
}

tresult VST3WrapperEffect::setParamNormalized(ParamID id, ParamValue value) {
    if (pluginInstance == nullptr)
        return kNotInitialized;
    if (!isPluginParameter(id))
        return kResultFalse;
    hostEditCounter.fetch_add(1);
    guarded(kVst3LogPrefix, "setParamNormalized", 0, [&] {
        pluginInstance->setParameterValue(
            pluginInstance->getParameterIndexFromHostIndex(static_cast<int>(id)), static_cast<float>(value));
        return 0;
    });
    hostEditCounter.fetch_sub(1);
    return kResultOk;
}

tresult VST3WrapperEffect::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    if (pluginInstance == nullptr)
        return kNotInitialized;
    if (string == nullptr)
        return kResultFalse;
    return guarded(kVst3LogPrefix, "getParamStringByValue", kResultFalse, [&]() -> tresult {
        if (isPluginParameter(id)) {
            char text[kTextBytes] = {};
            pluginInstance->getParameterDisplayString(
                pluginInstance->getParameterIndexFromHostIndex(static_cast<int>(id)),
                static_cast<float>(valueNormalized), text);
            text[kTextBytes - 1] = '\0';
            Vst3Text::toUtf16(text, string, 128);
            return kResultOk;
        }
        if (id < static_cast<ParamID>(programChangeParameterBase)) {
            char text[8];
            std::snprintf(text, sizeof(text), "%d", Vst3MidiConversion::toSevenBits(valueNormalized));
            Vst3Text::toUtf16(text, string, 128);
            return kResultOk;
        }
        return SingleComponentEffect::getParamStringByValue(id, valueNormalized, string);
    });
}

tresult VST3WrapperEffect::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    if (pluginInstance == nullptr)
        return kNotInitialized;
    if (!isPluginParameter(id) || string == nullptr)
        return kResultFalse;
    return guarded(kVst3LogPrefix, "getParamValueByString", kResultFalse, [&]() -> tresult {
        char text[128];
        Vst3Text::toUtf8(string, 128, text, sizeof(text));
        const float value = pluginInstance->getParameterValueFromEditString(
            pluginInstance->getParameterIndexFromHostIndex(static_cast<int>(id)), text);
        if (value < 0.0f)
            return kResultFalse;
        valueNormalized = value;
        return kResultOk;
    });
}

tresult VST3WrapperEffect::getUnitByBus(int32 type, int32 dir, int32 busIndex, int32 channel,
                                        UnitID& unitId) {
    if (type != kEvent || dir != kInput || busIndex < 0 || busIndex >= midiInputBuses || channel < 0 ||
        channel > 15)
        return kResultFalse;
    unitId = programChangeParameterBase + busIndex * 16 + channel;
    return kResultOk;
}

tresult VST3WrapperEffect::getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber controller,
                                                       ParamID& id) {
    // Only parameters that exist: a bus or channel beyond them would name another range's id.
    if (controller < 0 || controller > kPitchBend || busIndex < 0 || busIndex >= midiInputBuses ||
        channel < 0 || channel > 15)
        return kResultFalse;
    id = static_cast<ParamID>((channel + busIndex * 16) * kControllersPerChannel + controller +
                              pluginParameterCount);
    return kResultOk;
}

IPlugView* VST3WrapperEffect::createView(FIDString name) {
    drainMainJobs();
    // Only "editor" names a view, and only while there is a plug-in to edit.
    if (name == nullptr || std::strcmp(name, "editor") != 0 || pluginInstance == nullptr)
        return nullptr;
    return guarded(kVst3LogPrefix, "createView", static_cast<IPlugView*>(nullptr),
                   [this] { return static_cast<IPlugView*>(new VST3WrapperView(this)); });
}

void VST3WrapperEffect::viewOpened(VST3WrapperView* view) {
    views.push_back(view);
}

void VST3WrapperEffect::viewClosed(VST3WrapperView* view) noexcept {
    std::erase(views, view);
}

// ---------------------------------------------------------------------------------------------
// Process

void VST3WrapperEffect::setPlainParameter(ParamID id, ParamValue value) noexcept {
    hostEditCounter.fetch_add(1);
    pluginInstance->setParameterValue(pluginInstance->getParameterIndexFromHostIndex(static_cast<int>(id)),
                                      static_cast<float>(value));
    hostEditCounter.fetch_sub(1);
}

void VST3WrapperEffect::applyParameterChanges(IParameterChanges& changes, bool plainValues) noexcept {
    const auto controllerBase = static_cast<ParamID>(pluginParameterCount);
    const auto programBase = static_cast<ParamID>(programChangeParameterBase);
    const auto programEnd = programBase + static_cast<ParamID>(16 * midiInputBuses);
    const int32 count = changes.getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes.getParameterData(i);
        if (queue == nullptr)
            continue;
        const ParamID id = queue->getParameterId();
        if (id >= programBase) {
            if (id < programEnd) // ids past the program lists name no parameter
                sendProgramChange(*queue);
        } else if (id >= controllerBase) {
            sendMidiControllerChanges(*queue);
        } else if (plainValues) {
            const int32 points = queue->getPointCount();
            int32 offset = 0;
            ParamValue value = 0.0;
            if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk)
                continue;
            setPlainParameter(id, value);
        }
    }
}

namespace {

// A queue's value at a sample of the block: between two points on the line joining them, before
// the first point that point's value, after the last the last's. Computed in double and rounded
// once, so that two hosts' blocks cut elsewhere along one ramp give the same value.
bool queueValueAt(IParamValueQueue& queue, int32 at, ParamValue& value) {
    const int32 points = queue.getPointCount();
    int32 before = 0;
    ParamValue beforeValue = 0.0;
    if (points <= 0 || queue.getPoint(0, before, beforeValue) != kResultOk)
        return false;
    value = beforeValue;
    for (int32 i = 1; i < points && before < at; ++i) {
        int32 after = 0;
        ParamValue afterValue = 0.0;
        if (queue.getPoint(i, after, afterValue) != kResultOk)
            break;
        if (after >= at) {
            if (after > before)
                value = beforeValue + (afterValue - beforeValue) * static_cast<double>(at - before) /
                                          static_cast<double>(after - before);
            else
                value = afterValue;
            return true;
        }
        before = after;
        beforeValue = afterValue;
        value = afterValue;
    }
    return true;
}

} // namespace

void VST3WrapperEffect::applyHeldValues() noexcept {
    for (const auto& [id, value] : heldValues)
        setPlainParameter(id, value);
    heldValues.clear();
}

void VST3WrapperEffect::applyValuesAt(IParameterChanges* changes, int32 offset) noexcept {
    // What an earlier block left for this grid point first; this block's own queues win.
    applyHeldValues();
    const int32 count = changes != nullptr ? changes->getParameterCount() : 0;
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        ParamValue value = 0.0;
        if (queue != nullptr && isPluginParameter(queue->getParameterId()) && queueValueAt(*queue, offset, value))
            setPlainParameter(queue->getParameterId(), value);
    }
}

void VST3WrapperEffect::processOnAutomationGrid(ProcessData& data, float** inputs, int inputCount, float** outputs,
                                                int outputCount) noexcept {
    const int32 n = std::max(data.numSamples, 0);
    const std::int64_t grid = Toolkit::kAutomationGrid;
    const std::int64_t phase = ((processContext.projectTimeSamples % grid) + grid) % grid;
    // The first grid point of the block, as an offset into it.
    std::int64_t point = phase == 0 ? 0 : grid - phase;
    std::int64_t lastPoint = -1;
    float* inputPieces[kMaxChannels];
    float* outputPieces[kMaxChannels];
    for (std::int64_t from = 0; from < n;) {
        if (from == point) {
            applyValuesAt(data.inputParameterChanges, static_cast<int32>(from));
            lastPoint = point;
            point += grid;
        }
        const std::int64_t to = std::min<std::int64_t>(point, n);
        for (int c = 0; c < inputCount; ++c)
            inputPieces[c] = inputs[c] + from;
        for (int c = 0; c < outputCount; ++c)
            outputPieces[c] = outputs[c] + from;
        pluginInstance->process(inputPieces, outputPieces, static_cast<int>(to - from));
        from = to;
    }
    // A last point after the last grid point is taken up at the next one, in a later block.
    IParameterChanges* changes = data.inputParameterChanges;
    const int32 count = changes != nullptr ? changes->getParameterCount() : 0;
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr || !isPluginParameter(queue->getParameterId()))
            continue;
        const int32 points = queue->getPointCount();
        int32 offset = 0;
        ParamValue value = 0.0;
        if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk || offset <= lastPoint)
            continue;
        const ParamID id = queue->getParameterId();
        const auto held = std::find_if(heldValues.begin(), heldValues.end(),
                                       [id](const auto& entry) { return entry.first == id; });
        if (held != heldValues.end())
            held->second = value;
        else if (heldValues.size() < heldValues.capacity())
            heldValues.emplace_back(id, value);
    }
}

void VST3WrapperEffect::sendProgramChange(IParamValueQueue& queue) noexcept {
    const int32 r = static_cast<int32>(queue.getParameterId()) - programChangeParameterBase;
    const auto status = static_cast<std::uint8_t>(0xC0 | (r % 16));
    const int32 points = queue.getPointCount();
    for (int32 i = 0; i < points; ++i) {
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue.getPoint(i, offset, value) != kResultOk)
            continue;
        const auto record = Vst3MidiConversion::shortMessage(r / 16, offset, status,
                                                             Vst3MidiConversion::toSevenBits(value), 0);
        pluginInstance->addMidiInputEvents(&record, 1);
    }
}

void VST3WrapperEffect::sendMidiControllerChanges(IParamValueQueue& queue) noexcept {
    const int32 r = static_cast<int32>(queue.getParameterId()) - pluginParameterCount;
    const int32 bus = r / kControllersPerBus;
    const int32 channel = (r / kControllersPerChannel) % 16;
    const int32 controller = r % kControllersPerChannel;
    const int32 points = queue.getPointCount();
    for (int32 i = 0; i < points; ++i) {
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue.getPoint(i, offset, value) != kResultOk)
            continue;
        const auto record = Vst3MidiConversion::controllerChange(bus, channel, controller, offset, value);
        pluginInstance->addMidiInputEvents(&record, 1);
    }
}

void VST3WrapperEffect::sendEvents(IEventList& events) noexcept {
    const int32 count = events.getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event event;
        std::memset(&event, 0, sizeof(event));
        Toolkit::MidiEvent record;
        if (events.getEvent(i, event) == kResultOk && Vst3MidiConversion::convertEvent(event, record))
            pluginInstance->addMidiInputEvents(&record, 1);
    }
}

tresult VST3WrapperEffect::process(ProcessData& data) {
    AudioPluginBase* plugin = pluginInstance;
    if (plugin == nullptr)
        return kNotInitialized;
    if (data.symbolicSampleSize != kSample32)
        return kResultFalse;
    try {
        if (data.processContext != nullptr)
            processContext = *data.processContext;
        plugin->setOffline(data.processMode == kOffline);
        // Offline with the project's position the automation follows the project, not the blocks.
        const bool alongProject = data.processMode == kOffline && data.processContext != nullptr;
        if (!alongProject) {
            // Values an offline pass left for a grid point it never reached: the host set them.
            applyHeldValues();
        }
        if (data.inputParameterChanges != nullptr)
            applyParameterChanges(*data.inputParameterChanges, !alongProject);
        if (data.inputEvents != nullptr)
            sendEvents(*data.inputEvents);

        const auto frames = static_cast<std::size_t>(std::max(data.numSamples, 0));
        // Only grows when a host sends longer blocks than it set up.
        if (silentInputBuffer.size() < frames)
            silentInputBuffer.resize(frames, 0.0f);
        if (discardOutputBuffer.size() < frames)
            discardOutputBuffer.resize(frames);
        float* silent = silentInputBuffer.data();
        float* discard = discardOutputBuffer.data();

        float* inputs[kMaxChannels];
        float* outputs[kMaxChannels];
        const int sideChainChannels =
            plugin->getNumSideChainInputs() * std::popcount(plugin->getSideChainConfig3D());
        const int inputCount =
            std::clamp(plugin->getNumInputs() + std::max(sideChainChannels, 0), 0, kMaxChannels);
        const int outputCount = std::clamp(plugin->getNumOutputs(), 0, kMaxChannels);

        int taken = 0;
        if (data.numInputs == 1 && data.inputs != nullptr && data.inputs[0].numChannels == 1) {
            // A mono host bus feeds every input of a plug-in run as stereo.
            float* mono = data.inputs[0].channelBuffers32 && data.inputs[0].channelBuffers32[0]
                              ? data.inputs[0].channelBuffers32[0]
                              : silent;
            for (; taken < inputCount; ++taken)
                inputs[taken] = mono;
        } else {
            for (int32 bus = 0; data.inputs != nullptr && bus < data.numInputs; ++bus) {
                const AudioBusBuffers& buffers = data.inputs[bus];
                for (int32 c = 0; c < buffers.numChannels && taken < kMaxChannels; ++c) {
                    float* channel = buffers.channelBuffers32 ? buffers.channelBuffers32[c] : nullptr;
                    inputs[taken++] = channel ? channel : silent;
                }
            }
            for (; taken < inputCount; ++taken)
                inputs[taken] = silent;
        }

        int given = 0;
        for (int32 bus = 0; data.outputs != nullptr && bus < data.numOutputs; ++bus) {
            const AudioBusBuffers& buffers = data.outputs[bus];
            for (int32 c = 0; c < buffers.numChannels && given < kMaxChannels; ++c) {
                float* channel = buffers.channelBuffers32 ? buffers.channelBuffers32[c] : nullptr;
                outputs[given++] = channel ? channel : discard;
            }
        }
        for (; given < outputCount; ++given)
            outputs[given] = discard;

        if (plugin->getNumSideChainInputs() > 0) {
            const auto* sideChain = audioInputs.at(1);
            plugin->setSideChainActive(sideChain != nullptr && sideChain->active);
        }
        if (alongProject)
            processOnAutomationGrid(data, inputs, taken, outputs, given);
        else
            plugin->process(inputs, outputs, data.numSamples);
    } catch (...) {
        // Nothing may leave the audio thread; the block is lost.
    }
    writeSilenceFlags(data);
    return kResultOk;
}

void VST3WrapperEffect::writeSilenceFlags(ProcessData& data) noexcept {
    // Hosts may preset the flags either way and skip channels flagged silent: each bit is ours to
    // answer, and only a channel whose every sample is exactly 0 is silent.
    const auto frames = static_cast<std::size_t>(std::max(data.numSamples, 0));
    for (int32 bus = 0; data.outputs != nullptr && bus < data.numOutputs; ++bus) {
        AudioBusBuffers& buffers = data.outputs[bus];
        uint64 flags = 0;
        for (int32 c = 0; c < buffers.numChannels && c < 64; ++c) {
            const float* channel = buffers.channelBuffers32 ? buffers.channelBuffers32[c] : nullptr;
            if (channel == nullptr)
                continue;
            if (std::all_of(channel, channel + frames, [](float sample) { return sample == 0.0f; }))
                flags |= uint64{1} << c;
        }
        buffers.silenceFlags = flags;
    }
}

// ---------------------------------------------------------------------------------------------
// State

tresult VST3WrapperEffect::getComponentStream(IBStream* state) {
    if (pluginInstance == nullptr)
        return kNotInitialized;
    drainMainJobs();
    return guarded(kVst3LogPrefix, "getState", kResultFalse,
                   [&] { return Vst3StateCarrier::write(state, *pluginInstance); });
}

tresult VST3WrapperEffect::setComponentStream(IBStream* state) {
    if (pluginInstance == nullptr)
        return kNotInitialized;
    drainMainJobs();
    stateLoadCounter.fetch_add(1);
    const tresult result = guarded(kVst3LogPrefix, "setState", kResultFalse,
                                   [&] { return Vst3StateCarrier::read(state, *pluginInstance); });
    stateLoadCounter.fetch_sub(1);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Observer

void VST3WrapperEffect::postToMain(void (VST3WrapperEffect::*job)()) {
    mainDispatcher->dispatchOnMain([reference = EffectReference(this), job] { (reference.get()->*job)(); });
}

void VST3WrapperEffect::notifyParameterTitlesChanged() {
    restartComponent(kParamTitlesChanged);
}

void VST3WrapperEffect::notifyNoteExpressionsChanged() {
    restartComponent(kNoteExpressionChanged);
}

bool VST3WrapperEffect::notify(int what, void* data) {
    return guarded(kVst3LogPrefix, "notify", false, [&]() -> bool {
        AudioPluginBase* plugin = pluginInstance;
        switch (what) {
        case Toolkit::ParameterEditChanged:
        case Toolkit::ParameterValueChanged: {
            if (plugin == nullptr || data == nullptr)
                return false;
            const int index = *static_cast<const std::int32_t*>(data);
            const auto hostId = static_cast<ParamID>(plugin->getParameterHostId(index));
            if (what == Toolkit::ParameterEditChanged) {
                if (plugin->isParameterEditing(index))
                    beginEdit(hostId);
                else
                    endEdit(hostId);
            } else if (hostEditCounter.load() == 0 && stateLoadCounter.load() == 0) {
                performEdit(hostId, plugin->getParameterValue(index));
            }
            return true;
        }
        case Toolkit::LatencyChanged:
            restartComponent(kLatencyChanged);
            return true;
        case Toolkit::HostTimeInfoRequest:
            if (data == nullptr)
                return false;
            std::memcpy(data, &processContext, sizeof(processContext));
            return true;
        case Toolkit::HostNameRequest:
            if (hostName.empty() || data == nullptr)
                return false;
            Toolkit::BoundedText::copy(hostName, static_cast<char*>(data), Toolkit::kHostNameBufferSize);
            return true;
        case Toolkit::PluginFormatRequest:
            if (data == nullptr)
                return false;
            std::memcpy(data, "VST3", 5);
            return true;
        case Toolkit::ParameterTitlesChanged: {
            if (plugin == nullptr || data == nullptr)
                return false;
            struct Titles {
                std::uint32_t count;
                const std::int32_t* indices;
            };
            const auto& titles = *static_cast<const Titles*>(data);
            for (std::uint32_t i = 0; titles.indices != nullptr && i < titles.count; ++i) {
                const std::int32_t index = titles.indices[i];
                if (index >= 0 && index < pluginParameterCount)
                    Vst3Text::toUtf16(plugin->getParameterName(index),
                                      parameterObjects[static_cast<std::size_t>(index)].getInfo().title, 128);
            }
            postToMain(&VST3WrapperEffect::notifyParameterTitlesChanged);
            return true;
        }
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
            return notifyNks(what, data);
        case Toolkit::NoteExpressionsChanged:
            postToMain(&VST3WrapperEffect::notifyNoteExpressionsChanged);
            return true;
        default:
            return false;
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Extensions

bool VST3WrapperEffect::askPlugin(const char* key, void* data, int size) noexcept {
    AudioPluginBase* plugin = pluginInstance;
    if (plugin == nullptr)
        return false;
    return guarded(kVst3LogPrefix, "queryProperty", false,
                   [&] { return plugin->queryProperty(key, data, size); });
}

bool VST3WrapperEffect::sendNks(int32 message, int32 size, void* bytes) noexcept {
    return nksHost != nullptr && nksHost->message(message, size, bytes, 0.0) != 0;
}

bool VST3WrapperEffect::notifyNks(int what, void* data) noexcept {
    // Without a record there is nothing to send and nothing to write.
    if (what != 11 && data == nullptr)
        return false;
    std::uint8_t supports = 0;
    const bool nks = askPlugin("supportsNKS", &supports, 1) && supports != 0;
    if (what == 12) {
        *static_cast<std::uint8_t*>(data) = nks ? 1 : 0;
        return nks;
    }
    if (!nks || nksHost == nullptr)
        return false;
    const auto* record = static_cast<const std::uint8_t*>(data);
    switch (what) {
    case 8: {
        std::uint32_t colour = 0;
        std::memcpy(&colour, record + 4, sizeof(colour));
        std::uint8_t bytes[2] = {record[0], NksColour::indexOf(colour)};
        return sendNks(0x4B490014, 2, bytes);
    }
    case 9: {
        std::uint8_t bytes[2] = {record[0], 0};
        return sendNks(0x4B49001B, 2, bytes);
    }
    case 10: {
        std::uint8_t bytes[2] = {record[0], record[1]};
        return sendNks(0x4B490013, 2, bytes);
    }
    default: {
        std::uint8_t flag = data != nullptr ? 1 : 0;
        return sendNks(0x4B490016, 1, &flag);
    }
    }
}

int32 VST3WrapperEffect::getNoteExpressionCount(int32, int16) {
    return pluginInstance ? guarded(kVst3LogPrefix, "getNoteExpressionCount", 0,
                                    [&] { return pluginInstance->getNoteExpressionCount(); })
                          : 0;
}

tresult VST3WrapperEffect::getNoteExpressionInfo(int32, int16, int32 index, NoteExpressionTypeInfo& info) {
    if (pluginInstance == nullptr)
        return kNotInitialized;
    return guarded(kVst3LogPrefix, "getNoteExpressionInfo", kResultFalse, [&]() -> tresult {
        AudioPluginBase& plugin = *pluginInstance;
        const int typeId = plugin.getNoteExpressionTypeId(index);
        if (typeId == -1)
            return kResultFalse;
        std::memset(&info, 0, sizeof(info));
        info.typeId = static_cast<NoteExpressionTypeID>(typeId);
        Vst3Text::toUtf16(plugin.getNoteExpressionTitle(index), info.title, 128);
        Vst3Text::toUtf16(plugin.getNoteExpressionShortTitle(index), info.shortTitle, 128);
        Vst3Text::toUtf16(plugin.getNoteExpressionUnits(index), info.units, 128);
        info.unitId = -1;
        info.valueDesc.defaultValue = plugin.getNoteExpressionDefault(index);
        info.valueDesc.minimum = 0.0;
        info.valueDesc.maximum = 1.0;
        info.associatedParameterId = 0;
        info.flags = static_cast<int32>(plugin.getNoteExpressionFlags(index));
        return kResultOk;
    });
}

tresult VST3WrapperEffect::getNoteExpressionStringByValue(int32, int16, NoteExpressionTypeID id,
                                                          NoteExpressionValue valueNormalized,
                                                          String128 string) {
    if (pluginInstance == nullptr)
        return kNotInitialized;
    if (string == nullptr)
        return kResultFalse;
    return guarded(kVst3LogPrefix, "getNoteExpressionStringByValue", kResultFalse, [&] {
        char text[128] = {};
        pluginInstance->getNoteExpressionString(id, static_cast<float>(valueNormalized), text);
        text[sizeof(text) - 1] = '\0';
        Vst3Text::toUtf16(text, string, 128);
        return kResultOk;
    });
}

tresult VST3WrapperEffect::getNoteExpressionValueByString(int32, int16, NoteExpressionTypeID id,
                                                          const TChar* string,
                                                          NoteExpressionValue& valueNormalized) {
    if (pluginInstance == nullptr)
        return kNotInitialized;
    if (string == nullptr)
        return kResultFalse;
    return guarded(kVst3LogPrefix, "getNoteExpressionValueByString", kResultFalse, [&]() -> tresult {
        char text[128];
        Vst3Text::toUtf8(string, 128, text, sizeof(text));
        const float value = pluginInstance->getNoteExpressionValue(id, text);
        if (value < 0.0f)
            return kResultFalse;
        valueNormalized = value;
        return kResultOk;
    });
}

int32 VST3WrapperEffect::getKeyswitchCount(int32, int16) {
    return pluginInstance ? guarded(kVst3LogPrefix, "getKeyswitchCount", 0,
                                    [&] { return pluginInstance->getKeyswitchCount(); })
                          : 0;
}

tresult VST3WrapperEffect::getKeyswitchInfo(int32, int16, int32 index, KeyswitchInfo& info) {
    if (pluginInstance == nullptr)
        return kNotInitialized;
    return guarded(kVst3LogPrefix, "getKeyswitchInfo", kResultFalse, [&]() -> tresult {
        AudioPluginBase& plugin = *pluginInstance;
        const int typeId = plugin.getKeyswitchTypeId(index);
        if (typeId == -1)
            return kResultFalse;
        std::memset(&info, 0, sizeof(info));
        info.typeId = static_cast<KeyswitchTypeID>(typeId);
        Vst3Text::toUtf16(plugin.getKeyswitchTitle(index), info.title, 128);
        Vst3Text::toUtf16(plugin.getKeyswitchShortTitle(index), info.shortTitle, 128);
        info.keyRemapped = -1;
        info.unitId = -1;
        return kResultOk;
    });
}

tresult VST3WrapperEffect::getPrefetchableSupport(PrefetchableSupport& prefetchable) {
    prefetchable = kIsYetPrefetchable;
    std::uint8_t flag = 1;
    if (askPlugin("disablePrefetch", &flag, 1) && flag != 0)
        prefetchable = kIsNeverPrefetchable;
    if (askPlugin("prefetch", &flag, 1))
        prefetchable = flag != 0 ? kIsYetPrefetchable : kIsNotYetPrefetchable;
    return kResultOk;
}

tresult VST3WrapperEffect::setChannelContextInfos(IAttributeList* list) {
    if (list == nullptr)
        return kResultOk;
    return guarded(kVst3LogPrefix, "setChannelContextInfos", kResultOk, [&] {
        TChar name[128] = {};
        if (list->getString(ChannelContext::kChannelNameKey, name, sizeof(name)) == kResultOk) {
            std::string text = Vst3Text::toUtf8(name, 128, 512);
            askPlugin("hostChannelName", text.data(), static_cast<int>(text.size()));
        }
        int64 colour = 0;
        if (list->getInt(ChannelContext::kChannelColorKey, colour) == kResultOk) {
            auto low = static_cast<std::uint32_t>(colour);
            askPlugin("hostChannelColor", &low, 4);
        }
        return kResultOk;
    });
}

tresult VST3WrapperEffect::getParameterIDFromFunctionName(UnitID unitId, FIDString functionName,
                                                          ParamID& paramId) {
    paramId = kNoParamId;
    if (functionName == nullptr)
        return kResultFalse;
    const std::string_view name(functionName);
    if ((name == "PanPosCenterX" && unitId == kRootUnitId) || name == "PanPosCenterY")
        return kResultOk;
    return kResultFalse;
}

TBool VST3WrapperEffect::isSoundVariationEventSupported() {
    std::int32_t value = 0;
    return askPlugin("isSoundVariationEventSupported", &value, 4) && value == 1;
}

int64 VST3WrapperEffect::getSoundVariationInfo() {
    int64 value = 0;
    return askPlugin("getSoundVariationInfo", &value, 8) ? value : 0;
}

TBool VST3WrapperEffect::isDisableKeySwitchesSupported() {
    std::uint8_t value = 0;
    return askPlugin("isDisableKeySwitchesSupported", &value, 1) && value != 0;
}

tresult VST3WrapperEffect::disableKeySwitches(TBool state) {
    if (pluginInstance == nullptr)
        return kNotInitialized;
    std::uint8_t value = state != 0 ? 1 : 0;
    return askPlugin("disableKeySwitches", &value, 1) ? kResultOk : kNotImplemented;
}

TBool VST3WrapperEffect::areKeySwitchesDisabled() {
    std::uint8_t value = 0;
    return askPlugin("areKeySwitchesDisabled", &value, 1) && value != 0;
}

TBool VST3WrapperEffect::queryInstrumentCapability(int32 selector) {
    static constexpr const char* kKeys[] = {"canReportKeyAssignment", "canReportDrumInstrument",
                                            "canReportMiddleC", "canModifyMiddleC"};
    if (selector < 1 || selector > 4)
        return false;
    std::uint8_t value = 0;
    return askPlugin(kKeys[selector - 1], &value, 1) && value != 0;
}

tresult VST3WrapperEffect::setInstrumentObserver(void* observer) {
    void* pointer = observer;
    return askPlugin("setInstrumentObserver", &pointer, sizeof(pointer)) ? kResultOk : kResultFalse;
}

tresult VST3WrapperEffect::getKeyAssignment(void* assignment, uint32 pitch, int16 channel) {
    struct Request {
        void* out;
        std::uint32_t pitch;
        std::int16_t channel;
        std::uint8_t padding[2];
    };
    static_assert(sizeof(Request) == 16);
    Request request{assignment, pitch, channel, {}};
    return askPlugin("getKeyAssignment", &request, sizeof(request)) ? kResultOk : kResultFalse;
}

TBool VST3WrapperEffect::isDrumInstrument(uint32 pitch, int16 channel) {
    struct Request {
        std::uint8_t result;
        std::uint8_t padding[3];
        std::uint32_t pitch;
        std::int16_t channel;
        std::uint8_t padding2[2];
    };
    static_assert(sizeof(Request) == 12);
    Request request{0, {}, pitch, channel, {}};
    return askPlugin("isDrumInstrument", &request, sizeof(request)) && request.result != 0;
}

tresult VST3WrapperEffect::getMiddleC(int32& middleC) {
    std::int32_t value = 48;
    if (!askPlugin("getMiddleC", &value, 4))
        return kNotImplemented;
    middleC = value;
    return kResultOk;
}

tresult VST3WrapperEffect::setMiddleC(int32 middleC) {
    std::int32_t value = middleC;
    return askPlugin("setMiddleC", &value, 4) ? kResultOk : kNotImplemented;
}

int32 VST3WrapperEffect::queryNksInfo(int32 code, int64, void* out) {
    const auto word = static_cast<std::uint32_t>(code);
    if ((word & 0xFFFF) != kNksSizeSuffix || out == nullptr)
        return 0;
    auto* bytes = static_cast<std::uint8_t*>(out);
    if ((word >> 16) == 0x4E69) {
        const std::int64_t size = 8;
        std::memcpy(bytes, &size, sizeof(size));
        bytes[8] = 1;
        return 1;
    }
    if ((word >> 16) == 0x4E49) {
        const std::int64_t one = 1;
        std::memcpy(bytes, &one, sizeof(one));
        return 1;
    }
    return 0;
}

} // namespace halvo::vst3
