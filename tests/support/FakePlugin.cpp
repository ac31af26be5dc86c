#include "support/FakePlugin.h"

#include "toolkit_multiwindow/LinearParameterFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace halvo::test {

namespace {

struct KitState {
    std::mutex mutex;
    FakePluginConfig next;
    FinalFakePlugin* last = nullptr;
    int created = 0;
    int destroyed = 0;
};

KitState& kit() {
    static KitState state;
    return state;
}

// Keys whose buffers carry data into the plug-in; their bytes are recorded.
bool isWriteKey(std::string_view key) {
    return key == "hostChannelName" || key == "hostChannelColor" || key == "disableKeySwitches" ||
           key == "setInstrumentObserver" || key == "getKeyAssignment" || key == "isDrumInstrument" ||
           key == "setMiddleC";
}

} // namespace

FakePlugin::FakePlugin(FakePluginConfig configuration) : config(std::move(configuration)) {
    numMidiInputs = config.midiInputs;
    startFailure = config.startFailure;
    values.resize(config.parameters.size());
}

FakePlugin::~FakePlugin() {
    FakePluginKit::forget(this);
}

bool FakePlugin::queryProperty(const char* key, void* data, int size) {
    const std::string name(key);
    record("query " + name);
    {
        std::lock_guard lock(callsMutex);
        querySizes[name] = size;
    }
    if (!config.observerCodesProbedAtQueries.empty()) {
        std::string answered = "observers " + name + ":";
        for (const int code : config.observerCodesProbedAtQueries) {
            if (!notifyObservers(code, nullptr))
                continue;
            answered += ' ';
            answered += std::to_string(code);
        }
        record(std::move(answered));
    }
    if (isWriteKey(name) && data != nullptr && size > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::lock_guard lock(callsMutex);
        propertyBytes[name].assign(bytes, bytes + size);
    }
    if (name == "compatiblePluginIDs") {
        if (config.compatibleIds.empty() || data == nullptr)
            return AudioPluginBase::queryProperty(key, data, size);
        *static_cast<std::vector<std::uint32_t>*>(data) = config.compatibleIds;
        return true;
    }
    const auto answer = config.propertyAnswers.find(name);
    if (answer == config.propertyAnswers.end())
        return AudioPluginBase::queryProperty(key, data, size);
    if (data != nullptr && !answer->second.empty()) {
        const auto room = static_cast<std::size_t>(std::max(size, 0));
        std::memcpy(data, answer->second.data(), std::min(room, answer->second.size()));
    }
    return true;
}

void FakePlugin::init() {
    record("init");
    for (std::size_t i = 0; i < config.parameters.size(); ++i) {
        const auto& parameter = config.parameters[i];
        // The bound value is what the registry starts from: a plug-in starts at its defaults.
        values[i] = parameter.defaultValue;
        addParameter(parameter.id.c_str(), parameter.name.c_str(),
                     std::make_shared<Toolkit::PluginUtility::LinearParameterFormat>(0.0f, 1.0f, 2, false,
                                                                                     false, parameter.suffix),
                     &values[i], nullptr, parameter.defaultValue, parameter.automatable, -1);
    }
    for (const auto& expression : config.noteExpressions)
        addNoteExpression(expression.typeId, expression.title.c_str(), expression.shortTitle.c_str(),
                          expression.units.c_str(), expression.flags, nullptr, expression.defaultValue);
    for (const auto& keyswitch : config.keyswitches)
        addKeyswitch(keyswitch.typeId, keyswitch.title.c_str(), keyswitch.shortTitle.c_str(),
                     keyswitch.minKey, keyswitch.maxKey);
    setLatency(config.latency);
    tailLength = config.tail;
    setupChannelConfig3D(Toolkit::SpeakerLayout::Stereo, Toolkit::SpeakerLayout::Stereo, 1);
}

bool FakePlugin::isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask,
                                            std::uint32_t outputCount) {
    if (outputCount < 1 || outputCount > config.maxOutputBuses)
        return false;
    const bool outOk = outMask == Toolkit::SpeakerLayout::Stereo ||
                       (config.acceptMonoOut && outMask == Toolkit::SpeakerLayout::Mono) ||
                       (config.acceptSurround && outMask != 0);
    const bool inOk = inMask == Toolkit::SpeakerLayout::Stereo ||
                      (!config.refuseMono && inMask == Toolkit::SpeakerLayout::Mono) ||
                      (config.instrument && inMask == 0) || (config.acceptSurround && inMask == outMask);
    return outOk && inOk;
}

void FakePlugin::setupChannelConfig3D(std::uint64_t inMask, std::uint64_t outMask,
                                      std::uint32_t outputCount) {
    record("setup " + std::to_string(inMask) + " " + std::to_string(outMask) + " " +
           std::to_string(outputCount));
}

bool FakePlugin::start() {
    record("start");
    if (startFailure == FakePluginConfig::StartFailure::Refused)
        throw std::runtime_error("Fake plug-in could not be prepared");
    if (startFailure == FakePluginConfig::StartFailure::OutOfMemory)
        throw std::bad_alloc();
    midiReceived.clear();
    midiReceived.reserve(4096);
    midiOutputEvents.clear();
    midiOutputEvents.reserve(kMidiOutputRoom);
    return true;
}

void FakePlugin::process(float** inputs, float** outputs, int numSamples) {
    processCount.fetch_add(1, std::memory_order_relaxed);
    lastNumSamples.store(numSamples, std::memory_order_relaxed);
    lastProcessOffline.store(isOffline(), std::memory_order_relaxed);
    const int mainInputs = getNumInputs();
    const int ins = std::min(mainInputs, kRecordedChannels);
    const int outs = getNumOutputs();
    for (int c = 0; c < ins; ++c)
        lastInputs[c] = inputs[c];
    // Adapters hand side-chain channels only while the side chain is active.
    const int sideChainChannels = sideChainActive.load(std::memory_order_relaxed)
                                      ? std::max(config.sideChains, 0) * std::popcount(config.sideChainMask)
                                      : 0;
    for (int c = 0; c < std::min(sideChainChannels, kRecordedChannels); ++c)
        lastSideChainInputs[c] = inputs[mainInputs + c];
    lastSideChainChannels.store(sideChainChannels, std::memory_order_relaxed);
    const bool follow = config.outputFollowsSideChainAndMidi;
    const float level =
        outputValue + (follow ? kMidiEventShare * static_cast<float>(midiInputEvents.size()) : 0.0f);
    for (int c = 0; c < outs; ++c) {
        if (c < kRecordedChannels)
            lastOutputs[c] = outputs[c];
        std::fill(outputs[c], outputs[c] + std::max(numSamples, 0), level);
        if (!follow || sideChainChannels <= 0)
            continue;
        const float* side = inputs[mainInputs + c % sideChainChannels];
        for (int i = 0; i < numSamples; ++i)
            outputs[c][i] += kSideChainShare * side[i];
    }
    // This block's MIDI input, already sorted by the framework, goes out again unchanged; the room
    // was reserved in start, so nothing here allocates.
    midiOutputEvents.clear();
    if (config.midiOutputs <= 0)
        return;
    for (const Toolkit::MidiEvent& event : midiInputEvents) {
        if (midiOutputEvents.size() == midiOutputEvents.capacity())
            break;
        midiOutputEvents.push_back(event);
    }
}

void FakePlugin::addMidiInputEvents(const Toolkit::MidiEvent* events, int count) {
    // Kept here whole (the framework's list is cleared per block); the room is reserved in start.
    for (int i = 0; i < count && midiReceived.size() < midiReceived.capacity(); ++i)
        midiReceived.push_back(events[i]);
    AudioPluginBase::addMidiInputEvents(events, count);
}

void FakePlugin::setSideChainActive(bool active) {
    lastSideChainActive.store(active, std::memory_order_relaxed);
    AudioPluginBase::setSideChainActive(active);
}

std::vector<std::string> FakePlugin::calls() const {
    std::lock_guard lock(callsMutex);
    return callLog;
}

std::vector<std::uint8_t> FakePlugin::lastPropertyBytes(const std::string& key) const {
    std::lock_guard lock(callsMutex);
    const auto found = propertyBytes.find(key);
    return found == propertyBytes.end() ? std::vector<std::uint8_t>{} : found->second;
}

int FakePlugin::countCalls(const std::string& prefix) const {
    std::lock_guard lock(callsMutex);
    return static_cast<int>(std::count_if(
        callLog.begin(), callLog.end(), [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

int FakePlugin::lastQuerySize(const std::string& key) const {
    std::lock_guard lock(callsMutex);
    const auto found = querySizes.find(key);
    return found == querySizes.end() ? -1 : found->second;
}

void FakePlugin::record(std::string call) const {
    std::lock_guard lock(callsMutex);
    callLog.push_back(std::move(call));
}

void FakePluginKit::configure(FakePluginConfig config) {
    std::lock_guard lock(kit().mutex);
    kit().next = std::move(config);
}

FinalFakePlugin* FakePluginKit::create() {
    FakePluginConfig config;
    {
        std::lock_guard lock(kit().mutex);
        config = kit().next;
    }
    return create(std::move(config));
}

FinalFakePlugin* FakePluginKit::create(FakePluginConfig config) {
    if (config.throwOnCreate)
        throw std::runtime_error("Fake plug-in refused to be made");
    auto* plugin = new FinalFakePlugin(std::move(config));
    plugin->init();
    std::lock_guard lock(kit().mutex);
    kit().last = plugin;
    ++kit().created;
    return plugin;
}

FakePluginConfig FakePluginKit::withMidiAndSideChain() {
    FakePluginConfig config;
    config.midiInputs = 1;
    config.midiOutputs = 1;
    config.sideChains = 1;
    config.sideChainMask = Toolkit::SpeakerLayout::Stereo;
    config.outputFollowsSideChainAndMidi = true;
    return config;
}

FinalFakePlugin* FakePluginKit::last() {
    std::lock_guard lock(kit().mutex);
    return kit().last;
}

int FakePluginKit::created() {
    std::lock_guard lock(kit().mutex);
    return kit().created;
}

int FakePluginKit::destroyed() {
    std::lock_guard lock(kit().mutex);
    return kit().destroyed;
}

void FakePluginKit::forget(FakePlugin* plugin) {
    std::lock_guard lock(kit().mutex);
    if (kit().last == plugin)
        kit().last = nullptr;
    ++kit().destroyed;
}

} // namespace halvo::test
