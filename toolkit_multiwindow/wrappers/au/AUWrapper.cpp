#include "toolkit_multiwindow/wrappers/au/AUWrapper.h"

#include "platform/AppKit.h"
#include "platform/audiounit/AudioUnitUtilities.h"
#include "platform/audiounit/CAStreamBasicDescription.h"
#include "platform/audiounit/MIDIServices.h"
#include "platform/audiounit/ProgramName.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/BoundedText.h"
#include "toolkit_multiwindow/HostCallGuard.h"
#include "toolkit_multiwindow/HostTimeInfo.h"
#include "toolkit_multiwindow/PluginFactories.h"
#include "toolkit_multiwindow/wrappers/au/AUWrapperInputElement.h"
#include "toolkit_multiwindow/wrappers/au/AUWrapperOutputElement.h"
#include "toolkit_multiwindow/wrappers/au/OstrellTarrowReverbVemoCocoaViewFactory.h"
#include "toolkit_multiwindow/wrappers/au/OstrellTarrowReverbVemoCocoaViewWrapper.h"

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <numeric>
#include <string>

namespace halvo::au {

namespace {

constexpr int kObservedCodes[] = {1, 2, 3, 4, 5, 6, 7, 18};
constexpr std::size_t kNameBytes = 256;
constexpr std::size_t kEditTextBytes = 256;
constexpr std::size_t kMidiListHeaderBytes = offsetof(MIDIPacketList, packet);
constexpr const char* kStateKey = "PluginState";
constexpr const char* kSubtypeKey = "subtype";
constexpr const char* kMidiOutputName = "MIDI Callback";

// HostTimeInfo state bits, as the VST 3 process context names them.
constexpr std::uint32_t kPlaying = 1u << 1;
constexpr std::uint32_t kCycleActive = 1u << 2;
constexpr std::uint32_t kProjectTimeMusicValid = 1u << 9;
constexpr std::uint32_t kTempoValid = 1u << 10;
constexpr std::uint32_t kBarPositionValid = 1u << 11;
constexpr std::uint32_t kCycleValid = 1u << 12;
constexpr std::uint32_t kTimeSigValid = 1u << 13;
constexpr std::uint32_t kSmpteValid = 1u << 14;
constexpr std::uint32_t kPullDown = 1;
constexpr std::uint32_t kDropFrame = 2;

// The host-call guard, where an OSStatus the body throws is its answer to the host, and a failed
// allocation answers memFullErr.
template <typename Fn> OSStatus guarded(const char* operation, OSStatus fallback, Fn&& fn) noexcept {
    return Toolkit::guardedAnsweringOutOfMemory(Toolkit::kAuLogPrefix, operation, fallback, memFullErr,
                                                [&fn]() -> OSStatus {
        try {
            return fn();
        } catch (OSStatus status) {
            return status;
        }
    });
}

std::size_t midiListBytes(std::int32_t capacity) {
    return kMidiListHeaderBytes + sizeof(MIDIPacket) * static_cast<std::size_t>(capacity);
}

// A format with another channel count: same rate and sample format, non-interleaved, one frame per
// packet.
AudioStreamBasicDescription withChannels(AudioStreamBasicDescription format, UInt32 channels) {
    const UInt32 bytes = format.mBitsPerChannel / 8;
    format.mChannelsPerFrame = channels;
    format.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = bytes;
    format.mBytesPerPacket = bytes;
    return format;
}

AudioChannelLayoutTag elementTag(AUIOElement* element) {
    if (auto* in = dynamic_cast<AUWrapperInputElement*>(element))
        return in->layoutTag();
    if (auto* out = dynamic_cast<AUWrapperOutputElement*>(element))
        return out->layoutTag();
    return kAudioChannelLayoutTag_Unknown;
}

// The frame rate a SMPTE type stands for; 25 frames for types the table does not know.
Toolkit::HostTimeInfo::FrameRate frameRateOf(UInt32 smpteType) noexcept {
    switch (smpteType) {
    case kSMPTETimeType24:
        return {24, 0};
    case kSMPTETimeType25:
        return {25, 0};
    case kSMPTETimeType30Drop:
        return {30, kDropFrame};
    case kSMPTETimeType30:
        return {30, 0};
    case kSMPTETimeType2997:
        return {30, kPullDown};
    case kSMPTETimeType2997Drop:
        return {30, kPullDown | kDropFrame};
    case kSMPTETimeType60:
        return {60, 0};
    case kSMPTETimeType5994:
        return {60, kPullDown};
    case kSMPTETimeType60Drop:
        return {60, kDropFrame};
    case kSMPTETimeType5994Drop:
        return {60, kPullDown | kDropFrame};
    case kSMPTETimeType50:
        return {50, 0};
    case kSMPTETimeType2398:
        return {24, kPullDown};
    default:
        return {25, 0};
    }
}

std::string utf8Of(CFStringRef text) {
    std::string bytes(static_cast<std::size_t>(
                          CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8)) +
                          1,
                      '\0');
    if (!CFStringGetCString(text, bytes.data(), static_cast<CFIndex>(bytes.size()), kCFStringEncodingUTF8))
        return {};
    bytes.resize(std::strlen(bytes.c_str()));
    return bytes;
}

// The file that holds this code: the bundle's binary in a host, the test executable here.
std::string codeLocation() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&codeLocation), &info) != 0 && info.dli_fname != nullptr)
        return info.dli_fname;
    return {};
}

} // namespace

AUWrapper::AUWrapper(AudioComponentInstance instance) : AUMIDIEffectBase(instance, false) {
    // Until a render brings a SMPTE time the plug-in is told the 25 frames of a host without one.
    lastSmpteTime.mType = kSMPTETimeType25;
    NSApplicationLoad();
    try {
        pluginInstance = createPluginInstance();
    } catch (const std::exception& error) {
        Toolkit::logGuardedFailure(Toolkit::kAuLogPrefix, "createPluginInstance", error.what());
        throw OSStatus{kAudioUnitErr_FailedInitialization};
    } catch (...) {
        Toolkit::logGuardedFailure(Toolkit::kAuLogPrefix, "createPluginInstance", "unknown exception");
        throw OSStatus{kAudioUnitErr_FailedInitialization};
    }
    if (pluginInstance == nullptr)
        throw OSStatus{kAudioUnitErr_FailedInitialization};
    try {
        midiInputs = std::max(pluginInstance->getNumMidiInputs(), 0);
        midiOutputs = std::max(pluginInstance->getNumMidiOutputs(), 0);
        if (midiOutputs > 0 && !reserveMidiOutPackets())
            throw std::bad_alloc();

        char identifier[kNameBytes] = {};
        CFStringRef bundleIdentifier = CFBundleGetIdentifier(CFBundleGetMainBundle());
        const bool hasIdentifier =
            bundleIdentifier != nullptr &&
            CFStringGetCString(bundleIdentifier, identifier, sizeof identifier, kCFStringEncodingUTF8);
        hostKind = detectAuHostKind(hasIdentifier ? identifier : nullptr, getprogname());

        instrument = pluginInstance->isInstrument();
        sideChainCount = std::max(pluginInstance->getNumSideChainInputs(), 0);
        sideChainMask = pluginInstance->getSideChainConfig3D();
        parameterCount = std::max(pluginInstance->getParameterCount(), 0);
        buildSupportedConfigurations();
        CreateElements();
        configureElements();
        Globals().SafeGetElement(0).UseIndexedParameters(static_cast<UInt32>(parameterCount));
        for (const int code : kObservedCodes)
            pluginInstance->addObserver(this, code);
        AddPropertyListener(kAudioUnitProperty_ContextName, &AUWrapper::contextNameChanged, this);
    } catch (...) {
        // Nothing half-built stays behind: the plug-in goes with the failed construction.
        pluginInstance->removeObserver(this, -1);
        pluginInstance->destroy();
        pluginInstance = nullptr;
        std::free(midiOutPackets);
        midiOutPackets = nullptr;
        throw;
    }
}

AUWrapper::~AUWrapper() {
    // The editors go before the plug-in object they show. Each pass looks the list up afresh:
    // ending an editor may change it.
    auto& live = OstrellTarrowReverbVemoCocoaViewWrapper::liveViewWrappers();
    for (auto it = live.begin(); it != live.end();) {
        if ((*it)->auWrapper() == this) {
            (*it)->wrapperDeleted(this);
            it = live.begin();
        } else {
            ++it;
        }
    }
    pluginInstance->stop();
    pluginInstance->destroy();
    pluginInstance = nullptr;
    std::free(midiOutPackets);
}

void AUWrapper::buildSupportedConfigurations() {
    std::uint64_t inputMask = 0;
    std::uint64_t outputMask = 0;
    std::uint32_t outputCount = 0;
    if (hostKind == AuHostKind::Finale && instrument) {
        pluginInstance->getChannelConfig3D(&inputMask, &outputMask, &outputCount);
        supportedConfigurations.push_back({inputMask, outputMask, outputCount});
        addChannelInfo(std::popcount(inputMask), std::popcount(outputMask));
        return;
    }
    const int firstInput = instrument ? 0 : 1;
    const int lastInput = instrument ? 0 : kMaxChannelPointers;
    for (int inputs = firstInput; inputs <= lastInput; ++inputs) {
        const auto inputCandidates = speakerLayoutsForChannelCount(hostKind, inputs);
        if (inputCandidates.empty())
            continue;
        for (int outputs = 1; outputs <= kMaxChannelPointers; ++outputs) {
            const auto outputCandidates = speakerLayoutsForChannelCount(hostKind, outputs);
            for (const std::uint64_t in : inputCandidates)
                for (const std::uint64_t out : outputCandidates)
                    for (int count = 1; count <= kMaxOutputChannels / outputs; ++count)
                        if (pluginInstance->isChannelConfigSupported3D(in, out,
                                                                       static_cast<std::uint32_t>(count))) {
                            supportedConfigurations.push_back({in, out, static_cast<std::uint32_t>(count)});
                            addChannelInfo(inputs, outputs);
                        }
        }
    }
    if (instrument || supportedChannelInfo.empty())
        return;
    const auto hasPair = [this](int in, int out) {
        return std::any_of(
            supportedChannelInfo.begin(), supportedChannelInfo.end(),
            [&](const AUChannelInfo& info) { return info.inChannels == in && info.outChannels == out; });
    };
    if (!hasPair(2, 2))
        return;
    // Initialize runs mono input as stereo; tell hosts about those cases too.
    const bool stereoAccepted = pluginInstance->isChannelConfigSupported3D(Toolkit::SpeakerLayout::Stereo,
                                                                           Toolkit::SpeakerLayout::Stereo, 1);
    if (!hasPair(1, 1)) {
        if (stereoAccepted)
            supportedConfigurations.push_back(
                {Toolkit::SpeakerLayout::Mono, Toolkit::SpeakerLayout::Mono, 1});
        addChannelInfo(1, 1);
    }
    if (!hasPair(1, 2)) {
        if (stereoAccepted)
            supportedConfigurations.push_back(
                {Toolkit::SpeakerLayout::Mono, Toolkit::SpeakerLayout::Stereo, 1});
        addChannelInfo(1, 2);
    }
}

void AUWrapper::addChannelInfo(int inputs, int outputs) {
    const bool known =
        std::any_of(supportedChannelInfo.begin(), supportedChannelInfo.end(), [&](const AUChannelInfo& info) {
            return info.inChannels == inputs && info.outChannels == outputs;
        });
    // Hosts are told at most this many pairs; further ones are cut off.
    if (!known && supportedChannelInfo.size() < kMaxChannelInfos)
        supportedChannelInfo.push_back({static_cast<SInt16>(inputs), static_cast<SInt16>(outputs)});
}

void AUWrapper::configureElements() {
    std::uint64_t inputMask = 0;
    std::uint64_t outputMask = 0;
    std::uint32_t outputCount = 0;
    pluginInstance->getChannelConfig3D(&inputMask, &outputMask, &outputCount);
    mainInputCount = inputMask != 0 ? 1 : 0;
    Inputs().SetNumberOfElements(static_cast<UInt32>(mainInputCount + sideChainCount));
    Outputs().SetNumberOfElements(outputCount);

    const auto shape = [](AUIOElement& element, std::uint64_t mask) {
        element.SetStreamFormat(
            withChannels(element.GetStreamFormat(), static_cast<UInt32>(std::popcount(mask))));
        AudioChannelLayout layout{};
        layout.mChannelLayoutTag = speakerLayoutToAuLayoutTag(mask);
        element.SetAudioChannelLayout(layout);
    };
    if (mainInputCount > 0)
        shape(*Inputs().GetIOElement(0), inputMask);
    for (int i = 0; i < sideChainCount; ++i)
        shape(*Inputs().GetIOElement(static_cast<UInt32>(mainInputCount + i)), sideChainMask);
    for (UInt32 i = 0; i < outputCount; ++i)
        shape(*Outputs().GetIOElement(i), outputMask);
}

std::unique_ptr<AUElement> AUWrapper::CreateElement(AudioUnitScope scope, AudioUnitElement element) {
    if (scope == kAudioUnitScope_Input)
        return std::make_unique<AUWrapperInputElement>(*this, static_cast<int>(element));
    if (scope == kAudioUnitScope_Output)
        return std::make_unique<AUWrapperOutputElement>(*this, static_cast<int>(element));
    return AUMIDIEffectBase::CreateElement(scope, element);
}

OSStatus AUWrapper::Version() {
    return static_cast<OSStatus>(pluginInstance->getVersion());
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

OSStatus AUWrapper::chooseConfiguration(AuConfiguration& chosen, ChannelOrder& inputOrder,
                                        ChannelOrder& outputOrder) {
    const UInt32 inputs = Inputs().GetNumberOfElements();
    const UInt32 outputs = Outputs().GetNumberOfElements();
    if (inputs > static_cast<UInt32>(sideChainCount + (instrument ? 0 : 1)) || outputs == 0)
        return kAudioUnitErr_FormatNotSupported;
    const bool strictOutputs =
        hostKind != AuHostKind::DigitalPerformer && hostKind != AuHostKind::AppleWorkstation;
    for (UInt32 i = 1; strictOutputs && i < outputs; ++i)
        if (!CAStreamBasicDescription::IsEquivalent(GetOutput(i).GetStreamFormat(),
                                                    GetOutput(0).GetStreamFormat()))
            return kAudioUnitErr_FormatNotSupported;

    const auto maskOf = [](AUIOElement& element, std::uint64_t& mask) {
        mask = auLayoutTagToSpeakerLayout(elementTag(&element));
        return std::popcount(mask) == static_cast<int>(element.NumberChannels());
    };
    std::uint64_t inputMask = 0;
    if (inputs > 0) {
        if (!maskOf(GetInput(0), inputMask))
            return kAudioUnitErr_FormatNotSupported;
        auChannelOrderMap(inputOrder, elementTag(&GetInput(0)));
        for (UInt32 i = 1; i < inputs; ++i) {
            std::uint64_t further = 0;
            if (!maskOf(GetInput(i), further))
                return kAudioUnitErr_FormatNotSupported;
        }
    }
    std::uint64_t outputMask = 0;
    if (!maskOf(GetOutput(0), outputMask))
        return kAudioUnitErr_FormatNotSupported;
    auChannelOrderMap(outputOrder, elementTag(&GetOutput(0)));
    std::uint32_t outputCount = outputs;

    if (!pluginInstance->isChannelConfigSupported3D(inputMask, outputMask, outputCount)) {
        if (outputMask == 0)
            return kAudioUnitErr_FormatNotSupported;
        if (std::popcount(inputMask) == 1 && outputCount == 1) {
            inputMask = Toolkit::SpeakerLayout::Stereo;
            if (std::popcount(outputMask) < 3)
                outputMask = Toolkit::SpeakerLayout::Stereo;
            if (!pluginInstance->isChannelConfigSupported3D(inputMask, outputMask, 1))
                return kAudioUnitErr_FormatNotSupported;
        } else {
            const int speakers = std::popcount(outputMask);
            if (speakers > kMaxOutputChannels)
                return kAudioUnitErr_FormatNotSupported;
            outputCount = 0;
            for (int count = kMaxOutputChannels / speakers; count >= 1 && outputCount == 0; --count)
                if (pluginInstance->isChannelConfigSupported3D(inputMask, outputMask,
                                                               static_cast<std::uint32_t>(count)))
                    outputCount = static_cast<std::uint32_t>(count);
            if (outputCount == 0)
                return kAudioUnitErr_FormatNotSupported;
        }
    }
    // The pointer arrays handed to process have room for this many channels each way.
    const int inputChannels = std::popcount(inputMask) + sideChainCount * std::popcount(sideChainMask);
    const auto outputChannels = static_cast<std::uint64_t>(std::popcount(outputMask)) * outputCount;
    if (inputChannels > kMaxChannelPointers || outputChannels > kMaxChannelPointers)
        return kAudioUnitErr_FormatNotSupported;
    chosen = {inputMask, outputMask, outputCount};
    return noErr;
}

OSStatus AUWrapper::Initialize() {
    return guarded("Initialize", kAudioUnitErr_FormatNotSupported, [&]() -> OSStatus {
        AUMIDIEffectBase::Initialize();
        // Worked out in locals: a refused configuration leaves the running one untouched.
        AuConfiguration chosen{};
        ChannelOrder inputOrder{};
        ChannelOrder outputOrder{};
        std::iota(inputOrder.begin(), inputOrder.end(), 0);
        std::iota(outputOrder.begin(), outputOrder.end(), 0);
        const OSStatus result = chooseConfiguration(chosen, inputOrder, outputOrder);
        if (result != noErr)
            return result;

        pluginInstance->stop();
        pluginInstance->setupChannelConfig3D(chosen.inputMask, chosen.outputMask, chosen.outputCount);
        inputChannelOrder = inputOrder;
        outputChannelOrder = outputOrder;
        pluginInstance->setSampleRate(static_cast<float>(GetOutput(0).GetStreamFormat().mSampleRate));
        pluginInstance->setBlockSize(static_cast<int>(GetMaxFramesPerSlice()));
        // A plug-in that could not be prepared would only pass its input: not initialised.
        if (!pluginInstance->start())
            return kAudioUnitErr_FailedInitialization;
        reserveRenderBuffers();

        if (instrument) {
            UInt32 channels = 0;
            for (UInt32 i = 0; i < Outputs().GetNumberOfElements(); ++i)
                channels += GetOutput(i).NumberChannels();
            const auto count =
                std::max(static_cast<UInt32>(std::max(pluginInstance->getNumOutputs(), 0)), channels);
            instrumentOutputBuffers.assign(count, std::vector<float>(GetMaxFramesPerSlice(), 0.0f));
        }
        return noErr;
    });
}

void AUWrapper::reserveRenderBuffers() {
    // Sized here so that rendering allocates nothing.
    const UInt32 frames = GetMaxFramesPerSlice();
    if (scratchCapacity < frames) {
        silentInputBuffer.assign(frames, 0.0f);
        discardOutputBuffer.assign(frames, 0.0f);
        scratchCapacity = frames;
    }
    if (midiInputs > 0 && sysExRoom.size() < kSysExRoom)
        sysExRoom.resize(kSysExRoom);
    sysExUsed = 0;
}

void AUWrapper::Cleanup() {
    AUMIDIEffectBase::Cleanup();
}

OSStatus AUWrapper::Reset(AudioUnitScope scope, AudioUnitElement element) {
    return guarded("Reset", noErr, [&]() -> OSStatus {
        const UInt32 frames = GetMaxFramesPerSlice();
        const Float64 rate = GetOutput(0).GetStreamFormat().mSampleRate;
        if (pluginInstance->getBlockSize() != static_cast<int>(frames) ||
            static_cast<double>(pluginInstance->getSampleRate()) != rate) {
            pluginInstance->stop();
            pluginInstance->setBlockSize(static_cast<int>(frames));
            pluginInstance->setSampleRate(static_cast<float>(rate));
        }
        if (!pluginInstance->start())
            return kAudioUnitErr_FailedInitialization;
        pluginInstance->reset();
        return AUMIDIEffectBase::Reset(scope, element);
    });
}

// ---------------------------------------------------------------------------------------------
// Rendering

OSStatus AUWrapper::Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                           UInt32 frames) noexcept {
    // A stamp without a valid SMPTE time carries zeros, which would read as 24 frames.
    if ((timeStamp.mFlags & kAudioTimeStampSMPTETimeValid) != 0)
        lastSmpteTime = timeStamp.mSMPTETime;
    AUIOElement* output = Outputs().GetIOElement(0);
    if (output == nullptr)
        return kAudioUnitErr_NoConnection;
    if (instrument) {
        AudioBufferList none{};
        return ProcessBufferLists(flags, none, output->GetBufferList(), frames);
    }

    sideChainBuffers = nullptr;
    if (sideChainCount > 0 && Inputs().GetNumberOfElements() > 1) {
        auto* sideChain = dynamic_cast<AUInputElement*>(Inputs().GetIOElement(1));
        if (sideChain != nullptr && sideChain->IsActive() &&
            sideChain->PullInput(flags, timeStamp, 1, frames) == noErr)
            sideChainBuffers = &sideChain->GetBufferList();
    }
    pluginInstance->setSideChainActive(sideChainBuffers != nullptr);
    if (midiOutputs > 0)
        sendMidiOutput(timeStamp);

    processedThisRender = false;
    const OSStatus result = AUMIDIEffectBase::Render(flags, timeStamp, frames);
    // The plug-in has read this block's system-exclusive bytes; their room is free again.
    if (processedThisRender)
        sysExUsed = 0;
    return result;
}

OSStatus AUWrapper::ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& input,
                                       AudioBufferList& output, UInt32 frames) noexcept {
    if (scratchCapacity < frames) {
        // Only a host that exceeds its own maximum frame count gets here.
        try {
            silentInputBuffer.assign(frames, 0.0f);
            discardOutputBuffer.assign(frames, 0.0f);
            scratchCapacity = frames;
        } catch (...) {
            return kAudioUnitErr_TooManyFramesToProcess;
        }
    }
    float* inputs[kMaxChannelPointers];
    float* outputs[kMaxChannelPointers];
    float* const silence = silentInputBuffer.data();
    float* const discard = discardOutputBuffer.data();
    const int pluginInputs = std::clamp(pluginInstance->getNumInputs(), 0, kMaxChannelPointers);
    const int pluginOutputs = std::clamp(pluginInstance->getNumOutputs(), 0, kMaxChannelPointers);
    const auto hostInputs = static_cast<int>(std::min<UInt32>(input.mNumberBuffers, kMaxChannelPointers));
    const auto hostOutputs = static_cast<int>(std::min<UInt32>(output.mNumberBuffers, kMaxChannelPointers));
    const auto hostBuffer = [](const AudioBufferList& list, int index) {
        return static_cast<float*>(list.mBuffers[index].mData);
    };

    std::fill(std::begin(inputs), std::end(inputs), silence);
    for (int i = 0; i < pluginInputs; ++i) {
        if (hostInputs == 1) {
            inputs[i] = hostBuffer(input, 0);
            continue;
        }
        const int entry = i < kChannelOrderSize ? inputChannelOrder[static_cast<std::size_t>(i)] : i;
        if (i < hostInputs && entry >= 0 && entry < hostInputs)
            inputs[i] = hostBuffer(input, entry);
    }
    if (sideChainBuffers != nullptr)
        for (UInt32 j = 0;
             j < sideChainBuffers->mNumberBuffers && pluginInputs + static_cast<int>(j) < kMaxChannelPointers;
             ++j)
            inputs[pluginInputs + static_cast<int>(j)] = hostBuffer(*sideChainBuffers, static_cast<int>(j));

    for (int i = 0; i < pluginOutputs; ++i) {
        const int entry = i < kChannelOrderSize ? outputChannelOrder[static_cast<std::size_t>(i)] : i;
        outputs[i] =
            i < hostOutputs && entry >= 0 && entry < hostOutputs && hostBuffer(output, entry) != nullptr
                ? hostBuffer(output, entry)
                : discard;
    }
    for (int i = 0; i < pluginInputs; ++i)
        if (inputs[i] == nullptr)
            inputs[i] = silence;

    pluginInstance->process(inputs, outputs, static_cast<int>(frames));
    processedThisRender = true;
    flags &= ~static_cast<AudioUnitRenderActionFlags>(kAudioUnitRenderAction_OutputIsSilence);
    return noErr;
}

bool AUWrapper::reserveMidiOutPackets() noexcept {
    auto* reserved = static_cast<MIDIPacketList*>(std::calloc(1, midiListBytes(kMidiOutCapacity)));
    if (reserved == nullptr)
        return false;
    std::free(midiOutPackets);
    midiOutPackets = reserved;
    midiOutCapacity = kMidiOutCapacity;
    return true;
}

void AUWrapper::sendMidiOutput(const AudioTimeStamp& timeStamp) noexcept {
    if (midiOutPackets == nullptr)
        return;
    const Toolkit::MidiEvent* events = pluginInstance->getMidiOutputEvents();
    // The room was reserved with the plug-in: nothing here allocates, a surplus is not sent.
    const std::int32_t count =
        events != nullptr ? std::clamp(pluginInstance->getNumMidiOutputEvents(), 0, midiOutCapacity) : 0;
    midiOutPackets->numPackets = 0;
    MIDIPacket* packet = &midiOutPackets->packet[0];
    for (std::int32_t i = 0; i < count; ++i) {
        const Toolkit::MidiEvent& event = events[i];
        if (event.kind != Toolkit::MidiEvent::ShortMessage)
            continue;
        packet->timeStamp = static_cast<MIDITimeStamp>(event.sampleOffset);
        packet->length = 4;
        std::memcpy(packet->data, event.bytes, 4);
        ++midiOutPackets->numPackets;
        packet = MIDIPacketNext(packet);
    }
    const AUMIDIOutputCallbackStruct callback = midiOutputCallback;
    if (callback.midiOutputCallback != nullptr)
        callback.midiOutputCallback(callback.userData, &timeStamp, 0, midiOutPackets);
}

OSStatus AUWrapper::HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2,
                                    UInt32 startFrame) noexcept {
    if (midiInputs == 0)
        return noErr;
    Toolkit::MidiEvent event{};
    event.kind = Toolkit::MidiEvent::ShortMessage;
    event.port = 0;
    event.sampleOffset = static_cast<std::int32_t>(startFrame);
    event.shortMessage.status = static_cast<std::uint8_t>(status | channel);
    event.shortMessage.data1 = data1;
    event.shortMessage.data2 = data2;
    pluginInstance->addMidiInputEvents(&event, 1);
    return noErr;
}

OSStatus AUWrapper::HandleSysEx(const UInt8* data, UInt32 length) noexcept {
    // The host's bytes are only valid during this call; the plug-in reads them in the next
    // process, so they are kept in our own room until then.
    if (midiInputs == 0 || data == nullptr || length > sysExRoom.size() - sysExUsed)
        return noErr;
    std::uint8_t* kept = sysExRoom.data() + sysExUsed;
    std::memcpy(kept, data, length);
    sysExUsed += length;
    Toolkit::MidiEvent event{};
    event.kind = Toolkit::MidiEvent::DataBlock;
    event.sampleOffset = 0;
    event.dataBlock.bytes = kept;
    event.dataBlock.size = length;
    pluginInstance->addMidiInputEvents(&event, 1);
    return noErr;
}

// ---------------------------------------------------------------------------------------------
// Properties

OSStatus AUWrapper::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    UInt32& size, bool& writable) {
    if (scope == kAudioUnitScope_Global) {
        const auto answer = [&](UInt32 bytes, bool canWrite) {
            size = bytes;
            writable = canWrite;
            return noErr;
        };
        switch (id) {
        case kAudioUnitProperty_BypassEffect:
            return answer(sizeof(UInt32), true);
        case kAudioUnitProperty_CocoaUI:
            return answer(sizeof(AudioUnitCocoaViewInfo), true);
        case kAudioUnitProperty_ParameterStringFromValue:
            return answer(sizeof(AudioUnitParameterStringFromValue), false);
        case kAudioUnitProperty_OfflineRender:
            return answer(sizeof(UInt32), true);
        case kAudioUnitProperty_ParameterValueFromString:
            return answer(sizeof(AudioUnitParameterValueFromString), false);
        case kAudioUnitProperty_MIDIOutputCallbackInfo:
            if (midiOutputs > 0)
                return answer(sizeof(CFArrayRef), false);
            break;
        case kAudioUnitProperty_MIDIOutputCallback:
            if (midiOutputs > 0)
                return answer(sizeof(AUMIDIOutputCallbackStruct), true);
            break;
        case kAudioUnitProperty_RenderContextObserver:
            return answer(sizeof(AURenderContextObserver), false);
        case kAudioUnitMigrateProperty_FromPlugin:
            return answer(sizeof(CFArrayRef), false);
        case kWrapperProperty:
            return answer(sizeof(AUWrapper*), false);
        default:
            break;
        }
    }
    return AUMIDIEffectBase::GetPropertyInfo(id, scope, element, size, writable);
}

OSStatus AUWrapper::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                void* data) {
    if (scope != kAudioUnitScope_Global)
        return AUMIDIEffectBase::GetProperty(id, scope, element, data);
    return guarded("GetProperty", kAudioUnitErr_InvalidProperty, [&]() -> OSStatus {
        switch (id) {
        case kAudioUnitProperty_BypassEffect:
            *static_cast<UInt32*>(data) = IsBypassEffect() ? 1 : 0;
            return noErr;
        case kAudioUnitProperty_CocoaUI: {
            auto& info = *static_cast<AudioUnitCocoaViewInfo*>(data);
            CFStringRef path =
                CFStringCreateWithCString(nullptr, codeLocation().c_str(), kCFStringEncodingUTF8);
            info.mCocoaAUViewBundleLocation =
                CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
            CFRelease(path);
            info.mCocoaAUViewClass[0] = CFStringCreateWithCString(
                nullptr, OstrellTarrowReverbVemoCocoaViewFactory::kClassName, kCFStringEncodingUTF8);
            return noErr;
        }
        case kAudioUnitProperty_ParameterStringFromValue: {
            auto& request = *static_cast<AudioUnitParameterStringFromValue*>(data);
            if (!isParameterId(request.inParamID))
                return kAudioUnitErr_InvalidParameter;
            const int index =
                pluginInstance->getParameterIndexFromHostIndex(static_cast<int>(request.inParamID));
            // Without a value the host asks for the current one.
            const float value =
                request.inValue != nullptr ? *request.inValue : pluginInstance->getParameterValue(index);
            char text[kEditTextBytes] = {};
            pluginInstance->getParameterEditString(index, value, text);
            request.outString = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
            return noErr;
        }
        case kAudioUnitProperty_OfflineRender:
            *static_cast<UInt32*>(data) = offlineRender;
            return noErr;
        case kAudioUnitProperty_ParameterValueFromString: {
            auto& request = *static_cast<AudioUnitParameterValueFromString*>(data);
            if (!isParameterId(request.inParamID))
                return kAudioUnitErr_InvalidParameter;
            if (request.inString == nullptr)
                return kAudioUnitErr_InvalidPropertyValue;
            const std::string text = utf8Of(request.inString);
            const int index =
                pluginInstance->getParameterIndexFromHostIndex(static_cast<int>(request.inParamID));
            const float value = pluginInstance->getParameterValueFromEditString(index, text.c_str());
            if (value < 0.0f)
                return kAudioUnitErr_InvalidPropertyValue;
            request.outValue = value;
            return noErr;
        }
        case kAudioUnitProperty_MIDIOutputCallbackInfo: {
            if (midiOutputs == 0)
                break;
            const void* names[] = {CFSTR(kMidiOutputName)};
            *static_cast<CFArrayRef*>(data) = CFArrayCreate(nullptr, names, 1, &kCFTypeArrayCallBacks);
            return noErr;
        }
        case kAudioUnitProperty_RenderContextObserver:
            *static_cast<AURenderContextObserver*>(data) = new AURenderContextObserverBlock(
                [this](const AudioUnitRenderContext* context) { renderContextObserver(context); });
            return noErr;
        case kAudioUnitMigrateProperty_FromPlugin: {
            CFMutableArrayRef descriptions = CFArrayCreateMutable(nullptr, 0, nullptr);
            for (const std::uint32_t code : compatiblePluginIds()) {
                auto* description =
                    static_cast<AudioUnitOtherPluginDesc*>(std::malloc(sizeof(AudioUnitOtherPluginDesc)));
                if (description == nullptr)
                    continue;
                description->format = kOtherPluginFormat_AU;
                description->plugin = {kAudioUnitType_Effect, code, pluginInstance->getManufacturerCode()};
                CFArrayAppendValue(descriptions, description);
            }
            *static_cast<CFArrayRef*>(data) = descriptions;
            return noErr;
        }
        case kWrapperProperty:
            *static_cast<AUWrapper**>(data) = this;
            return noErr;
        default:
            break;
        }
        return AUMIDIEffectBase::GetProperty(id, scope, element, data);
    });
}

OSStatus AUWrapper::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                const void* data, UInt32 size) {
    if (scope != kAudioUnitScope_Global)
        return AUMIDIEffectBase::SetProperty(id, scope, element, data, size);
    return guarded("SetProperty", kAudioUnitErr_InvalidPropertyValue, [&]() -> OSStatus {
        switch (id) {
        case kAudioUnitProperty_BypassEffect: {
            if (data == nullptr || size < sizeof(UInt32))
                return kAudioUnitErr_InvalidPropertyValue;
            const bool on = *static_cast<const UInt32*>(data) != 0;
            if (on != IsBypassEffect()) {
                if (on)
                    pluginInstance->reset();
                SetBypassEffect(on);
            }
            return noErr;
        }
        case kAudioUnitProperty_OfflineRender:
            if (data == nullptr || size < sizeof(UInt32))
                return kAudioUnitErr_InvalidPropertyValue;
            offlineRender = *static_cast<const UInt32*>(data);
            pluginInstance->setOffline(offlineRender != 0);
            return noErr;
        case kAudioUnitProperty_MIDIOutputCallback:
            if (midiOutputs == 0)
                break;
            if (size < sizeof(AUMIDIOutputCallbackStruct))
                return kAudioUnitErr_InvalidPropertyValue;
            if (data != nullptr)
                midiOutputCallback = *static_cast<const AUMIDIOutputCallbackStruct*>(data);
            return noErr;
        default:
            break;
        }
        return AUMIDIEffectBase::SetProperty(id, scope, element, data, size);
    });
}

void AUWrapper::renderContextObserver(const AudioUnitRenderContext* context) noexcept {
    renderWorkgroup.store(context != nullptr ? context->workgroup : nullptr, std::memory_order_release);
}

void AUWrapper::contextNameChanged(void* userData, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope,
                                   AudioUnitElement) {
    auto* self = static_cast<AUWrapper*>(userData);
    if (self == nullptr || id != kAudioUnitProperty_ContextName || scope != kAudioUnitScope_Global)
        return;
    guarded("contextNameChanged", noErr, [&] {
        CFStringRef name = self->GetContextName();
        if (name != nullptr) {
            std::string text = utf8Of(name);
            self->pluginInstance->queryProperty("hostChannelName", text.data(),
                                                static_cast<int>(text.size()));
        }
        return noErr;
    });
}

// ---------------------------------------------------------------------------------------------
// Parameters

OSStatus AUWrapper::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                     AudioUnitParameterInfo& info) {
    if (scope != kAudioUnitScope_Global || !isParameterId(id))
        return kAudioUnitErr_InvalidParameter;
    return guarded("GetParameterInfo", kAudioUnitErr_InvalidParameter, [&]() -> OSStatus {
        const int index = pluginInstance->getParameterIndexFromHostIndex(static_cast<int>(id));
        const char* name = pluginInstance->getParameterName(index);
        if (name == nullptr)
            return kAudioUnitErr_InvalidParameter;
        info.name[0] = '\0';
        info.cfNameString = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
        info.unit = kAudioUnitParameterUnit_Generic;
        info.minValue = 0.0f;
        info.maxValue = 1.0f;
        info.defaultValue = pluginInstance->getParameterDefaultValue(index);
        // The host releases the name only when told to.
        info.flags = kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_CFNameRelease |
                     kAudioUnitParameterFlag_ValuesHaveStrings;
        if (pluginInstance->isParameterAutomatable(index))
            info.flags |= kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
        return noErr;
    });
}

OSStatus AUWrapper::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                 AudioUnitParameterValue& value) {
    if (scope != kAudioUnitScope_Global)
        return AUMIDIEffectBase::GetParameter(id, scope, element, value);
    if (!isParameterId(id))
        return kAudioUnitErr_InvalidParameter;
    value = pluginInstance->getParameterValue(
        pluginInstance->getParameterIndexFromHostIndex(static_cast<int>(id)));
    return noErr;
}

OSStatus AUWrapper::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                 AudioUnitParameterValue value, UInt32 bufferOffset) {
    if (scope != kAudioUnitScope_Global)
        return AUMIDIEffectBase::SetParameter(id, scope, element, value, bufferOffset);
    if (!isParameterId(id))
        return kAudioUnitErr_InvalidParameter;
    // The plug-in's value notification runs inside this call on this thread: the raised counter
    // tells notify that the host made the change.
    hostEditCounter.fetch_add(1, std::memory_order_acq_rel);
    pluginInstance->setParameterValue(pluginInstance->getParameterIndexFromHostIndex(static_cast<int>(id)),
                                      value);
    hostEditCounter.fetch_sub(1, std::memory_order_acq_rel);
    return noErr;
}

OSStatus AUWrapper::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

Float64 AUWrapper::GetLatency() {
    const Float64 rate = GetOutput(0).GetStreamFormat().mSampleRate;
    return rate > 0.0 ? pluginInstance->getLatency() / rate : 0.0;
}

Float64 AUWrapper::GetTailTime() {
    const Float64 rate = GetOutput(0).GetStreamFormat().mSampleRate;
    return rate > 0.0 ? (pluginInstance->getLatency() + pluginInstance->getTailLength()) / rate : 0.0;
}

bool AUWrapper::SupportsTail() {
    return pluginInstance->getLatency() + pluginInstance->getTailLength() > 0;
}

bool AUWrapper::StreamFormatWritable(AudioUnitScope, AudioUnitElement) {
    return !IsInitialized();
}

UInt32 AUWrapper::SupportedNumChannels(const AUChannelInfo** info) {
    if (info != nullptr)
        *info = supportedChannelInfo.data();
    return static_cast<UInt32>(supportedChannelInfo.size());
}

// ---------------------------------------------------------------------------------------------
// State

OSStatus AUWrapper::SaveState(CFPropertyListRef* data) {
    const OSStatus saved = AUMIDIEffectBase::SaveState(data);
    if (saved != noErr)
        return saved;
    char* chunk = nullptr;
    const int length = pluginInstance->getState(&chunk);
    if (length > 0 && chunk != nullptr) {
        CFDataRef bytes = CFDataCreate(nullptr, reinterpret_cast<const std::uint8_t*>(chunk), length);
        CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(*data)),
                             CFSTR(kStateKey), bytes);
        CFRelease(bytes);
    }
    if (chunk != nullptr)
        pluginInstance->freeState(chunk);
    return noErr;
}

OSStatus AUWrapper::RestoreState(CFPropertyListRef data) {
    CFDictionaryRef migrated = migrateClassInfo(data);
    const OSStatus restored = AUMIDIEffectBase::RestoreState(migrated != nullptr ? migrated : data);
    if (migrated != nullptr)
        CFRelease(migrated);
    if (restored != noErr)
        return restored;
    CFTypeRef chunk = CFDictionaryGetValue(static_cast<CFDictionaryRef>(data), CFSTR(kStateKey));
    if (chunk == nullptr || CFGetTypeID(chunk) != CFDataGetTypeID())
        return noErr;
    // Without a chunk (or with an empty one) only the SDK's part is restored. A chunk the plug-in
    // refuses leaves it as it was, and is not reported as loaded.
    const CFIndex length = CFDataGetLength(static_cast<CFDataRef>(chunk));
    if (length == 0)
        return noErr;
    if (length > INT_MAX || !pluginInstance->setState(reinterpret_cast<const char*>(
                                                          CFDataGetBytePtr(static_cast<CFDataRef>(chunk))),
                                                      static_cast<int>(length)))
        return kAudioUnitErr_InvalidPropertyValue;
    return noErr;
}

CFDictionaryRef AUWrapper::migrateClassInfo(CFPropertyListRef classInfo) {
    if (classInfo == nullptr || CFGetTypeID(classInfo) != CFDictionaryGetTypeID())
        return nullptr;
    auto dictionary = static_cast<CFDictionaryRef>(classInfo);
    CFTypeRef subtype = CFDictionaryGetValue(dictionary, CFSTR(kSubtypeKey));
    if (subtype == nullptr || CFGetTypeID(subtype) != CFNumberGetTypeID())
        return nullptr;
    SInt32 code = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(subtype), kCFNumberSInt32Type, &code);
    const std::vector<std::uint32_t> compatible = compatiblePluginIds();
    if (std::find(compatible.begin(), compatible.end(), static_cast<std::uint32_t>(code)) == compatible.end())
        return nullptr;
    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, dictionary);
    const auto own = static_cast<SInt32>(pluginInstance->getPluginCode());
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &own);
    CFDictionarySetValue(copy, CFSTR(kSubtypeKey), number);
    CFRelease(number);
    return copy;
}

std::vector<std::uint32_t> AUWrapper::compatiblePluginIds() {
    std::vector<std::uint32_t> codes;
    if (!pluginInstance->queryProperty("compatiblePluginIDs", &codes, static_cast<int>(sizeof codes)))
        codes.clear();
    return codes;
}

// ---------------------------------------------------------------------------------------------
// Plug-in notifications

void AUWrapper::sendParameterEvent(UInt32 eventType, int index) noexcept {
    AudioUnitEvent event{};
    event.mEventType = eventType;
    event.mArgument.mParameter = {
        GetComponentInstance(), static_cast<AudioUnitParameterID>(pluginInstance->getParameterHostId(index)),
        kAudioUnitScope_Global, 0};
    AUEventListenerNotify(nullptr, nullptr, &event);
}

bool AUWrapper::notify(int what, void* data) {
    if (data == nullptr && what != Toolkit::LatencyChanged)
        return false;
    switch (what) {
    case Toolkit::ParameterEditChanged: {
        const int index = *static_cast<const std::int32_t*>(data);
        sendParameterEvent(pluginInstance->isParameterEditing(index)
                               ? kAudioUnitEvent_BeginParameterChangeGesture
                               : kAudioUnitEvent_EndParameterChangeGesture,
                           index);
        return true;
    }
    case Toolkit::ParameterValueChanged:
        if (hostEditCounter.load(std::memory_order_acquire) != 0)
            return false;
        sendParameterEvent(kAudioUnitEvent_ParameterValueChange, *static_cast<const std::int32_t*>(data));
        return true;
    case Toolkit::LatencyChanged:
        guarded("LatencyChanged", noErr, [&] {
            PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
            return noErr;
        });
        return true;
    case Toolkit::HostTimeInfoRequest:
        fillHostTimeInfo(*static_cast<Toolkit::HostTimeInfo*>(data));
        return true;
    case Toolkit::HostNameRequest: {
        const char* name = getprogname();
        if (name == nullptr || *name == '\0')
            return false;
        Toolkit::BoundedText::copy(name, static_cast<char*>(data), kNameBytes);
        return true;
    }
    case Toolkit::PluginFormatRequest:
        std::memcpy(data, "AU", 3);
        return true;
    case Toolkit::ParameterTitlesChanged: {
        struct Titles {
            std::uint32_t count;
            const std::int32_t* indices;
        };
        const auto& titles = *static_cast<const Titles*>(data);
        guarded("ParameterTitlesChanged", noErr, [&] {
            for (std::uint32_t i = 0; i < titles.count; ++i)
                PropertyChanged(
                    kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                    static_cast<AudioUnitElement>(pluginInstance->getParameterHostId(titles.indices[i])));
            return noErr;
        });
        return true;
    }
    case Toolkit::AudioWorkgroupRequest: {
        const os_workgroup_t workgroup = renderWorkgroup.load(std::memory_order_acquire);
        if (workgroup == nullptr)
            return false;
        *static_cast<os_workgroup_t*>(data) = workgroup;
        return true;
    }
    default:
        return false;
    }
}

void AUWrapper::fillHostTimeInfo(Toolkit::HostTimeInfo& info) noexcept {
    info.state = 0;
    AUIOElement* output = Outputs().GetIOElement(0);
    info.sampleRate = output != nullptr ? output->GetStreamFormat().mSampleRate : 0.0;
    info.projectTimeSamples = 0;
    info.systemTime = 0;
    info.projectTimeMusic = 0.0;
    info.barPositionMusic = 0.0;
    info.cycleStartMusic = 0.0;
    info.cycleEndMusic = 0.0;
    info.tempo = 120.0;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    info.chord = {};
    info.smpteOffsetSubframes = 0;
    info.samplesToNextClock = 0;

    Float64 beat = 0.0;
    Float64 tempo = 0.0;
    if (CallHostBeatAndTempo(&beat, &tempo) == noErr) {
        info.projectTimeMusic = beat;
        info.tempo = tempo;
        info.state |= kProjectTimeMusicValid | kTempoValid;
    }
    UInt32 toNextBeat = 0;
    Float32 numerator = 0.0f;
    UInt32 denominator = 0;
    Float64 downBeat = 0.0;
    if (CallHostMusicalTimeLocation(&toNextBeat, &numerator, &denominator, &downBeat) == noErr) {
        info.timeSigNumerator = static_cast<std::int32_t>(numerator);
        info.timeSigDenominator = static_cast<std::int32_t>(denominator);
        info.barPositionMusic = downBeat;
        info.state |= kBarPositionValid | kTimeSigValid;
    }
    Boolean playing = false;
    Boolean changed = false;
    Boolean cycling = false;
    Float64 sample = 0.0;
    Float64 cycleStart = 0.0;
    Float64 cycleEnd = 0.0;
    if (CallHostTransportState(&playing, &changed, &sample, &cycling, &cycleStart, &cycleEnd) == noErr) {
        // Hosts hand a double; one beyond 64 bits reads as 0.
        info.projectTimeSamples =
            std::isfinite(sample) && std::fabs(sample) < 9.2e18 ? static_cast<std::int64_t>(sample) : 0;
        info.cycleStartMusic = cycleStart;
        info.cycleEndMusic = cycleEnd;
        info.state |= kCycleValid;
        if (playing)
            info.state |= kPlaying;
        if (cycling)
            info.state |= kCycleActive;
    }
    info.frameRate = frameRateOf(lastSmpteTime.mType);
    info.state |= kSmpteValid;
}

} // namespace halvo::au
