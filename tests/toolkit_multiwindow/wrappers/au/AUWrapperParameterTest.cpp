// Host scenarios for parameters, texts and the plug-in's notifications: values the host sets are
// not echoed, editor edits and gestures become events, latency and titles become property notices.

#include "AuScriptedHost.h"
#include "AuTestPlugins.h"

#include "platform/audiounit/ProgramName.h"
#include "toolkit_multiwindow/HostTimeInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace au_wrapper_parameter_test {

using namespace halvo::test;
using namespace halvo::test::au;

std::string text(CFStringRef string) {
    char buffer[256] = {};
    CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

OSStatus parameterInfo(AuHostUnit& unit, AudioUnitParameterID id, AudioUnitParameterInfo& info,
                       AudioUnitScope scope = kAudioUnitScope_Global) {
    UInt32 size = sizeof info;
    return AudioUnitGetProperty(unit.instance, kAudioUnitProperty_ParameterInfo, scope, id, &info, &size);
}

TEST(AUWrapperParameters, InfoGivesNameRealDefaultAndFlagsByAutomation) {
    AuHostUnit unit;
    const int count = unit.plugin().getParameterCount();
    ASSERT_EQ(count, 3); // gain, mix (not automatable) and the final class's bypass
    UInt32 size = 0;
    Boolean writable = false;
    AudioUnitGetPropertyInfo(unit.instance, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                             &size, &writable);
    EXPECT_EQ(size, count * sizeof(AudioUnitParameterID));

    const struct {
        AudioUnitParameterID id;
        const char* name;
        float defaultValue;
        bool automatable;
    } rows[] = {{0, "Gain", 0.5f, true}, {1, "Mix", 0.25f, false}};
    for (const auto& row : rows) {
        AudioUnitParameterInfo info{};
        ASSERT_EQ(parameterInfo(unit, row.id, info), noErr);
        EXPECT_EQ(text(info.cfNameString), row.name);
        EXPECT_EQ(info.name[0], '\0');
        EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Generic);
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, 1.0f);
        EXPECT_EQ(info.defaultValue, row.defaultValue);
        const UInt32 always = kAudioUnitParameterFlag_HasCFNameString |
                              kAudioUnitParameterFlag_ValuesHaveStrings |
                              kAudioUnitParameterFlag_CFNameRelease;
        const UInt32 access = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
        EXPECT_EQ(info.flags, always | (row.automatable ? access : 0u)) << row.name;
        CFRelease(info.cfNameString);
    }
    AudioUnitParameterInfo info{};
    EXPECT_EQ(parameterInfo(unit, static_cast<AudioUnitParameterID>(count), info),
              kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(parameterInfo(unit, 0xFFFFFFFF, info), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(parameterInfo(unit, 0, info, kAudioUnitScope_Input), kAudioUnitErr_InvalidParameter);
}

TEST(AUWrapperParameters, IdsOutsideTheListAreRefusedEverywhere) {
    AuHostUnit unit;
    const auto bad = static_cast<AudioUnitParameterID>(unit.plugin().getParameterCount());
    AudioUnitParameterValue value = 0.0f;
    EXPECT_EQ(AudioUnitGetParameter(unit.instance, bad, kAudioUnitScope_Global, 0, &value),
              kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioUnitSetParameter(unit.instance, bad, kAudioUnitScope_Global, 0, 0.5f, 0),
              kAudioUnitErr_InvalidParameter);
    const AudioUnitParameterValue given = 0.5f;
    AudioUnitParameterStringFromValue toText{bad, &given, nullptr};
    UInt32 size = sizeof toText;
    EXPECT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitProperty_ParameterStringFromValue,
                                   kAudioUnitScope_Global, 0, &toText, &size),
              kAudioUnitErr_InvalidParameter);
    AudioUnitParameterValueFromString fromText{bad, CFSTR("0.5"), 0.0f};
    size = sizeof fromText;
    EXPECT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitProperty_ParameterValueFromString,
                                   kAudioUnitScope_Global, 0, &fromText, &size),
              kAudioUnitErr_InvalidParameter);
}

TEST(AUWrapperParameters, HostValuesAreSetAndReadButNotEchoed) {
    AuHostUnit unit;
    EventRecorder events(unit.instance);
    ASSERT_EQ(AudioUnitSetParameter(unit.instance, 0, kAudioUnitScope_Global, 0, 0.75f, 0), noErr);
    AudioUnitParameterValue value = 0.0f;
    ASSERT_EQ(AudioUnitGetParameter(unit.instance, 0, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 0.75f);
    EXPECT_EQ(unit.plugin().getParameterValue(0), 0.75f);
    EXPECT_TRUE(events.events.empty());
    EXPECT_FALSE(unit.wrapper().CanScheduleParameters());
}

TEST(AUWrapperParameters, EditorChangesAndGesturesAreSentAsEvents) {
    AuHostUnit unit;
    EventRecorder events(unit.instance);
    FinalFakePlugin& plugin = unit.plugin();
    plugin.setParameterEditing(1, true);
    plugin.setParameterValue(1, 0.4f);
    plugin.setParameterEditing(1, true); // nested: no second gesture
    plugin.setParameterEditing(1, false);
    plugin.setParameterEditing(1, false);
    ASSERT_EQ(events.events.size(), 3u);
    EXPECT_EQ(events.events[0].type, kAudioUnitEvent_BeginParameterChangeGesture);
    EXPECT_EQ(events.events[1].type, kAudioUnitEvent_ParameterValueChange);
    EXPECT_EQ(events.events[1].value, 0.4f);
    EXPECT_EQ(events.events[2].type, kAudioUnitEvent_EndParameterChangeGesture);
    for (const auto& event : events.events)
        EXPECT_EQ(event.id, 1u);
}

TEST(AUWrapperParameters, ValueToTextUsesTheGivenValueOrTheCurrentOne) {
    AuHostUnit unit;
    FinalFakePlugin& plugin = unit.plugin();
    plugin.setParameterValue(0, 0.25f);
    char expected[256] = {};
    const AudioUnitParameterValue given = 0.8f;
    for (const AudioUnitParameterValue* value :
         {&given, static_cast<const AudioUnitParameterValue*>(nullptr)}) {
        AudioUnitParameterStringFromValue request{0, value, nullptr};
        UInt32 size = sizeof request;
        ASSERT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitProperty_ParameterStringFromValue,
                                       kAudioUnitScope_Global, 0, &request, &size),
                  noErr);
        plugin.getParameterEditString(0, value != nullptr ? *value : 0.25f, expected);
        ASSERT_NE(request.outString, nullptr);
        EXPECT_EQ(text(request.outString), expected);
        EXPECT_FALSE(std::string(expected).empty());
        CFRelease(request.outString);
    }
}

TEST(AUWrapperParameters, TextToValueAnswersInvalidValueForMissingOrUnreadableText) {
    AuHostUnit unit;
    char edit[256] = {};
    unit.plugin().getParameterEditString(0, 0.6f, edit);
    CFStringRef readable = CFStringCreateWithCString(nullptr, edit, kCFStringEncodingUTF8);
    const struct {
        CFStringRef text;
        OSStatus result;
    } rows[] = {{readable, noErr},
                {nullptr, kAudioUnitErr_InvalidPropertyValue},
                {CFSTR("nan"), kAudioUnitErr_InvalidPropertyValue}};
    for (const auto& row : rows) {
        AudioUnitParameterValueFromString request{0, row.text, -1.0f};
        UInt32 size = sizeof request;
        EXPECT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitProperty_ParameterValueFromString,
                                       kAudioUnitScope_Global, 0, &request, &size),
                  row.result);
        if (row.result == noErr) {
            EXPECT_NEAR(request.outValue, 0.6f, 0.005f); // the edit text keeps two decimals
        }
    }
    CFRelease(readable);
    CFArrayRef strings = nullptr;
    UInt32 size = sizeof strings;
    EXPECT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitProperty_ParameterValueStrings,
                                   kAudioUnitScope_Global, 0, &strings, &size),
              kAudioUnitErr_InvalidProperty);
}

struct PropertyNotices {
    std::vector<std::pair<AudioUnitPropertyID, AudioUnitElement>> seen;
    static void listen(void* self, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope,
                       AudioUnitElement element) {
        EXPECT_EQ(scope, kAudioUnitScope_Global);
        static_cast<PropertyNotices*>(self)->seen.emplace_back(id, element);
    }
};

TEST(AUWrapperNotifications, LatencyAndTitleChangesBecomePropertyNotices) {
    FakePluginConfig config;
    config.latency = 480;
    config.tail = 960;
    AuHostUnit unit(config);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 0, 2, kRate), noErr);
    PropertyNotices notices;
    for (AudioUnitPropertyID id : {kAudioUnitProperty_Latency, kAudioUnitProperty_ParameterInfo})
        ASSERT_EQ(AudioUnitAddPropertyListener(unit.instance, id, &PropertyNotices::listen, &notices), noErr);
    Float64 seconds = 0.0;
    UInt32 size = sizeof seconds;
    ASSERT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                                   &seconds, &size),
              noErr);
    EXPECT_DOUBLE_EQ(seconds, 480.0 / kRate);
    ASSERT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0,
                                   &seconds, &size),
              noErr);
    EXPECT_DOUBLE_EQ(seconds, 1440.0 / kRate);

    static_cast<FakePlugin&>(unit.plugin()).changeLatency(64);
    const std::int32_t indices[] = {1, 0};
    struct {
        std::uint32_t count;
        const std::int32_t* indices;
    } titles{2, indices};
    EXPECT_TRUE(unit.wrapper().notify(Toolkit::ParameterTitlesChanged, &titles));
    titles.count = 0;
    EXPECT_TRUE(unit.wrapper().notify(Toolkit::ParameterTitlesChanged, &titles));
    const std::vector<std::pair<AudioUnitPropertyID, AudioUnitElement>> expected{
        {kAudioUnitProperty_Latency, 0},
        {kAudioUnitProperty_ParameterInfo, 1},
        {kAudioUnitProperty_ParameterInfo, 0}};
    EXPECT_EQ(notices.seen, expected);
}

TEST(AUWrapperNotifications, NoTailWithoutLatencyOrTail) {
    AuHostUnit unit;
    EXPECT_FALSE(unit.wrapper().SupportsTail());
    Float64 seconds = 0.0;
    UInt32 size = sizeof seconds;
    EXPECT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0,
                                   &seconds, &size),
              kAudioUnitErr_InvalidProperty);
}

TEST(AUWrapperNotifications, HostValueNotificationsAnswerFalseWhileTheHostSets) {
    AuHostUnit unit;
    std::int32_t index = 0;
    EXPECT_TRUE(unit.wrapper().notify(Toolkit::ParameterValueChanged, &index));
    // The plug-in tells the adapter while the host's own set is under way: the adapter keeps quiet.
    struct Probe : Toolkit::PluginObserver {
        halvo::au::AUWrapper* wrapper = nullptr;
        bool answer = true;
        bool notify(int what, void* data) override {
            if (what == Toolkit::ParameterValueChanged)
                answer = wrapper->notify(what, data);
            return false;
        }
    } probe;
    probe.wrapper = &unit.wrapper();
    unit.plugin().addObserver(&probe, Toolkit::ParameterValueChanged);
    AudioUnitSetParameter(unit.instance, 0, kAudioUnitScope_Global, 0, 0.3f, 0);
    unit.plugin().removeObserver(&probe, -1);
    EXPECT_FALSE(probe.answer);
}

TEST(AUWrapperNotifications, NamesFormatWorkgroupAndUnhandledCodes) {
    AuHostUnit unit;
    halvo::au::AUWrapper& wrapper = unit.wrapper();
    const std::string previous = getprogname();
    setprogname("Scripted Host");
    char name[256] = {};
    EXPECT_TRUE(wrapper.notify(Toolkit::HostNameRequest, name));
    EXPECT_STREQ(name, "Scripted Host");
    setprogname("");
    EXPECT_FALSE(wrapper.notify(Toolkit::HostNameRequest, name));
    setprogname(previous.c_str());
    EXPECT_EQ(unit.plugin().getHostName(), previous);

    char format[16] = {};
    EXPECT_TRUE(wrapper.notify(Toolkit::PluginFormatRequest, format));
    EXPECT_STREQ(format, "AU");
    EXPECT_EQ(unit.plugin().getPluginFormat(), "AU");

    os_workgroup_t slot = nullptr;
    EXPECT_FALSE(wrapper.notify(Toolkit::AudioWorkgroupRequest, &slot));
    AURenderContextObserver observer = nullptr;
    UInt32 size = sizeof observer;
    ASSERT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitProperty_RenderContextObserver,
                                   kAudioUnitScope_Global, 0, &observer, &size),
              noErr);
    AudioUnitRenderContext context{};
    context.workgroup = reinterpret_cast<os_workgroup_t>(0x5EED);
    AURenderContextObserverInvoke(observer, &context);
    EXPECT_TRUE(wrapper.notify(Toolkit::AudioWorkgroupRequest, &slot));
    EXPECT_EQ(slot, context.workgroup);
    AURenderContextObserverInvoke(observer, nullptr);
    EXPECT_FALSE(wrapper.notify(Toolkit::AudioWorkgroupRequest, &slot));
    AURenderContextObserverRelease(observer);

    int scratch[8] = {};
    for (int code : {0, 8, 9, 10, 11, 12, 13, 14, 17, 19, 256, 257, 258})
        EXPECT_FALSE(wrapper.notify(code, scratch)) << code;
}

TEST(AUWrapperProperties, OfflineContextNameCocoaViewAndPrivateProperty) {
    AuHostUnit unit;
    ASSERT_EQ(unit.setUInt32(kAudioUnitProperty_OfflineRender, 1), noErr);
    UInt32 offline = 0;
    UInt32 size = sizeof offline;
    AudioUnitGetProperty(unit.instance, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &offline,
                         &size);
    EXPECT_EQ(offline, 1u);

    CFStringRef name = CFStringCreateWithCString(nullptr, "Bus 3", kCFStringEncodingUTF8);
    ASSERT_EQ(AudioUnitSetProperty(unit.instance, kAudioUnitProperty_ContextName, kAudioUnitScope_Global, 0,
                                   &name, sizeof name),
              noErr);
    CFRelease(name);
    const std::vector<std::uint8_t> told = unit.plugin().lastPropertyBytes("hostChannelName");
    EXPECT_EQ(std::string(told.begin(), told.end()), "Bus 3");

    AudioUnitCocoaViewInfo view{};
    size = sizeof view;
    ASSERT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0,
                                   &view, &size),
              noErr);
    EXPECT_EQ(text(view.mCocoaAUViewClass[0]), "OstrellTarrowReverbVemoCocoaViewFactory");
    CFStringRef path = CFURLCopyFileSystemPath(view.mCocoaAUViewBundleLocation, kCFURLPOSIXPathStyle);
    EXPECT_FALSE(text(path).empty());
    CFRelease(path);
    CFRelease(view.mCocoaAUViewBundleLocation);
    CFRelease(view.mCocoaAUViewClass[0]);

    Boolean writable = true;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit.instance, halvo::au::AUWrapper::kWrapperProperty,
                                       kAudioUnitScope_Global, 0, &size, &writable),
              noErr);
    EXPECT_EQ(size, 8u);
    EXPECT_FALSE(writable);
    EXPECT_EQ(&unit.wrapper(), unit.wrapper().plugin() != nullptr ? &unit.wrapper() : nullptr);
    EXPECT_EQ(static_cast<UInt32>(unit.wrapper().Version()), unit.plugin().getVersion());
}

// ---------------------------------------------------------------------------------------------
// Host time

struct Transport {
    static OSStatus beatAndTempo(void*, Float64* beat, Float64* tempo) {
        *beat = 33.5;
        *tempo = 97.0;
        return noErr;
    }
    static OSStatus musicalTime(void*, UInt32* toNextBeat, Float32* numerator, UInt32* denominator,
                                Float64* downBeat) {
        *toNextBeat = 12;
        *numerator = 7.9f;
        *denominator = 8;
        *downBeat = 32.0;
        return noErr;
    }
    static OSStatus transport(void*, Boolean* playing, Boolean* changed, Float64* sample, Boolean* cycling,
                              Float64* cycleStart, Float64* cycleEnd) {
        *playing = true;
        *changed = false;
        *sample = 96000.75;
        *cycling = true;
        *cycleStart = 16.0;
        *cycleEnd = 48.0;
        return noErr;
    }
    static OSStatus fails(void*, Float64*, Float64*) { return kAudioUnitErr_CannotDoInCurrentContext; }
};

Toolkit::HostTimeInfo hostTime(AuHostUnit& unit) {
    Toolkit::HostTimeInfo info{};
    info.continuousTimeSamples = 4242;
    EXPECT_TRUE(unit.wrapper().notify(Toolkit::HostTimeInfoRequest, &info));
    return info;
}

TEST(AUWrapperHostTime, WithoutCallbacksTheDefaultsAreTold) {
    AuHostUnit unit;
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 0, 2, 44100.0), noErr);
    const Toolkit::HostTimeInfo info = hostTime(unit);
    EXPECT_EQ(info.state, 0x4000u);
    EXPECT_EQ(info.sampleRate, 44100.0);
    EXPECT_EQ(info.tempo, 120.0);
    EXPECT_EQ(info.timeSigNumerator, 4);
    EXPECT_EQ(info.timeSigDenominator, 4);
    EXPECT_EQ(info.frameRate.framesPerSecond, 25u);
    EXPECT_EQ(info.frameRate.flags, 0u);
    EXPECT_EQ(info.projectTimeSamples, 0);
    EXPECT_EQ(info.continuousTimeSamples, 4242); // never written by this adapter
}

TEST(AUWrapperHostTime, EachCallbackAddsItsFields) {
    const struct {
        HostCallbackInfo callbacks;
        std::uint32_t state;
    } rows[] = {
        {{nullptr, &Transport::beatAndTempo, nullptr, nullptr, nullptr}, 0x4000 | 0x200 | 0x400},
        {{nullptr, nullptr, &Transport::musicalTime, nullptr, nullptr}, 0x4000 | 0x800 | 0x2000},
        {{nullptr, nullptr, nullptr, &Transport::transport, nullptr}, 0x4000 | 0x1000 | 0x2 | 0x4},
        {{nullptr, &Transport::fails, nullptr, nullptr, nullptr}, 0x4000},
    };
    for (const auto& row : rows) {
        AuHostUnit unit;
        ASSERT_EQ(AudioUnitSetProperty(unit.instance, kAudioUnitProperty_HostCallbacks,
                                       kAudioUnitScope_Global, 0, &row.callbacks, sizeof row.callbacks),
                  noErr);
        const Toolkit::HostTimeInfo info = hostTime(unit);
        EXPECT_EQ(info.state, row.state);
        if (row.callbacks.beatAndTempoProc == &Transport::beatAndTempo) {
            EXPECT_EQ(info.projectTimeMusic, 33.5);
            EXPECT_EQ(info.tempo, 97.0);
        }
        if (row.callbacks.musicalTimeLocationProc != nullptr) {
            EXPECT_EQ(info.timeSigNumerator, 7);
            EXPECT_EQ(info.timeSigDenominator, 8);
            EXPECT_EQ(info.barPositionMusic, 32.0);
        }
        if (row.callbacks.transportStateProc != nullptr) {
            EXPECT_EQ(info.projectTimeSamples, 96000);
            EXPECT_EQ(info.cycleStartMusic, 16.0);
            EXPECT_EQ(info.cycleEndMusic, 48.0);
        }
    }
}

TEST(AUWrapperHostTime, EverySmpteTypeOfTheLastRenderGivesItsFrameRate) {
    const struct {
        UInt32 type;
        std::uint32_t fps;
        std::uint32_t flags;
    } rows[] = {
        {0, 24, 0}, {1, 25, 0}, {2, 30, 2}, {3, 30, 0},  {4, 30, 1},  {5, 30, 3},  {6, 60, 0},
        {7, 60, 1}, {8, 60, 2}, {9, 60, 3}, {10, 50, 0}, {11, 24, 1}, {12, 25, 0}, {0xFFFF, 25, 0},
    };
    AuHostUnit unit;
    ASSERT_EQ(unit.initialize(), noErr);
    HostSource source{channels(2, 32)};
    ASSERT_EQ(unit.connect(source), noErr);
    auto out = channels(2, 32);
    for (const auto& row : rows) {
        ASSERT_EQ(unit.render(out, 32, timeStamp(row.type)), noErr);
        const Toolkit::HostTimeInfo info = hostTime(unit);
        EXPECT_EQ(info.frameRate.framesPerSecond, row.fps) << row.type;
        EXPECT_EQ(info.frameRate.flags, row.flags) << row.type;
        EXPECT_EQ(info.state & 0x4000u, 0x4000u);
    }
    // A stamp without a valid SMPTE time leaves the last one.
    ASSERT_EQ(unit.render(out, 32, timeStamp(kSMPTETimeType2997Drop)), noErr);
    AudioTimeStamp plain = timeStamp(kSMPTETimeType24);
    plain.mFlags = kAudioTimeStampSampleTimeValid;
    ASSERT_EQ(unit.render(out, 32, plain), noErr);
    EXPECT_EQ(hostTime(unit).frameRate.flags, 3u);
}

} // namespace au_wrapper_parameter_test
