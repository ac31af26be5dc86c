#include "toolkit_multiwindow/wrappers/aax/AaxWrapperParameters.h"

#include "platform/aax/AAX_CBinaryDisplayDelegate.h"
#include "platform/aax/AAX_CBinaryTaperDelegate.h"
#include "platform/aax/AAX_CLinearTaperDelegate.h"
#include "platform/aax/AAX_CParameter.h"
#include "platform/aax/AAX_CString.h"
#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_IMIDINode.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/HostCallGuard.h"
#include "toolkit_multiwindow/PluginFactories.h"
#include "toolkit_multiwindow/wrappers/aax/AaxContextLayout.h"
#include "toolkit_multiwindow/wrappers/aax/AaxHostTime.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace halvo::aax {

namespace {

constexpr int kObservedCodes[] = {Toolkit::ParameterEditChanged,   Toolkit::ParameterValueChanged,
                                  Toolkit::ParameterTitlesChanged, Toolkit::LatencyChanged,
                                  Toolkit::HostTimeInfoRequest,    Toolkit::HostNameRequest,
                                  Toolkit::PluginFormatRequest};
constexpr char kHostName[] = "Avid Pro Tools";
constexpr char kFormatName[] = "AAX";
constexpr std::uint32_t kContinuousSteps = 0x7FFFFFFF;
constexpr std::uint8_t kSysexStart = 0xF0;
constexpr std::uint8_t kSysexEnd = 0xF7;
constexpr int kMidiPacketBytes = 4;
constexpr char kPluginBypassId[] = "bypass";

struct ParameterTitles {
    std::uint32_t count;
    const std::int32_t* indices;
};

template <typename T> T* field(void* const* context, std::int32_t index) noexcept {
    return static_cast<T*>(context[index]);
}

// The length in bytes of the first maxChars UTF-8 characters of text.
std::size_t utf8Prefix(const std::string& text, std::int32_t maxChars) noexcept {
    std::size_t bytes = 0;
    for (std::int32_t chars = 0; bytes < text.size() && chars < maxChars; ++chars) {
        ++bytes;
        while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
            ++bytes;
    }
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle

const char* AaxWrapperParameters::hostParameterId(Toolkit::PluginInterface& plugin, int index) {
    const char* id = plugin.getParameterId(index);
    return id != nullptr && std::strcmp(id, kPluginBypassId) == 0 ? kAAX_ParamID_MasterBypass : id;
}

AAX_CEffectParameters* AaxWrapperParameters::create() {
    return Toolkit::guarded(Toolkit::kAaxLogPrefix, "create", static_cast<AAX_CEffectParameters*>(nullptr),
                            [] { return static_cast<AAX_CEffectParameters*>(new AaxWrapperParameters()); });
}

AaxWrapperParameters::AaxWrapperParameters() {
    pluginInstance = createPluginInstance();
    for (const int code : kObservedCodes)
        pluginInstance->addObserver(this, code);
}

AaxWrapperParameters::~AaxWrapperParameters() {
    if (pluginInstance == nullptr)
        return;
    releaseCachedState();
    AudioPluginBase* plugin = pluginInstance;
    Toolkit::guarded(Toolkit::kAaxLogPrefix, "destroy", 0, [plugin] {
        plugin->stop();
        plugin->destroy();
        return 0;
    });
    pluginInstance = nullptr;
}

AAX_Result AaxWrapperParameters::EffectInit() {
    AudioPluginBase* plugin = pluginInstance;
    if (plugin == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // The format has no code of its own for exhausted memory: such an instance is not initialised.
    return Toolkit::guardedAnsweringOutOfMemory(
        Toolkit::kAaxLogPrefix, "EffectInit", static_cast<AAX_Result>(AAX_ERROR_NOT_INITIALIZED),
        static_cast<AAX_Result>(AAX_ERROR_NOT_INITIALIZED), [&]() -> AAX_Result {
            addParameters();

            AAX_EStemFormat inputStem = AAX_eStemFormat_None;
            AAX_EStemFormat outputStem = AAX_eStemFormat_None;
            if (mController != nullptr) {
                mController->GetInputStemFormat(&inputStem);
                mController->GetOutputStemFormat(&outputStem);
            }
            std::uint64_t inputMask = plugin->isInstrument() ? 0 : aaxStemFormatToSpeakerLayout(inputStem);
            std::uint64_t outputMask = aaxStemFormatToSpeakerLayout(outputStem);
            std::uint32_t busCount = 0;
            if (outputMask != 0) {
                const auto channels = static_cast<std::uint32_t>(std::popcount(outputMask));
                for (std::uint32_t count = kMaxChannels / channels; count >= 1 && busCount == 0; --count)
                    if (plugin->isChannelConfigSupported3D(inputMask, outputMask, count))
                        busCount = count;
            }
            if (busCount == 0) {
                // A pair the plug-in refuses (mono in, mono out for the reverb) runs as stereo.
                inputMask = Toolkit::SpeakerLayout::Stereo;
                outputMask = Toolkit::SpeakerLayout::Stereo;
                busCount = 1;
            }
            plugin->setupChannelConfig3D(inputMask, outputMask, busCount);
            plugin->setBlockSize(kScratchSize);
            AAX_CSampleRate sampleRate = 0.0f;
            if (mController == nullptr || mController->GetSampleRate(&sampleRate) != AAX_SUCCESS)
                sampleRate = 44100.0f;
            plugin->setSampleRate(sampleRate);
            // A plug-in that could not be prepared would only pass its input.
            if (!plugin->start())
                return AAX_ERROR_NOT_INITIALIZED;

            inputChannelCount = static_cast<std::int32_t>(AAX_STEM_FORMAT_CHANNEL_COUNT(inputStem));
            outputChannelCount = static_cast<std::int32_t>(AAX_STEM_FORMAT_CHANNEL_COUNT(outputStem));
            hostOutputChannels = outputChannelCount * static_cast<std::int32_t>(busCount);
            silentInputBuffer.fill(0.0f);
            discardOutputBuffer.fill(0.0f);
            aaxChannelOrderMap(inputChannelMap, inputStem);
            aaxChannelOrderMap(outputChannelMap, outputStem);
            return AAX_SUCCESS;
        });
}

void AaxWrapperParameters::addParameters() {
    AudioPluginBase& plugin = *pluginInstance;
    const int count = plugin.getParameterCount();
    const int bypassIndex = plugin.getParameterIndex(kPluginBypassId);
    if (bypassIndex >= 0) {
        auto* bypass = new AAX_CParameter<bool>(kAAX_ParamID_MasterBypass, AAX_CString("Bypass"), false,
                                                AAX_CBinaryTaperDelegate<bool>(),
                                                AAX_CBinaryDisplayDelegate<bool>("bypass", "on"), true);
        bypass->SetNumberOfSteps(2);
        bypass->SetType(AAX_eParameterType_Discrete);
        mParameterManager.AddParameter(bypass);
        const PacketHandler handler(&mParameterManager, this, bypassIndex, true);
        mPacketDispatcher.RegisterPacket(kAAX_ParamID_MasterBypass, context::kBypassPort, &handler);
    }
    for (int index = 0; index < count; ++index) {
        if (index == bypassIndex)
            continue;
        const char* id = plugin.getParameterId(index);
        auto* parameter = new AAX_CParameter<float>(
            id, AAX_CString(plugin.getParameterName(index)), plugin.getParameterDefaultValue(index),
            AAX_CLinearTaperDelegate<float, 0>(0.0f, 1.0f), DisplayDelegate(&plugin, index),
            plugin.isParameterAutomatable(index));
        parameter->SetNumberOfSteps(kContinuousSteps);
        parameter->SetType(AAX_eParameterType_Continuous);
        mParameterManager.AddParameter(parameter);
        // The context reserves ports for this many parameters; further ones get no packets.
        if (index < context::kMaxParameterPorts) {
            const PacketHandler handler(&mParameterManager, this, index);
            mPacketDispatcher.RegisterPacket(id, context::kFirstParameterPort + index, &handler);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Fields, chunks and host notifications

AAX_Result AaxWrapperParameters::ResetFieldData(AAX_CFieldIndex inFieldIndex, void* oData,
                                                std::uint32_t inDataSize) const {
    if (inFieldIndex != context::kInstance)
        return AAX_CEffectParameters::ResetFieldData(inFieldIndex, oData, inDataSize);
    if (oData == nullptr || inDataSize < sizeof(void*))
        return AAX_ERROR_NULL_OBJECT;
    std::memset(oData, 0, inDataSize);
    const AaxWrapperParameters* self = this;
    std::memcpy(oData, &self, sizeof self);
    return AAX_SUCCESS;
}

AAX_Result AaxWrapperParameters::GetNumberOfChunks(std::int32_t* oNumChunks) const {
    const AAX_Result result = AAX_CEffectParameters::GetNumberOfChunks(oNumChunks);
    if (result == AAX_SUCCESS)
        ++*oNumChunks;
    return result;
}

AAX_Result AaxWrapperParameters::GetChunkIDFromIndex(std::int32_t iIndex, AAX_CTypeID* oChunkID) const {
    std::int32_t sdkChunks = 0;
    AAX_CEffectParameters::GetNumberOfChunks(&sdkChunks);
    if (iIndex != sdkChunks)
        return AAX_CEffectParameters::GetChunkIDFromIndex(iIndex, oChunkID);
    if (oChunkID == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *oChunkID = kStateChunkID;
    return AAX_SUCCESS;
}

void AaxWrapperParameters::releaseCachedState() const noexcept {
    if (cachedState == nullptr)
        return;
    char* state = std::exchange(cachedState, nullptr);
    cachedStateSize = 0;
    AudioPluginBase* plugin = pluginInstance;
    Toolkit::guarded(Toolkit::kAaxLogPrefix, "freeState", 0, [plugin, state] {
        plugin->freeState(state);
        return 0;
    });
}

AAX_Result AaxWrapperParameters::GetChunkSize(AAX_CTypeID iChunkID, std::uint32_t* oSize) const {
    if (iChunkID != kStateChunkID)
        return AAX_CEffectParameters::GetChunkSize(iChunkID, oSize);
    if (oSize == nullptr || pluginInstance == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    releaseCachedState();
    char* state = nullptr;
    const std::int32_t length = Toolkit::guarded(Toolkit::kAaxLogPrefix, "getState", 0,
                                                 [&] { return pluginInstance->getState(&state); });
    cachedState = state;
    cachedStateSize = state != nullptr ? std::max(length, 0) : 0;
    *oSize = static_cast<std::uint32_t>(cachedStateSize);
    return AAX_SUCCESS;
}

AAX_Result AaxWrapperParameters::GetChunk(AAX_CTypeID iChunkID, AAX_SPlugInChunk* oChunk) const {
    if (iChunkID != kStateChunkID)
        return AAX_CEffectParameters::GetChunk(iChunkID, oChunk);
    if (oChunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    oChunk->fSize = cachedStateSize;
    oChunk->fChunkID = kStateChunkID;
    if (cachedState != nullptr && cachedStateSize > 0)
        std::memcpy(oChunk->fData, cachedState, static_cast<std::size_t>(cachedStateSize));
    return AAX_SUCCESS;
}

AAX_Result AaxWrapperParameters::SetChunk(AAX_CTypeID iChunkID, const AAX_SPlugInChunk* iChunk) {
    if (iChunkID != kStateChunkID)
        return AAX_CEffectParameters::SetChunk(iChunkID, iChunk);
    // A text the plug-in refuses still answers success; the plug-in keeps its state.
    if (iChunk != nullptr && iChunk->fSize > 0 && pluginInstance != nullptr)
        Toolkit::guarded(Toolkit::kAaxLogPrefix, "setState", false,
                         [&] { return pluginInstance->setState(iChunk->fData, iChunk->fSize); });
    return AAX_SUCCESS;
}

AAX_Result AaxWrapperParameters::NotificationReceived(AAX_CTypeID inNotificationType,
                                                      const void* inNotificationData,
                                                      std::uint32_t inNotificationDataSize) {
    AudioPluginBase* plugin = pluginInstance;
    if (plugin == nullptr)
        return AAX_CEffectParameters::NotificationReceived(inNotificationType, inNotificationData,
                                                           inNotificationDataSize);
    const auto readInt = [&] {
        std::int32_t value = 0;
        if (inNotificationData != nullptr && inNotificationDataSize >= sizeof value)
            std::memcpy(&value, inNotificationData, sizeof value);
        return value;
    };
    switch (inNotificationType) {
    case AAX_eNotificationEvent_TrackNameChanged:
        if (const auto* name = static_cast<const AAX_CString*>(inNotificationData))
            Toolkit::guarded(Toolkit::kAaxLogPrefix, "queryProperty", false, [&] {
                return plugin->queryProperty("hostChannelName", const_cast<char*>(name->Get()),
                                             static_cast<int>(name->Length()));
            });
        return AAX_SUCCESS;
    case AAX_eNotificationEvent_EnteringOfflineMode:
    case AAX_eNotificationEvent_ExitingOfflineMode: {
        const bool offline = inNotificationType == AAX_eNotificationEvent_EnteringOfflineMode;
        Toolkit::guarded(Toolkit::kAaxLogPrefix, "setOffline", 0, [&] {
            plugin->setOffline(offline);
            return 0;
        });
        return AAX_SUCCESS;
    }
    case AAX_eNotificationEvent_ProcessingDomainChanged:
    case AAX_eNotificationEvent_HostBufferSizeChanged: {
        std::int32_t value = readInt();
        const char* key = inNotificationType == AAX_eNotificationEvent_ProcessingDomainChanged
                              ? "processingDomainChanged"
                              : "bufferSizeChanged";
        Toolkit::guarded(Toolkit::kAaxLogPrefix, "queryProperty", false,
                         [&] { return plugin->queryProperty(key, &value, 0); });
        return AAX_SUCCESS;
    }
    default:
        return AAX_CEffectParameters::NotificationReceived(inNotificationType, inNotificationData,
                                                           inNotificationDataSize);
    }
}

// ---------------------------------------------------------------------------------------------
// Plug-in notifications

bool AaxWrapperParameters::notify(int what, void* data) {
    return Toolkit::guarded(Toolkit::kAaxLogPrefix, "notify", false, [&]() -> bool {
        AudioPluginBase* plugin = pluginInstance;
        switch (what) {
        case Toolkit::ParameterEditChanged:
        case Toolkit::ParameterValueChanged: {
            if (plugin == nullptr || data == nullptr)
                return false;
            const int index = *static_cast<const std::int32_t*>(data);
            const char* id = hostParameterId(*plugin, index);
            if (what == Toolkit::ParameterEditChanged) {
                if (plugin->isParameterEditing(index))
                    TouchParameter(id);
                else
                    ReleaseParameter(id);
            } else if (hostEditCounter.load(std::memory_order_acquire) == 0) {
                SetParameterNormalizedValue(id, plugin->getParameterValue(index));
            }
            return true;
        }
        case Toolkit::LatencyChanged:
            if (plugin != nullptr && mController != nullptr)
                mController->SetSignalLatency(plugin->getLatency());
            return true;
        case Toolkit::HostTimeInfoRequest: {
            if (plugin == nullptr || data == nullptr)
                return false;
            void* const* context = renderContext.load(std::memory_order_acquire);
            const AAX_ITransport* transport = nullptr;
            if (context != nullptr)
                if (auto* node = field<AAX_IMIDINode>(context, context::kTransport))
                    transport = node->GetTransport();
            fillAaxHostTime(*static_cast<Toolkit::HostTimeInfo*>(data), transport, plugin->getSampleRate());
            return true;
        }
        case Toolkit::HostNameRequest:
            if (data == nullptr)
                return false;
            std::memcpy(data, kHostName, sizeof kHostName);
            return true;
        case Toolkit::PluginFormatRequest:
            if (data == nullptr)
                return false;
            std::memcpy(data, kFormatName, sizeof kFormatName);
            return true;
        case Toolkit::ParameterTitlesChanged: {
            if (plugin == nullptr || data == nullptr)
                return false;
            const auto& titles = *static_cast<const ParameterTitles*>(data);
            for (std::uint32_t i = 0; titles.indices != nullptr && i < titles.count; ++i) {
                const std::int32_t index = titles.indices[i];
                AAX_IParameter* parameter =
                    mParameterManager.GetParameterByID(hostParameterId(*plugin, index));
                if (parameter == nullptr)
                    continue;
                parameter->SetName(AAX_CString(plugin->getParameterName(index)));
                parameter->SetNormalizedDefaultValue(plugin->getParameterDefaultValue(index));
            }
            return true;
        }
        default:
            return false;
        }
    });
}

void AaxWrapperParameters::applyHostChange(int index, float value) noexcept {
    hostEditCounter.fetch_add(1, std::memory_order_acq_rel);
    Toolkit::guarded(Toolkit::kAaxLogPrefix, "setParameterValue", 0, [&] {
        pluginInstance->setParameterValue(index, value);
        return 0;
    });
    hostEditCounter.fetch_sub(1, std::memory_order_acq_rel);
}

AAX_Result AaxWrapperParameters::PacketHandler::Call(AAX_CParamID inParamID, AAX_CPacket&) const {
    const AAX_IParameter* parameter = manager->GetParameterByID(inParamID);
    if (parameter == nullptr)
        return AAX_SUCCESS;
    if (boolean) {
        bool on = false;
        if (parameter->GetValueAsBool(&on))
            owner->applyHostChange(index, on ? 1.0f : 0.0f);
    } else {
        float value = 0.0f;
        if (parameter->GetValueAsFloat(&value))
            owner->applyHostChange(index, value);
    }
    return AAX_SUCCESS;
}

bool AaxWrapperParameters::DisplayDelegate::ValueToString(float value, AAX_CString* valueString) const {
    if (valueString == nullptr)
        return false;
    char text[kEditTextSize] = {};
    Toolkit::guarded(Toolkit::kAaxLogPrefix, "getParameterEditString", 0, [&] {
        plugin->getParameterEditString(index, value, text);
        return 0;
    });
    text[kEditTextSize - 1] = '\0';
    valueString->Set(text);
    return true;
}

bool AaxWrapperParameters::DisplayDelegate::ValueToString(float value, std::int32_t maxNumChars,
                                                          AAX_CString* valueString) const {
    if (!ValueToString(value, valueString))
        return false;
    if (maxNumChars <= kMaxCutLength) {
        const std::string& text = valueString->StdString();
        valueString->Set(text.substr(0, utf8Prefix(text, std::max(maxNumChars, 0))).c_str());
    }
    return true;
}

bool AaxWrapperParameters::DisplayDelegate::StringToValue(const AAX_CString& valueString,
                                                          float* value) const {
    const float parsed =
        Toolkit::guarded(Toolkit::kAaxLogPrefix, "getParameterValueFromEditString", -1.0f,
                         [&] { return plugin->getParameterValueFromEditString(index, valueString.Get()); });
    if (value == nullptr || !(parsed >= 0.0f))
        return false;
    *value = parsed;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Rendering

void aaxRenderAudio(void* const inInstancesBegin[], const void* inInstancesEnd) {
    for (void* const* instance = inInstancesBegin; instance != nullptr && instance < inInstancesEnd;
         ++instance) {
        auto* const* context = static_cast<void* const*>(*instance);
        if (context == nullptr)
            continue;
        auto* const* owner = field<AaxWrapperParameters* const>(context, context::kInstance);
        if (owner != nullptr && *owner != nullptr)
            (*owner)->renderAudio(context);
    }
}

void AaxWrapperParameters::renderAudio(void* const* context) noexcept {
    if (pluginInstance == nullptr || context == nullptr)
        return;
    renderContext.store(context, std::memory_order_release);
    const std::int32_t* lengthField = field<const std::int32_t>(context, context::kBufferLength);
    const std::int32_t blockLength = lengthField != nullptr ? std::max(*lengthField, 0) : 0;

    const int midiCount = collectMidiInput(context, blockLength);
    int inputCount = 0;
    int outputCount = 0;
    if (!routeChannels(context, inputCount, outputCount))
        return;
    // The scratch buffers and the plug-in's prepared block size hold kScratchSize samples.
    int pieceStart = 0;
    do {
        const int length = std::min(kScratchSize, blockLength - pieceStart);
        const bool lastPiece = pieceStart + length >= blockLength;
        renderPiece(context, pieceStart, length, lastPiece, inputCount, outputCount, midiCount);
        pieceStart += length;
    } while (pieceStart < blockLength);
}

int AaxWrapperParameters::collectMidiInput(void* const* context, std::int32_t blockLength) noexcept {
    sysexUsed = 0;
    int count = 0;
    const int buses = std::min(pluginInstance->getNumMidiInputs(), context::kMaxMidiNodes);
    for (int bus = 0; bus < buses; ++bus) {
        auto* node = field<AAX_IMIDINode>(context, context::kFirstMidiInput + bus);
        if (node == nullptr)
            break;
        const AAX_CMidiStream* stream = node->GetNodeBuffer();
        if (stream == nullptr || stream->mBuffer == nullptr)
            continue;
        for (std::uint32_t i = 0; i < stream->mBufferSize; ++i) {
            const AAX_CMidiPacket& packet = stream->mBuffer[i];
            if (packet.mTimestamp > static_cast<std::uint32_t>(blockLength))
                continue;
            if (count >= kMaxMidiRecords)
                return count;
            Toolkit::MidiEvent& record = midiRecords[static_cast<std::size_t>(count)];
            record = Toolkit::MidiEvent{};
            record.port = static_cast<std::uint32_t>(bus);
            record.sampleOffset = static_cast<std::int32_t>(packet.mTimestamp);
            if (packet.mData[0] != kSysexStart) {
                record.kind = Toolkit::MidiEvent::ShortMessage;
                std::memcpy(record.bytes, packet.mData,
                            std::min<std::uint32_t>(packet.mLength, kMidiPacketBytes));
                ++count;
                continue;
            }
            const std::int32_t start = sysexUsed;
            if (assembleSysex(*stream, i)) {
                record.kind = Toolkit::MidiEvent::DataBlock;
                record.dataBlock.bytes = sysexBuffer.data() + start;
                record.dataBlock.size = static_cast<std::uint32_t>(sysexUsed - start);
                ++count;
            }
        }
    }
    return count;
}

bool AaxWrapperParameters::assembleSysex(const AAX_CMidiStream& stream, std::uint32_t& packet) noexcept {
    // Each message gets its own region after the previous one, so that every message of the block
    // is still there when the plug-in reads it. packet ends on the last packet the message used.
    const std::int32_t region = sysexUsed;
    std::int32_t length = 0;
    bool fits = true;
    const auto append = [&](const unsigned char* bytes, std::int32_t count) {
        if (region + length + count > kSysexBufferSize)
            fits = false;
        else
            std::memcpy(sysexBuffer.data() + region + length, bytes, static_cast<std::size_t>(count));
        length += count;
    };
    for (std::uint32_t index = packet; index < stream.mBufferSize; ++index) {
        const unsigned char* data = stream.mBuffer[index].mData;
        // The first packet's byte 0 is the start byte; later packets are examined from byte 1 on
        // too, byte 0 having been checked for the end byte when the previous packet was full.
        for (std::int32_t end = 1; end < kMidiPacketBytes; ++end)
            if (data[end] == kSysexEnd) {
                append(data, end + 1);
                packet = index;
                sysexUsed = fits ? region + length : region;
                return fits;
            }
        append(data, kMidiPacketBytes);
        if (index + 1 < stream.mBufferSize && stream.mBuffer[index + 1].mData[0] == kSysexEnd) {
            append(stream.mBuffer[index + 1].mData, 1);
            packet = index + 1;
            sysexUsed = fits ? region + length : region;
            return fits;
        }
    }
    // No end byte before the node's last packet: the run is dropped and not looked at again.
    packet = stream.mBufferSize;
    sysexUsed = region;
    return false;
}

bool AaxWrapperParameters::routeChannels(void* const* context, int& inputCount, int& outputCount) noexcept {
    AudioPluginBase& plugin = *pluginInstance;
    inputCount = plugin.getNumInputs();
    outputCount = plugin.getNumOutputs();
    if (inputCount < 0 || outputCount < 0 || inputCount > kMaxChannels || outputCount > kMaxChannels)
        return false;
    auto* const* hostInputs = field<float* const>(context, context::kAudioInput);
    auto* const* hostOutputs = field<float* const>(context, context::kAudioOutput);
    const std::int32_t hostInputChannels = hostInputs != nullptr ? inputChannelCount : 0;
    const std::int32_t hostOutputTotal = hostOutputs != nullptr ? hostOutputChannels : 0;
    float* silent = silentInputBuffer.data();
    float* discard = discardOutputBuffer.data();

    if (outputCount == 2) {
        for (int c = 0; c < inputCount; ++c) {
            if (hostInputChannels == 1)
                blockChannels.inputs[c] = hostInputs[0]; // a mono input feeds a plug-in run as stereo
            else
                blockChannels.inputs[c] = c < hostInputChannels ? hostInputs[inputChannelMap[c]] : silent;
        }
        for (int c = 0; c < outputCount; ++c)
            blockChannels.outputs[c] =
                c < outputChannelCount && hostOutputTotal > 0 ? hostOutputs[outputChannelMap[c]] : discard;
    } else {
        // Several buses: groups of a stem's channels, each in the stem's order. Host channels the
        // host does not have are never read or written.
        for (int c = 0; c < inputCount; ++c) {
            std::int32_t host = -1;
            if (inputChannelCount > 0)
                host = (c / inputChannelCount) * inputChannelCount + inputChannelMap[c % inputChannelCount];
            blockChannels.inputs[c] = host >= 0 && host < hostInputChannels ? hostInputs[host] : silent;
        }
        for (int c = 0; c < outputCount; ++c) {
            std::int32_t host = -1;
            if (outputChannelCount > 0)
                host =
                    (c / outputChannelCount) * outputChannelCount + outputChannelMap[c % outputChannelCount];
            blockChannels.outputs[c] = host >= 0 && host < hostOutputTotal ? hostOutputs[host] : discard;
        }
    }
    for (int c = 0; c < inputCount; ++c)
        if (blockChannels.inputs[c] == nullptr)
            blockChannels.inputs[c] = silent;
    for (int c = 0; c < outputCount; ++c)
        if (blockChannels.outputs[c] == nullptr)
            blockChannels.outputs[c] = discard;

    const std::int32_t* sideChainField = field<const std::int32_t>(context, context::kSideChain);
    const std::int32_t sideChain = sideChainField != nullptr ? *sideChainField : 0;
    const bool sideChainActive = sideChain > 0 && sideChain < kMaxChannels && hostInputs != nullptr;
    plugin.setSideChainActive(sideChainActive);
    blockChannels.inputs[inputCount] =
        sideChainActive && hostInputs[sideChain] != nullptr ? hostInputs[sideChain] : silent;
    return true;
}

void AaxWrapperParameters::renderPiece(void* const* context, int pieceStart, int length, bool lastPiece,
                                       int inputCount, int outputCount, int midiCount) noexcept {
    AudioPluginBase& plugin = *pluginInstance;
    // MIDI records go to the piece holding their time stamp, relative to it; a stamp equal to the
    // block's length belongs to the last piece.
    for (int i = 0; i < midiCount; ++i) {
        const Toolkit::MidiEvent& record = midiRecords[static_cast<std::size_t>(i)];
        const int stamp = record.sampleOffset;
        if (stamp < pieceStart ||
            (stamp >= pieceStart + length && !(lastPiece && stamp == pieceStart + length)))
            continue;
        Toolkit::MidiEvent piece = record;
        piece.sampleOffset = stamp - pieceStart;
        plugin.addMidiInputEvents(&piece, 1);
    }
    const float* silent = silentInputBuffer.data();
    const float* discard = discardOutputBuffer.data();
    const int inputs = inputCount + (plugin.getNumSideChainInputs() > 0 ? 1 : 0);
    for (int c = 0; c < inputs && c <= kMaxChannels; ++c) {
        float* channel = blockChannels.inputs[c];
        pieceChannels.inputs[c] = channel == silent || channel == nullptr ? channel : channel + pieceStart;
    }
    for (int c = 0; c < outputCount; ++c) {
        float* channel = blockChannels.outputs[c];
        pieceChannels.outputs[c] = channel == discard ? channel : channel + pieceStart;
    }
    plugin.process(pieceChannels.inputs.data(), pieceChannels.outputs.data(), length);
    postMidiOutput(context, pieceStart);
}

void AaxWrapperParameters::postMidiOutput(void* const* context, int pieceStart) noexcept {
    AudioPluginBase& plugin = *pluginInstance;
    const int buses = std::min(plugin.getNumMidiOutputs(), context::kMaxMidiNodes);
    if (buses <= 0)
        return;
    const Toolkit::MidiEvent* events = plugin.getMidiOutputEvents();
    const int count = plugin.getNumMidiOutputEvents();
    for (int i = 0; events != nullptr && i < count; ++i) {
        const Toolkit::MidiEvent& event = events[i];
        if (event.kind != Toolkit::MidiEvent::ShortMessage || event.port >= static_cast<std::uint32_t>(buses))
            continue;
        auto* node = field<AAX_IMIDINode>(context, context::kFirstMidiOutput + static_cast<int>(event.port));
        if (node == nullptr)
            continue; // no output node for this bus: nothing to post to
        AAX_CMidiPacket packet{};
        packet.mTimestamp = static_cast<std::uint32_t>(std::max(event.sampleOffset + pieceStart, 0));
        packet.mLength = kMidiPacketBytes;
        std::memcpy(packet.mData, event.bytes, kMidiPacketBytes);
        packet.mIsImmediate = 0;
        node->PostMIDIPacket(&packet);
    }
}

} // namespace halvo::aax
