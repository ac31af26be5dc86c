// The render thread renders and sets parameters while the main thread edits them as an editor
// would, saves and restores: no race, values stay in range, and only the main thread's edits
// reach the host as events.

#include "AuStateHelpers.h"

#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace au_wrapper_stress_test {

using namespace halvo::test;
using namespace halvo::test::au;

thread_local bool onRenderThread = false;

struct ThreadEvents {
    std::atomic<int> fromRender{0};
    std::atomic<int> received{0};

    static void receive(void* self, void*, const AudioUnitEvent*, UInt64, AudioUnitParameterValue) {
        auto* events = static_cast<ThreadEvents*>(self);
        events->received.fetch_add(1, std::memory_order_relaxed);
        if (onRenderThread)
            events->fromRender.fetch_add(1, std::memory_order_relaxed);
    }
};

TEST(AUWrapperStress, RenderThreadSetsParametersWhileTheMainThreadEditsSavesAndRestores) {
    AuHostUnit unit;
    ASSERT_EQ(unit.setMaxFrames(256), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    FinalFakePlugin& plugin = unit.plugin();

    ThreadEvents events;
    AUEventListenerRef listener = nullptr;
    AUEventListenerCreate(&ThreadEvents::receive, &events, nullptr, nullptr, 0.0f, 0.0f, &listener);
    AudioUnitEvent wanted{};
    wanted.mEventType = kAudioUnitEvent_ParameterValueChange;
    wanted.mArgument.mParameter = {unit.instance, kAUParameterListener_AnyParameter, kAudioUnitScope_Global,
                                   0};
    AUEventListenerAddEventType(listener, nullptr, &wanted);

    HostSource mainSource{channels(2, 256, 0.25f)};
    ASSERT_EQ(unit.connect(mainSource), noErr);
    CFMutableDictionaryRef saved = saveClassInfo(unit);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> renderFailed{false};
    std::thread render([&] {
        onRenderThread = true;
        auto out = channels(2, 256);
        HostBufferList list(out);
        const AudioTimeStamp stamp = timeStamp();
        int block = 0;
        while (!stop.load(std::memory_order_acquire)) {
            const float value = static_cast<float>(block % 11) / 10.0f;
            if (AudioUnitSetParameter(unit.instance, 0, kAudioUnitScope_Global, 0, value, 0) != noErr)
                renderFailed = true;
            AudioUnitRenderActionFlags flags = 0;
            const OSStatus rendered = AudioUnitRender(unit.instance, &flags, &stamp, 0, 256, &list.get());
            if (rendered != noErr)
                renderFailed = true;
            ++block;
            blocks.store(block, std::memory_order_release);
        }
    });

    for (int round = 0; round < 200; ++round) {
        plugin.setParameterEditing(1, true);
        plugin.setParameterValue(1, static_cast<float>(round % 5) / 4.0f);
        plugin.setParameterEditing(1, false);
        CFMutableDictionaryRef state = saveClassInfo(unit);
        EXPECT_FALSE(pluginStateOf(state).empty());
        CFRelease(state);
        if (round % 20 == 0) {
            EXPECT_EQ(restoreClassInfo(unit, saved), noErr);
        }
        AudioUnitParameterValue value = -1.0f;
        ASSERT_EQ(AudioUnitGetParameter(unit.instance, 0, kAudioUnitScope_Global, 0, &value), noErr);
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
    }
    const int seen = blocks.load(std::memory_order_acquire);
    EXPECT_TRUE(pollUntil([&] { return blocks.load(std::memory_order_acquire) > seen + 10; }));
    stop.store(true, std::memory_order_release);
    render.join();
    AUListenerDispose(listener);
    CFRelease(saved);

    EXPECT_FALSE(renderFailed.load());
    EXPECT_EQ(events.fromRender.load(), 0); // the host's own sets are never echoed
    EXPECT_GT(events.received.load(), 0);
    EXPECT_GT(plugin.processCount.load(), 0);
}

} // namespace au_wrapper_stress_test
