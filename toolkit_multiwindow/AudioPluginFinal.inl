// Definitions of AudioPluginFinal<T>; included by AudioPluginFinal.h only.

#include "toolkit_multiwindow/BoundedText.h"
#include "toolkit_multiwindow/DenormalFlushGuard.h"
#include "toolkit_multiwindow/LegacySpeakerMask.h"
#include "toolkit_multiwindow/OnOffParameterFormat.h"
#include "toolkit_multiwindow/PluginObserver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

template <typename T>
template <typename... Args>
AudioPluginFinal<T>::AudioPluginFinal(Args&&... args) : T(std::forward<Args>(args)...) {}

template <typename T> AudioPluginFinal<T>::~AudioPluginFinal() {
    stop();
    notifyObservers(Toolkit::PluginDestroyed, nullptr);
}

template <typename T> void AudioPluginFinal<T>::destroy() {
    delete this;
}

template <typename T> int AudioPluginFinal<T>::getInterfaceVersion() {
    return kInterfaceVersion;
}

template <typename T> bool AudioPluginFinal<T>::queryProperty(const char* key, void* data, int size) {
    if (key == nullptr)
        return false;
    bool answered = false;
    AudioPluginBase::guarded("queryProperty", [&] {
        if (T::queryProperty(key, data, size)) {
            answered = true;
        } else if (std::strcmp(key, "pluginFormat") == 0) {
            if (data != nullptr) {
                // Callers hand at least the 16 bytes of the format request when they give no size.
                const int room = size > 0 ? size : Toolkit::kPluginFormatBufferSize;
                Toolkit::BoundedText::copy(getPluginFormat(), static_cast<char*>(data),
                                           static_cast<std::size_t>(room));
            }
            answered = true;
        } else if (std::strcmp(key, "compatiblePluginIDs") == 0) {
            if (data != nullptr)
                std::vector<std::uint32_t>().swap(*static_cast<std::vector<std::uint32_t>*>(data));
        }
    });
    return answered;
}

template <typename T> void AudioPluginFinal<T>::addObserver(Toolkit::PluginObserver* observer, int what) {
    observers.add(observer, what);
}

template <typename T> void AudioPluginFinal<T>::removeObserver(Toolkit::PluginObserver* observer, int what) {
    observers.remove(observer, what);
}

template <typename T> template <typename Change> void AudioPluginFinal<T>::restartAround(Change&& change) {
    const std::lock_guard<std::recursive_mutex> changing(changeLock);
    const std::lock_guard<RecursiveBenaphore> lock(configurationLock);
    const bool wasStarted = started.load(std::memory_order_relaxed);
    stop();
    try {
        std::forward<Change>(change)();
    } catch (...) {
        // A change that failed left the plug-in as it was, and it plays on as it did.
        if (wasStarted)
            start();
        throw;
    }
    if (wasStarted)
        start();
}

template <typename T>
template <typename Setting>
void AudioPluginFinal<T>::changeSetting(std::atomic<Setting>& setting, Setting value) {
    const std::lock_guard<std::recursive_mutex> changing(changeLock);
    const std::lock_guard<RecursiveBenaphore> lock(configurationLock);
    if (value == setting.load(std::memory_order_relaxed))
        return;
    restartAround([&] { setting.store(value, std::memory_order_relaxed); });
}

template <typename T> void AudioPluginFinal<T>::setSampleRate(float rate) {
    if (!std::isfinite(rate) || rate < 0.0f)
        return;
    changeSetting(sampleRate, rate);
}

template <typename T> void AudioPluginFinal<T>::setBlockSize(int size) {
    if (size < 0)
        return;
    changeSetting<std::int32_t>(blockSize, size);
}

template <typename T> void AudioPluginFinal<T>::setProcessingOption(int option) {
    changeSetting<std::int32_t>(processingOption, option);
}

template <typename T> void AudioPluginFinal<T>::setOffline(bool value) {
    // No restart: the process hands the flag on with every block. Adapters call this from the
    // audio thread, block after block, so it only tries configurationLock as the block entry does;
    // while another holder has it (a block, a state load) the request waits and the next processed
    // block takes it up under the lock, so a block never sees the flag change halfway.
    offlineRequest.store(value, std::memory_order_release);
    if (value == offline.load(std::memory_order_relaxed))
        return;
    const std::unique_lock<RecursiveBenaphore> lock(configurationLock, std::try_to_lock);
    if (lock.owns_lock())
        offline.store(offlineRequest.load(std::memory_order_acquire), std::memory_order_relaxed);
}

template <typename T> float AudioPluginFinal<T>::getSampleRate() {
    return sampleRate.load(std::memory_order_relaxed);
}
template <typename T> int AudioPluginFinal<T>::getBlockSize() {
    return blockSize.load(std::memory_order_relaxed);
}
template <typename T> int AudioPluginFinal<T>::getProcessingOption() {
    return processingOption.load(std::memory_order_relaxed);
}
template <typename T> bool AudioPluginFinal<T>::isOffline() {
    return offline.load(std::memory_order_relaxed);
}

template <typename T> void AudioPluginFinal<T>::reset() {
    const std::lock_guard<std::recursive_mutex> changing(changeLock);
    const std::lock_guard<RecursiveBenaphore> lock(configurationLock);
    AudioPluginBase::guarded("reset", [this] { T::reset(); });
}

template <typename T> bool AudioPluginFinal<T>::start() {
    if (started.load(std::memory_order_acquire))
        return true;
    const std::lock_guard<std::recursive_mutex> changing(changeLock);
    const std::lock_guard<RecursiveBenaphore> lock(configurationLock);
    if (started.load(std::memory_order_relaxed))
        return true;
    // An unprepared plug-in keeps passing blocks through rather than processing them, and says so:
    // a plug-in that could not describe its sound must not be taken for one that plays it.
    const bool prepared = Toolkit::guardedPassingOutOfMemory({}, "start", [this] {
        T::start();
        if (this->midiInputEvents.capacity() < static_cast<std::size_t>(AudioPluginBase::kMidiEventBlock))
            this->midiInputEvents.reserve(AudioPluginBase::kMidiEventBlock);
        prepareBlockPointers();
        pieceLength = this->getPieceLength();
    });
    if (!prepared)
        return false;
    started.store(true, std::memory_order_release);
    AudioPluginBase::guarded("start", [this] { T::reset(); });
    return true;
}

template <typename T> bool AudioPluginFinal<T>::isStarted() {
    return started.load(std::memory_order_acquire);
}

template <typename T> void AudioPluginFinal<T>::stop() {
    if (!started.load(std::memory_order_acquire))
        return;
    const std::lock_guard<std::recursive_mutex> changing(changeLock);
    const std::lock_guard<RecursiveBenaphore> lock(configurationLock);
    if (!started.load(std::memory_order_relaxed))
        return;
    started.store(false, std::memory_order_release);
    // The storage stays, so the next start allocates nothing.
    this->midiInputEvents.clear();
    this->midiOutputEvents.clear();
}

template <typename T>
void AudioPluginFinal<T>::process(float** inputs, float** outputs, int numSamples) noexcept {
    // The block's one drain of the parameter queue: it runs even when the block is bypassed below,
    // so that producers never find the queue full.
    parameters.drainChanges();
    const int frames = std::max(numSamples, 0);

    // Offline a block waits for the lock: an export never has a block the plug-in did not process.
    std::unique_lock<RecursiveBenaphore> lock(configurationLock, std::defer_lock);
    if (offlineRequest.load(std::memory_order_acquire))
        lock.lock();
    else
        static_cast<void>(lock.try_lock());
    // started is read again under the lock: a stop that finished between an earlier look and the
    // try-lock must not let this block into an unprepared plug-in.
    const bool ready = lock.owns_lock() && started.load(std::memory_order_acquire) && outputs != nullptr &&
                       (inputs != nullptr || this->numInputs.load(std::memory_order_relaxed) == 0);
    if (!ready) {
        this->processUnavailable(inputs, outputs, frames);
        // Without the lock the MIDI list belongs to whoever holds it (stop empties it).
        if (lock.owns_lock())
            this->midiInputEvents.clear();
        return;
    }

    hostTimeFetched.store(false, std::memory_order_relaxed);
    offline.store(offlineRequest.load(std::memory_order_acquire), std::memory_order_relaxed);
    sortMidiInputEvents();
    parameters.applyDrainedChanges();
    try {
        const Toolkit::DenormalFlushGuard flush(this->flushDenormals);
        processInPieces(inputs, outputs, frames);
    } catch (...) {
        this->processBypassed(inputs, outputs, frames);
    }
    this->midiInputEvents.clear();
}

template <typename T> void AudioPluginFinal<T>::sortMidiInputEvents() noexcept {
    // Stable and in place: nothing allocates on the audio thread.
    auto& events = this->midiInputEvents;
    std::size_t position = 1;
    while (position < events.size()) {
        if (events[position].sampleOffset < events[position - 1].sampleOffset) {
            std::swap(events[position], events[position - 1]);
            if (position > 1)
                --position;
        } else {
            ++position;
        }
    }
}

template <typename T>
void AudioPluginFinal<T>::processInPieces(float** inputs, float** outputs, int numSamples) {
    // The one place a block is cut: the plug-in was prepared for pieces of at most this length.
    const int limit = pieceLength;
    if (limit <= 0 || numSamples <= limit) {
        T::process(inputs, outputs, numSamples);
        return;
    }
    const int sideChain =
        this->sideChainActive.load(std::memory_order_relaxed) ? this->getNumSideChainInputs() : 0;
    const std::size_t inputCount =
        inputs != nullptr
            ? std::min(inputPieces.size(),
                       static_cast<std::size_t>(std::max(this->numInputs.load(std::memory_order_relaxed), 0) +
                                                std::max(sideChain, 0)))
            : 0;
    const std::size_t outputCount =
        std::min(outputPieces.size(),
                 static_cast<std::size_t>(std::max(this->numOutputs.load(std::memory_order_relaxed), 0)));
    for (int offset = 0; offset < numSamples; offset += limit) {
        const int length = std::min(limit, numSamples - offset);
        for (std::size_t channel = 0; channel < inputCount; ++channel)
            inputPieces[channel] = inputs[channel] != nullptr ? inputs[channel] + offset : nullptr;
        for (std::size_t channel = 0; channel < outputCount; ++channel)
            outputPieces[channel] = outputs[channel] != nullptr ? outputs[channel] + offset : nullptr;
        T::process(inputPieces.data(), outputPieces.data(), length);
    }
}

template <typename T> void AudioPluginFinal<T>::prepareBlockPointers() {
    const int sideChain = std::max(this->getNumSideChainInputs(), 0);
    inputPieces.assign(
        static_cast<std::size_t>(std::max(this->numInputs.load(std::memory_order_relaxed), 0) + sideChain),
        nullptr);
    outputPieces.assign(
        static_cast<std::size_t>(std::max(this->numOutputs.load(std::memory_order_relaxed), 0)), nullptr);
}

template <typename T> int AudioPluginFinal<T>::getState(char** data) {
    if (data != nullptr)
        *data = nullptr;
    return T::getState(data);
}

template <typename T> bool AudioPluginFinal<T>::setState(const char* data, int size) {
    const std::lock_guard<std::recursive_mutex> changing(changeLock);
    // In real time a load that may run beside the blocks leaves them to the plug-in; any other
    // holds the lock, and blocks arriving meanwhile play processUnavailable (offline they wait).
    if (this->loadsStateBesideProcess() && !offlineRequest.load(std::memory_order_acquire))
        return T::setState(data, size);
    const std::lock_guard<RecursiveBenaphore> lock(configurationLock);
    return T::setState(data, size);
}

template <typename T> int AudioPluginFinal<T>::getParameterCount() {
    return parameters.count();
}

template <typename T> const char* AudioPluginFinal<T>::getParameterId(int index) {
    const auto* record = parameters.find(index);
    return record != nullptr ? record->id.c_str() : "";
}

template <typename T> int AudioPluginFinal<T>::getParameterIndex(const char* id) {
    return parameters.indexOf(id);
}

template <typename T> const char* AudioPluginFinal<T>::getParameterName(int index) {
    const auto* record = parameters.find(index);
    return record != nullptr ? record->name.c_str() : "";
}

template <typename T> float AudioPluginFinal<T>::getParameterDefaultValue(int index) {
    const auto* record = parameters.find(index);
    return record != nullptr ? record->defaultValue.load(std::memory_order_relaxed) : 0.0f;
}

template <typename T> float AudioPluginFinal<T>::getParameterValue(int index) {
    const auto* record = parameters.find(index);
    return record != nullptr ? record->value.load(std::memory_order_relaxed) : 0.0f;
}

template <typename T> void AudioPluginFinal<T>::setParameterValue(int index, float value) {
    if (parameters.setValue(index, value))
        notifyObservers(Toolkit::ParameterValueChanged, &index);
}

template <typename T> void AudioPluginFinal<T>::getParameterEditString(int index, float value, char* out) {
    this->writeParameterEditString(index, value, out, Toolkit::PluginInterface::kUnsizedTextBufferSize);
}

template <typename T>
float AudioPluginFinal<T>::getParameterValueFromEditString(int index, const char* text) {
    const auto* record = parameters.find(index);
    if (record == nullptr || text == nullptr)
        return -1.0f;
    return record->format->fromEditString(text);
}

template <typename T> void AudioPluginFinal<T>::getParameterDisplayString(int index, float value, char* out) {
    this->writeParameterDisplayString(index, value, out, Toolkit::PluginInterface::kUnsizedTextBufferSize);
}

template <typename T> const char* AudioPluginFinal<T>::getParameterDisplaySuffix(int index) {
    const auto* record = parameters.find(index);
    return record != nullptr ? record->format->displaySuffix().c_str() : "";
}

template <typename T> bool AudioPluginFinal<T>::isParameterEditing(int index) {
    const auto* record = parameters.find(index);
    return record != nullptr && record->editCount.load(std::memory_order_relaxed) > 0;
}

template <typename T> bool AudioPluginFinal<T>::isParameterAutomatable(int index) {
    const auto* record = parameters.find(index);
    return record != nullptr && record->automatable;
}

template <typename T>
void AudioPluginFinal<T>::queryChannelConfig(std::uint32_t* inMask, std::uint32_t* outMask,
                                             std::uint32_t* outputCount) {
    if (inMask != nullptr)
        *inMask = Toolkit::speakerLayoutToLegacySpeakerMask(inputMask.load(std::memory_order_relaxed));
    if (outMask != nullptr)
        *outMask = Toolkit::speakerLayoutToLegacySpeakerMask(outputMask.load(std::memory_order_relaxed));
    if (outputCount != nullptr)
        *outputCount = outputBusCount.load(std::memory_order_relaxed);
}

template <typename T> int AudioPluginFinal<T>::getNoteExpressionCount() {
    return noteExpressions.count();
}
template <typename T> int AudioPluginFinal<T>::getNoteExpressionTypeId(int index) {
    return noteExpressions.typeIdAt(index);
}
template <typename T> const char* AudioPluginFinal<T>::getNoteExpressionTitle(int index) {
    return noteExpressions.titleAt(index);
}
template <typename T> const char* AudioPluginFinal<T>::getNoteExpressionShortTitle(int index) {
    return noteExpressions.shortTitleAt(index);
}
template <typename T> const char* AudioPluginFinal<T>::getNoteExpressionUnits(int index) {
    return noteExpressions.unitsAt(index);
}
template <typename T> float AudioPluginFinal<T>::getNoteExpressionDefault(int index) {
    return noteExpressions.defaultAt(index);
}
template <typename T> std::uint32_t AudioPluginFinal<T>::getNoteExpressionFlags(int index) {
    return noteExpressions.flagsAt(index);
}
template <typename T>
void AudioPluginFinal<T>::getNoteExpressionString(std::uint32_t typeId, float value, char* out) {
    noteExpressions.writeString(typeId, value, out, Toolkit::PluginInterface::kUnsizedTextBufferSize);
}
template <typename T>
float AudioPluginFinal<T>::getNoteExpressionValue(std::uint32_t typeId, const char* text) {
    return noteExpressions.valueFromString(typeId, text);
}

template <typename T> int AudioPluginFinal<T>::getKeyswitchCount() {
    return keyswitches.count();
}
template <typename T> int AudioPluginFinal<T>::getKeyswitchTypeId(int index) {
    return keyswitches.typeIdAt(index);
}
template <typename T> const char* AudioPluginFinal<T>::getKeyswitchTitle(int index) {
    return keyswitches.titleAt(index);
}
template <typename T> const char* AudioPluginFinal<T>::getKeyswitchShortTitle(int index) {
    return keyswitches.shortTitleAt(index);
}
template <typename T> std::uint32_t AudioPluginFinal<T>::getKeyswitchMin(int index) {
    return keyswitches.minKeyAt(index);
}
template <typename T> std::uint32_t AudioPluginFinal<T>::getKeyswitchMax(int index) {
    return keyswitches.maxKeyAt(index);
}

template <typename T> int AudioPluginFinal<T>::getParameterHostId(int index) {
    const auto* record = parameters.find(index);
    return record != nullptr ? static_cast<int>(record->hostId) : -1;
}

template <typename T> int AudioPluginFinal<T>::getParameterIndexFromHostIndex(int hostId) {
    return parameters.indexFromHostId(hostId);
}

template <typename T>
bool AudioPluginFinal<T>::isCurrentConfiguration(std::uint64_t inMask, std::uint64_t outMask,
                                                 std::uint32_t outputCount) const {
    return inMask == inputMask.load(std::memory_order_relaxed) &&
           outMask == outputMask.load(std::memory_order_relaxed) &&
           outputCount == outputBusCount.load(std::memory_order_relaxed);
}

template <typename T>
bool AudioPluginFinal<T>::isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask,
                                                     std::uint32_t outputCount) {
    if (isCurrentConfiguration(inMask, outMask, outputCount))
        return true;
    bool supported = false;
    AudioPluginBase::guarded("isChannelConfigSupported3D", [&] {
        supported = T::isChannelConfigSupported3D(inMask, outMask, outputCount);
    });
    return supported;
}

template <typename T>
void AudioPluginFinal<T>::setupChannelConfig3D(std::uint64_t inMask, std::uint64_t outMask,
                                               std::uint32_t outputCount) {
    // Held for the whole change, so the audio thread never sees a half-made configuration.
    const std::lock_guard<std::recursive_mutex> changing(changeLock);
    const std::lock_guard<RecursiveBenaphore> lock(configurationLock);
    if (!isChannelConfigSupported3D(inMask, outMask, outputCount))
        return;
    if (isCurrentConfiguration(inMask, outMask, outputCount))
        return;
    restartAround([&] {
        const std::uint64_t previousIn = inputMask.load(std::memory_order_relaxed);
        const std::uint64_t previousOut = outputMask.load(std::memory_order_relaxed);
        const std::uint32_t previousCount = outputBusCount.load(std::memory_order_relaxed);
        storeConfiguration(inMask, outMask, outputCount);
        // A set-up that fails leaves the plug-in's channels as they were: so does the configuration.
        // A failed allocation is the caller's to hear of.
        bool applied = false;
        try {
            applied = Toolkit::guardedPassingOutOfMemory(
                {}, "setupChannelConfig3D", [&] { T::setupChannelConfig3D(inMask, outMask, outputCount); });
        } catch (...) {
            storeConfiguration(previousIn, previousOut, previousCount);
            throw;
        }
        if (!applied)
            storeConfiguration(previousIn, previousOut, previousCount);
    });
}

template <typename T>
void AudioPluginFinal<T>::storeConfiguration(std::uint64_t inMask, std::uint64_t outMask,
                                             std::uint32_t outputCount) noexcept {
    inputMask.store(inMask, std::memory_order_relaxed);
    outputMask.store(outMask, std::memory_order_relaxed);
    outputBusCount.store(outputCount, std::memory_order_relaxed);
    this->numInputs.store(std::popcount(inMask), std::memory_order_relaxed);
    const auto outputs = static_cast<std::uint64_t>(std::popcount(outMask)) * outputCount;
    this->numOutputs.store(static_cast<std::int32_t>(std::min<std::uint64_t>(outputs, INT32_MAX)),
                           std::memory_order_relaxed);
}

template <typename T>
void AudioPluginFinal<T>::getChannelConfig3D(std::uint64_t* inMask, std::uint64_t* outMask,
                                             std::uint32_t* outputCount) {
    if (inMask != nullptr)
        *inMask = inputMask.load(std::memory_order_relaxed);
    if (outMask != nullptr)
        *outMask = outputMask.load(std::memory_order_relaxed);
    if (outputCount != nullptr)
        *outputCount = outputBusCount.load(std::memory_order_relaxed);
}

template <typename T> bool AudioPluginFinal<T>::notifyObservers(int what, void* data) {
    return observers.notify(what, data);
}

template <typename T> void AudioPluginFinal<T>::init() {
    T::init();
    addParameter("bypass", "Bypass", AudioPluginBase::bypassParameterFormat(), &this->bypassValue,
                 &this->bypassChanged, 0.0f, true, -1);
}

template <typename T> float AudioPluginFinal<T>::getParameterMappedValue(int index) {
    const auto* record = parameters.find(index);
    return record != nullptr ? record->mappedValue.load(std::memory_order_relaxed) : 0.0f;
}

template <typename T> void AudioPluginFinal<T>::setParameterMappedValue(int index, float mappedValue) {
    if (parameters.setMappedValue(index, mappedValue))
        notifyObservers(Toolkit::ParameterValueChanged, &index);
}

template <typename T> void AudioPluginFinal<T>::setParameterEditing(int index, bool editing) {
    if (parameters.setEditing(index, editing))
        notifyObservers(Toolkit::ParameterEditChanged, &index);
}

template <typename T> void AudioPluginFinal<T>::setParameterName(int index, const std::string& name) {
    parameters.setName(index, name);
}

template <typename T> void AudioPluginFinal<T>::setParameterDefaultValue(int index, float normalisedDefault) {
    parameters.setDefaultValue(index, normalisedDefault);
}

template <typename T>
std::shared_ptr<typename AudioPluginFinal<T>::ParameterFormat>
AudioPluginFinal<T>::getParameterFormat(int index) {
    const auto* record = parameters.find(index);
    return record != nullptr ? record->format : nullptr;
}

template <typename T>
int AudioPluginFinal<T>::addParameter(const char* id, const char* name,
                                      std::shared_ptr<ParameterFormat> format, float* boundValue,
                                      bool* boundChanged, float defaultMappedValue, bool automatable,
                                      int hostId) {
    return parameters.add(id, name, std::move(format), boundValue, boundChanged, defaultMappedValue,
                          automatable, hostId);
}

template <typename T> void AudioPluginFinal<T>::applyParameterChange(int index) {
    parameters.applyChange(index);
}
template <typename T> void AudioPluginFinal<T>::applyParameterChanges() {
    parameters.applyChanges();
}

template <typename T> Toolkit::HostTimeInfo* AudioPluginFinal<T>::getHostTimeInfo() {
    // Asked at most once per processed block; the block entry clears the mark. The record starts
    // from zeros each time, so fields no adapter fills (or a request nobody answers any more) never
    // carry an earlier block's transport.
    if (!hostTimeFetched.exchange(true, std::memory_order_relaxed)) {
        hostTime = Toolkit::HostTimeInfo{};
        if (!notifyObservers(Toolkit::HostTimeInfoRequest, &hostTime))
            hostTime = Toolkit::HostTimeInfo{};
    }
    return &hostTime;
}

template <typename T> void AudioPluginFinal<T>::setLatency(int samples) {
    if (samples < 0)
        return;
    if (this->latency.exchange(samples, std::memory_order_relaxed) == samples)
        return;
    notifyObservers(Toolkit::LatencyChanged, nullptr);
}

template <typename T>
void AudioPluginFinal<T>::addNoteExpression(std::uint32_t typeId, const char* title, const char* shortTitle,
                                            const char* units, std::uint32_t flags,
                                            std::shared_ptr<ParameterFormat> format, float defaultValue) {
    noteExpressions.add(typeId, title, shortTitle, units, flags, std::move(format), defaultValue);
}

template <typename T>
void AudioPluginFinal<T>::addKeyswitch(std::uint32_t typeId, const char* title, const char* shortTitle,
                                       std::uint32_t minKey, std::uint32_t maxKey) {
    keyswitches.add(typeId, title, shortTitle, minKey, maxKey);
}

template <typename T> std::string AudioPluginFinal<T>::getHostName() {
    char name[Toolkit::kHostNameBufferSize] = {};
    notifyObservers(Toolkit::HostNameRequest, name);
    name[Toolkit::kHostNameBufferSize - 1] = '\0';
    return name;
}

template <typename T> std::string AudioPluginFinal<T>::getPluginFormat() {
    char format[Toolkit::kPluginFormatBufferSize] = {};
    notifyObservers(Toolkit::PluginFormatRequest, format);
    format[Toolkit::kPluginFormatBufferSize - 1] = '\0';
    return format;
}

template <typename T> void AudioPluginFinal<T>::postNotification(int id) {
    notifyObservers(Toolkit::ScriptNotification, &id);
}
