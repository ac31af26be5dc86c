#pragma once
// A small scripted Audio Unit host over our stand-ins: it registers the adapter's factory, opens
// units through the component calls a host uses, sets formats and layouts, initialises, renders
// from its own buffers through an input callback, and closes the unit at the end.

#include "platform/audiounit/AudioUnitProperties.h"
#include "platform/audiounit/AudioUnitUtilities.h"
#include "support/FakePlugin.h"
#include "toolkit_multiwindow/wrappers/au/AUWrapper.h"
#include "toolkit_multiwindow/wrappers/au/AuEntryPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace halvo::test::au {

inline constexpr UInt32 kFakeSubtype = 0x66616B65;      // 'fake', the FakePlugin's code
inline constexpr UInt32 kFakeManufacturer = 0x484C564F; // 'HLVO'
inline constexpr Float64 kRate = 48000.0;

inline AudioStreamBasicDescription floatFormat(UInt32 channels, Float64 rate = kRate) {
    AudioStreamBasicDescription format{};
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    format.mBytesPerPacket = 4;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 4;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 32;
    return format;
}

inline AudioTimeStamp timeStamp(UInt32 smpteType = kSMPTETimeType25, Float64 sample = 0.0) {
    AudioTimeStamp stamp{};
    stamp.mSampleTime = sample;
    stamp.mSMPTETime.mType = smpteType;
    stamp.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampSMPTETimeValid;
    return stamp;
}

// A buffer list over caller-owned channels.
class HostBufferList {
  public:
    explicit HostBufferList(std::vector<std::vector<float>>& channels)
        : memory((audioBufferListSize(static_cast<UInt32>(channels.size())) + sizeof(std::max_align_t) - 1) /
                 sizeof(std::max_align_t)) {
        AudioBufferList& list = get();
        list.mNumberBuffers = static_cast<UInt32>(channels.size());
        for (std::size_t c = 0; c < channels.size(); ++c)
            list.mBuffers[c] = {1, static_cast<UInt32>(channels[c].size() * sizeof(float)),
                                channels[c].data()};
    }
    AudioBufferList& get() { return *reinterpret_cast<AudioBufferList*>(memory.data()); }

  private:
    std::vector<std::max_align_t> memory;
};

// The host's audio source for one input bus: copies its channels into the unit's buffers.
struct HostSource {
    std::vector<std::vector<float>> channels;
    int pulls = 0;

    static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* data) {
        auto* self = static_cast<HostSource*>(refCon);
        ++self->pulls;
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
            auto* to = static_cast<float*>(data->mBuffers[b].mData);
            if (b < self->channels.size())
                std::copy_n(self->channels[b].begin(),
                            std::min<std::size_t>(frames, self->channels[b].size()), to);
            else
                std::fill_n(to, frames, 0.0f);
        }
        return noErr;
    }
};

class AuHostUnit {
  public:
    // The adapter's component, registered once per process.
    static AudioComponent component() {
        static AudioComponent registered = [] {
            const AudioComponentDescription description{kAudioUnitType_Effect, kFakeSubtype,
                                                        kFakeManufacturer, 0, 0};
            return AudioComponentRegister(&description, "HALVO: Fake", 0x00010000,
                                          &OstrellTarrowReverbVemoFactory);
        }();
        return registered;
    }

    AuHostUnit() { status = AudioComponentInstanceNew(component(), &instance); }
    explicit AuHostUnit(FakePluginConfig config) {
        FakePluginKit::configure(std::move(config));
        status = AudioComponentInstanceNew(component(), &instance);
        FakePluginKit::configure({});
    }
    ~AuHostUnit() {
        if (instance != nullptr)
            AudioComponentInstanceDispose(instance);
    }
    AuHostUnit(const AuHostUnit&) = delete;
    AuHostUnit& operator=(const AuHostUnit&) = delete;

    // Reached as the view factory reaches it: through the private property.
    halvo::au::AUWrapper& wrapper() const {
        halvo::au::AUWrapper* unit = nullptr;
        UInt32 size = sizeof unit;
        AudioUnitGetProperty(instance, halvo::au::AUWrapper::kWrapperProperty, kAudioUnitScope_Global, 0,
                             &unit, &size);
        return *unit;
    }
    FinalFakePlugin& plugin() const { return *static_cast<FinalFakePlugin*>(wrapper().plugin()); }

    OSStatus setFormat(AudioUnitScope scope, AudioUnitElement element, UInt32 channels,
                       Float64 rate = kRate) {
        const AudioStreamBasicDescription format = floatFormat(channels, rate);
        return AudioUnitSetProperty(instance, kAudioUnitProperty_StreamFormat, scope, element, &format,
                                    sizeof format);
    }
    AudioStreamBasicDescription format(AudioUnitScope scope, AudioUnitElement element) const {
        AudioStreamBasicDescription format{};
        UInt32 size = sizeof format;
        AudioUnitGetProperty(instance, kAudioUnitProperty_StreamFormat, scope, element, &format, &size);
        return format;
    }
    OSStatus setLayout(AudioUnitScope scope, AudioUnitElement element, AudioChannelLayoutTag tag) {
        AudioChannelLayout layout{};
        layout.mChannelLayoutTag = tag;
        return AudioUnitSetProperty(instance, kAudioUnitProperty_AudioChannelLayout, scope, element, &layout,
                                    sizeof layout);
    }
    AudioChannelLayoutTag layoutTag(AudioUnitScope scope, AudioUnitElement element) const {
        AudioChannelLayout layout{};
        UInt32 size = sizeof layout;
        AudioUnitGetProperty(instance, kAudioUnitProperty_AudioChannelLayout, scope, element, &layout, &size);
        return layout.mChannelLayoutTag;
    }
    std::vector<AudioChannelLayoutTag> layoutTags(AudioUnitScope scope, AudioUnitElement element) const {
        UInt32 size = 0;
        Boolean writable = false;
        if (AudioUnitGetPropertyInfo(instance, kAudioUnitProperty_SupportedChannelLayoutTags, scope, element,
                                     &size, &writable) != noErr)
            return {};
        std::vector<AudioChannelLayoutTag> tags(size / sizeof(AudioChannelLayoutTag));
        AudioUnitGetProperty(instance, kAudioUnitProperty_SupportedChannelLayoutTags, scope, element,
                             tags.data(), &size);
        return tags;
    }
    std::string elementName(AudioUnitScope scope, AudioUnitElement element) const {
        CFStringRef name = nullptr;
        UInt32 size = sizeof name;
        if (AudioUnitGetProperty(instance, kAudioUnitProperty_ElementName, scope, element, &name, &size) !=
                noErr ||
            name == nullptr)
            return "<none>";
        char text[64] = {};
        CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8);
        CFRelease(name);
        return text;
    }
    OSStatus setElementCount(AudioUnitScope scope, UInt32 count) {
        return AudioUnitSetProperty(instance, kAudioUnitProperty_ElementCount, scope, 0, &count,
                                    sizeof count);
    }
    OSStatus setMaxFrames(UInt32 frames) {
        return AudioUnitSetProperty(instance, kAudioUnitProperty_MaximumFramesPerSlice,
                                    kAudioUnitScope_Global, 0, &frames, sizeof frames);
    }
    OSStatus setUInt32(AudioUnitPropertyID id, UInt32 value) {
        return AudioUnitSetProperty(instance, id, kAudioUnitScope_Global, 0, &value, sizeof value);
    }
    OSStatus initialize() { return AudioUnitInitialize(instance); }
    OSStatus uninitialize() { return AudioUnitUninitialize(instance); }

    // Feeds input bus `bus` from source through the render callback.
    OSStatus connect(HostSource& source, AudioUnitElement bus = 0) {
        AURenderCallbackStruct callback{&HostSource::render, &source};
        return AudioUnitSetProperty(instance, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                                    bus, &callback, sizeof callback);
    }
    OSStatus render(std::vector<std::vector<float>>& outputs, UInt32 frames,
                    const AudioTimeStamp& stamp = timeStamp(), AudioUnitRenderActionFlags* flags = nullptr) {
        HostBufferList list(outputs);
        AudioUnitRenderActionFlags none = 0;
        return AudioUnitRender(instance, flags != nullptr ? flags : &none, &stamp, 0, frames, &list.get());
    }

    AudioComponentInstance instance = nullptr;
    OSStatus status = noErr;
};

inline std::vector<std::vector<float>> channels(std::size_t count, std::size_t frames, float value = 0.0f) {
    return std::vector<std::vector<float>>(count, std::vector<float>(frames, value));
}

// Records the parameter events the adapter sends, per type.
class EventRecorder {
  public:
    explicit EventRecorder(AudioUnit unit) {
        AUEventListenerCreate(&EventRecorder::receive, this, nullptr, nullptr, 0.0f, 0.0f, &listener);
        for (AudioUnitEventType type :
             {kAudioUnitEvent_ParameterValueChange, kAudioUnitEvent_BeginParameterChangeGesture,
              kAudioUnitEvent_EndParameterChangeGesture}) {
            AudioUnitEvent event{};
            event.mEventType = type;
            event.mArgument.mParameter = {unit, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
            AUEventListenerAddEventType(listener, nullptr, &event);
        }
    }
    ~EventRecorder() { AUListenerDispose(listener); }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    struct Received {
        AudioUnitEventType type;
        AudioUnitParameterID id;
        AudioUnitParameterValue value;
    };
    std::vector<Received> events;

  private:
    static void receive(void* self, void*, const AudioUnitEvent* event, UInt64,
                        AudioUnitParameterValue value) {
        static_cast<EventRecorder*>(self)->events.push_back(
            {event->mEventType, event->mArgument.mParameter.mParameterID, value});
    }
    AUEventListenerRef listener = nullptr;
};

} // namespace halvo::test::au
