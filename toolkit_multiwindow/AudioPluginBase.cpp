/*
 * Gives the plug-in base its default behaviour: most hooks do nothing or report nothing, channel
 * counts and latency come from atomics, and legacy speaker masks are turned into speaker layouts
 * for the 3D hooks. getState wraps saveState's object of parameters, custom data and editor meta
 * in a root with version 0. It writes that root with StateChunkWriter into a new[] buffer, which
 * the caller releases through freeState. setState parses with a nesting bound, checks the version
 * and passes data to loadState, which checks member types before applying anything. Both run
 * inside guarded, and a false result from it gives 0 or false.
 */
#include "toolkit_multiwindow/AudioPluginBase.h"

#include "toolkit_multiwindow/BoundedJsonParser.h"
#include "toolkit_multiwindow/BoundedText.h"
#include "toolkit_multiwindow/JsonTeardown.h"
#include "toolkit_multiwindow/LegacySpeakerMask.h"
#include "toolkit_multiwindow/OnOffParameterFormat.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "toolkit_multiwindow/SpeakerLayout.h"
#include "toolkit_multiwindow/StateChunkCheck.h"
#include "toolkit_multiwindow/StateChunkWriter.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// The bounded copy with the int sizes of the plug-in interface.
int copyBounded(const char* text, char* out, int size) {
    // A size of 0 or less is passed as no room; the length copy returns is capped at INT_MAX for
    // the int interface.
    const std::size_t length =
        Toolkit::BoundedText::copy(text, out, size > 0 ? static_cast<std::size_t>(size) : 0);
    return static_cast<int>(std::min<std::size_t>(length, INT_MAX));
}

} // namespace

AudioPluginBase::AudioPluginBase() = default;
AudioPluginBase::~AudioPluginBase() {
    // A destructor may run where memory has run out: the meta tree goes without needing any.
    Toolkit::JsonTeardown<nlohmann::json>::empty(meta);
}

// Reports no properties by default.
bool AudioPluginBase::queryProperty(const char*, void*, int) {
    return false;
}

int AudioPluginBase::getNumOutputs() {
    // A relaxed load: the count is read on its own, and no other data is ordered by it.
    return numOutputs.load(std::memory_order_relaxed);
}
int AudioPluginBase::getNumInputs() {
    return numInputs.load(std::memory_order_relaxed);
}
int AudioPluginBase::getNumMidiInputs() {
    return numMidiInputs;
}
int AudioPluginBase::getNumMidiOutputs() {
    return 0;
}
int AudioPluginBase::getNumSideChainInputs() {
    return 0;
}

std::uint32_t AudioPluginBase::getSideChainConfig() {
    // The default 3D side-chain layout is Mono, turned into the legacy mask.
    return Toolkit::speakerLayoutToLegacySpeakerMask(getSideChainConfig3D());
}

void AudioPluginBase::setSideChainActive(bool active) {
    sideChainActive.store(active, std::memory_order_relaxed);
}

// Host settings are ignored by default, and start always reports success.
void AudioPluginBase::setSampleRate(float) {}
void AudioPluginBase::setBlockSize(int) {}
void AudioPluginBase::setProcessingOption(int) {}
void AudioPluginBase::setOffline(bool) {}
void AudioPluginBase::reset() {}
bool AudioPluginBase::start() {
    return true;
}
void AudioPluginBase::stop() {}

Toolkit::MidiEvent* AudioPluginBase::getMidiOutputEvents() {
    return midiOutputEvents.empty() ? nullptr : midiOutputEvents.data();
}

int AudioPluginBase::getNumMidiOutputEvents() {
    return static_cast<int>(midiOutputEvents.size());
}

void AudioPluginBase::addMidiInputEvents(const Toolkit::MidiEvent* events, int count) {
    // Ignored when the plug-in takes no MIDI input, or when the batch is null or empty.
    if (getNumMidiInputs() == 0 || events == nullptr || count <= 0)
        return;
    const std::size_t needed = midiInputEvents.size() + static_cast<std::size_t>(count);
    // Capacity grows in whole steps of kMidiEventBlock: with a block of B, a capacity of B and B +
    // 1 events needed, the loop reserves 2B.
    if (needed > midiInputEvents.capacity()) {
        std::size_t capacity = midiInputEvents.capacity();
        while (capacity < needed)
            capacity += kMidiEventBlock;
        midiInputEvents.reserve(capacity);
    }
    midiInputEvents.insert(midiInputEvents.end(), events, events + count);
}

void AudioPluginBase::process(float**, float**, int) {}

// With data null the chunk is still built and its size returned, but no buffer is made.
int AudioPluginBase::getState(char** data) {
    int size = 0;
    const bool written = guarded("getState", [&] {
        nlohmann::json root = nlohmann::json::object();
        // Keeps root under JsonTeardown for the rest of the lambda, including when it is left by
        // an exception.
        const Toolkit::JsonTeardown<nlohmann::json> rootTeardown(root);
        root["version"] = 0;
        nlohmann::json state = saveState();
        const Toolkit::JsonTeardown<nlohmann::json> stateTeardown(state);
        // An empty state leaves out the data member, and setState refuses a chunk that has no
        // data.
        if (!state.empty())
            root["data"] = std::move(state);
        const std::string text = Toolkit::StateChunkWriter::write(root);
        // The size must fit the int return value.
        if (text.size() > static_cast<std::size_t>(INT_MAX))
            throw std::length_error("State chunk too large");
        if (data != nullptr) {
            // Made with new[], so it must come back through freeState, which uses delete[].
            char* buffer = new char[text.size()];
            std::memcpy(buffer, text.data(), text.size());
            *data = buffer;
        }
        size = static_cast<int>(text.size());
    });
    // A failure inside guarded gives size 0 and, when a pointer was passed, sets it to null.
    if (!written) {
        if (data != nullptr)
            *data = nullptr;
        return 0;
    }
    return size;
}

void AudioPluginBase::freeState(char* data) {
    delete[] data;
}

bool AudioPluginBase::setState(const char* data, int size) {
    // Null or empty input is refused before any parsing.
    if (data == nullptr || size <= 0)
        return false;
    bool loaded = false;
    guarded("setState", [&] {
        // Strict, and refused before anything is applied when nested too deeply.
        std::optional<nlohmann::json> parsed = Toolkit::BoundedJsonParser::parse<nlohmann::json>(
            std::string_view(data, static_cast<std::size_t>(size)), Toolkit::StateChunkWriter::kMaxNesting);
        if (!parsed)
            return;
        // Its destructor must not need memory: this may be the call that found none.
        const Toolkit::JsonTeardown<nlohmann::json> teardown(*parsed);
        // Only an object root with both a version member and a data member is read.
        if (!parsed->is_object())
            return;
        const nlohmann::json& root = *parsed;
        const auto version = root.find("version");
        if (version == root.end())
            return;
        const std::optional<std::int32_t> number = readStateInt32(*version);
        // Versions above 0 are refused, and 0 or negative ones load. Through readStateInt32, 0.5
        // reads as 0 and loads, true reads as 1 and is refused, and 4294967297 keeps its low 32
        // bits, so it reads as 1.
        if (!number || *number > 0)
            return;
        const auto state = root.find("data");
        if (state == root.end())
            return;
        loaded = loadState(*state);
    });
    return loaded;
}

int AudioPluginBase::getLatency() {
    return latency.load(std::memory_order_relaxed);
}
int AudioPluginBase::getTailLength() {
    return tailLength;
}

bool AudioPluginBase::isChannelConfigSupported(std::uint32_t legacyIn, std::uint32_t legacyOut,
                                               std::uint32_t outputCount) {
    return isChannelConfigSupported3D(Toolkit::legacySpeakerMaskToSpeakerLayout(legacyIn),
                                      Toolkit::legacySpeakerMaskToSpeakerLayout(legacyOut), outputCount);
}

void AudioPluginBase::setupChannelConfig(std::uint32_t legacyIn, std::uint32_t legacyOut,
                                         std::uint32_t outputCount) {
    setupChannelConfig3D(Toolkit::legacySpeakerMaskToSpeakerLayout(legacyIn),
                         Toolkit::legacySpeakerMaskToSpeakerLayout(legacyOut), outputCount);
}

bool AudioPluginBase::isChannelConfigSupported3D(std::uint64_t, std::uint64_t, std::uint32_t) {
    return false;
}
void AudioPluginBase::setupChannelConfig3D(std::uint64_t, std::uint64_t, std::uint32_t) {}
std::uint64_t AudioPluginBase::getSideChainConfig3D() {
    return Toolkit::SpeakerLayout::Mono;
}

// Observers get a pointer to the stored member copy, not to newMeta.
bool AudioPluginBase::setMeta(const nlohmann::json& newMeta) {
    meta = newMeta;
    notifyObservers(Toolkit::GuiDataLoaded, &meta);
    return true;
}

void AudioPluginBase::init() {}
void AudioPluginBase::reservedHook() {}
std::string AudioPluginBase::reservedText() {
    return {};
}

nlohmann::json AudioPluginBase::saveState() {
    // Made an object before any member is added: the library's operator[] turns a null value into
    // an object and keeps it half made when that allocation fails.
    nlohmann::json result = nlohmann::json::object();
    nlohmann::json parameters = saveParameters();
    if (!parameters.empty())
        result["parameters"] = std::move(parameters);
    // custom is always written, as null by default, and the load check accepts null there.
    result["custom"] = saveCustom();
    // An open editor stores its data into meta now.
    notifyObservers(Toolkit::SaveGuiData, &meta);
    // Meta is saved only when it is non-empty, so loading a chunk without it keeps the current
    // meta.
    if (!meta.empty())
        result["meta"] = meta;
    return result;
}

bool AudioPluginBase::loadState(const nlohmann::json& data) {
    // Refused before anything is applied: a member of the wrong type would only leave its part at
    // the defaults. A plug-in without custom data of its own writes null there.
    if (const auto fault = Toolkit::StateChunkCheck::memberFault(data, Toolkit::StateChunkCheck::Custom::ObjectOrNull)) {
        spdlog::error("setState: the state is refused: {}", *fault);
        return false;
    }
    if (const auto parameters = data.find("parameters"); parameters != data.end())
        loadParameters(*parameters);
    if (const auto custom = data.find("custom"); custom != data.end()) {
        // A failed custom load returns before meta is read, but the parameters are already applied
        // by then.
        if (!loadCustom(*custom))
            return false;
    }
    if (const auto loadedMeta = data.find("meta"); loadedMeta != data.end())
        return setMeta(*loadedMeta);
    return true;
}

// Stores each parameter's mapped value as a double under its id; a null id uses the empty key, and
// when ids repeat the last index wins.
nlohmann::json AudioPluginBase::saveParameters() {
    nlohmann::json result = nlohmann::json::object();
    for (int index = 0; index < getParameterCount(); ++index) {
        const char* id = getParameterId(index);
        result[id != nullptr ? id : ""] = static_cast<double>(getParameterMappedValue(index));
    }
    return result;
}

void AudioPluginBase::loadParameters(const nlohmann::json& parameters) {
    const int count = getParameterCount();
    // One flag per index known at the start, set when the chunk gave that parameter a usable
    // value.
    std::vector<bool> named(static_cast<std::size_t>(std::max(count, 0)), false);
    // items() also walks arrays (keys "0", "1", ...) and single values (key ""), which name no
    // parameter of ours, so such a value resets every parameter.
    for (const auto& [key, value] : parameters.items()) {
        // Non-numeric values, including nested objects, are skipped and so leave their parameter
        // to be reset.
        if (!value.is_number())
            continue;
        const int index = getParameterIndex(key.c_str());
        if (index < 0 || index >= count)
            continue;
        const double number = value.get<double>();
        // Beyond a float a number is no value of any format; the parameter returns to its default.
        if (!std::isfinite(number) || std::fabs(number) > static_cast<double>(FLT_MAX))
            continue;
        setParameterMappedValue(index, static_cast<float>(number));
        named[static_cast<std::size_t>(index)] = true;
    }
    // Every parameter not set above returns to its default. The count is read again here, and any
    // index at or past the first count has no flag, so it is reset too.
    for (int index = 0; index < getParameterCount(); ++index) {
        if (index < count && named[static_cast<std::size_t>(index)])
            continue;
        setParameterValue(index, getParameterDefaultValue(index));
    }
}

nlohmann::json AudioPluginBase::saveCustom() {
    return nullptr;
}
bool AudioPluginBase::loadCustom(const nlohmann::json&) {
    return true;
}

bool AudioPluginBase::reservedFlag() {
    return true;
}

// Copies the first min(numInputs, numOutputs) inputs into the outputs and zeroes the rest; with
// null inputs every output is zeroed. For 2 inputs and 4 outputs, channels 0 and 1 are copied and
// 2 and 3 are cleared.
void AudioPluginBase::processBypassed(float** inputs, float** outputs, int numSamples) {
    if (outputs == nullptr || numSamples <= 0)
        return;
    const int outputCount = std::max(numOutputs.load(std::memory_order_relaxed), 0);
    const int copied =
        inputs != nullptr ? std::clamp(numInputs.load(std::memory_order_relaxed), 0, outputCount) : 0;
    const auto bytes = static_cast<std::size_t>(numSamples) * sizeof(float);
    for (int channel = 0; channel < outputCount; ++channel) {
        float* out = outputs[channel];
        if (out == nullptr)
            continue;
        const float* in = channel < copied ? inputs[channel] : nullptr;
        // A buffer shared by input and output already holds the input.
        if (in == out)
            continue;
        // memmove allows input and output ranges that overlap.
        if (in != nullptr)
            std::memmove(out, in, bytes);
        else
            std::memset(out, 0, bytes);
    }
}

// Takes the smaller of the host block size and the largest piece, unless one of them is 0
// (negatives count as 0), in which case the other is used: 512 and 128 give 128, and 0 and 128
// give 128.
int AudioPluginBase::getPieceLength() {
    const int host = std::max(getBlockSize(), 0);
    const int largest = std::max(getLargestPiece(), 0);
    if (host == 0 || largest == 0)
        return std::max(host, largest);
    return std::min(host, largest);
}

void AudioPluginBase::processUnavailable(float** inputs, float** outputs, int numSamples) {
    processBypassed(inputs, outputs, numSamples);
}

// Returns -1 when the parameter has no format; otherwise it returns what the bounded copy of the
// format's edit text returns.
int AudioPluginBase::writeParameterEditString(int index, float value, char* out, int size) {
    const auto format = getParameterFormat(index);
    if (!format)
        return -1;
    return copyBounded(format->toEditString(value).c_str(), out, size);
}

int AudioPluginBase::writeParameterDisplayString(int index, float value, char* out, int size) {
    const auto format = getParameterFormat(index);
    if (!format)
        return -1;
    return copyBounded(format->toDisplayString(value).c_str(), out, size);
}

int AudioPluginBase::writeNoteExpressionString(std::uint32_t typeId, float value, char* out, int size) {
    // The unsized form writes at most kUnsizedTextBufferSize bytes, so a local buffer of that
    // size takes its whole text.
    char text[kUnsizedTextBufferSize] = {};
    getNoteExpressionString(typeId, value, text);
    // Ends the text even when the call filled every byte.
    text[kUnsizedTextBufferSize - 1] = '\0';
    return copyBounded(text, out, size);
}

// Reads a JSON number or bool as an int32. Integers keep their low 32 bits, floats are truncated
// toward zero, true and false give 1 and 0, and any other type gives nullopt. NaN, or a float at
// or above 2147483648 or at or below -2147483649, gives INT32_MIN, while -2147483648.5 truncates
// to -2147483648.
std::optional<std::int32_t> AudioPluginBase::readStateInt32(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::number_integer:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value.get<std::int64_t>()));
    case Type::number_unsigned:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
    case Type::number_float: {
        const double number = value.get<double>();
        if (std::isnan(number) || number >= 2147483648.0 || number <= -2147483649.0)
            return INT32_MIN;
        return static_cast<std::int32_t>(number);
    }
    case Type::boolean:
        return value.get<bool>() ? 1 : 0;
    default:
        return std::nullopt;
    }
}

std::shared_ptr<Toolkit::PluginUtility::OnOffParameterFormat> AudioPluginBase::bypassParameterFormat() {
    // One format is made on the first call, and every call returns a shared_ptr to that same
    // object.
    static const auto format = std::make_shared<OnOffParameterFormat>();
    return format;
}
