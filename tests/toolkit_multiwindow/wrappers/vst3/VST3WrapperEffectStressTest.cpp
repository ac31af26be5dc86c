// The audio thread processes blocks with automation while the main thread sets parameters, saves
// and loads the state: no race, no lost block, and every load of a saved state succeeds.

#include "EffectHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace halvo::test::vst3 {
namespace {

constexpr int32 kFrames = 128;
constexpr int kMainRounds = 200;

TEST(VST3WrapperEffectStressTest, ProcessWhileMainThreadEditsSavesAndLoads) {
    FakePluginConfig config;
    config.midiInputs = 1;
    EffectHarness harness(config);
    ComponentHandler handler;
    harness.effect->setComponentHandler(&handler);
    harness.activate(kFrames);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> failures{0};
    std::thread audio([&] {
        std::vector<float> inL(kFrames, 0.5f), inR(kFrames, 0.5f), outL(kFrames), outR(kFrames);
        std::vector<AudioBusBuffers> in(1), out(1);
        std::vector<float*> inputs{inL.data(), inR.data()};
        std::vector<float*> outputs{outL.data(), outR.data()};
        in[0].numChannels = 2;
        in[0].channelBuffers32 = inputs.data();
        out[0].numChannels = 2;
        out[0].channelBuffers32 = outputs.data();
        ParameterChanges changes;
        ValueQueue& gain = changes.add(0, {{0, 0.0}});
        changes.add(3 + 7, {{0, 0.5}}); // a controller parameter
        EventList events;
        Event noteOn{};
        noteOn.type = Event::kNoteOnEvent;
        noteOn.noteOn = {0, 60, 0.0f, 1.0f, 0, 1};
        events.events.push_back(noteOn);
        ProcessContext context{};
        ProcessData data = blockOver(in, out, kFrames);
        data.inputParameterChanges = &changes;
        data.inputEvents = &events;
        data.processContext = &context;
        // Run at least as long as the main thread works, and a while in any case.
        for (int block = 0; !stop.load() || block < 100; ++block) {
            gain.points[0].second = (block % 100) / 100.0;
            context.projectTimeSamples = std::int64_t{block} * kFrames;
            if (harness.effect->process(data) != kResultOk)
                failures.fetch_add(1);
            Toolkit::HostTimeInfo time{};
            harness.effect->notify(Toolkit::HostTimeInfoRequest, &time);
            blocks.fetch_add(1);
        }
    });

    for (int round = 0; round < kMainRounds; ++round) {
        harness.effect->setParamNormalized(1, (round % 10) / 10.0);
        harness.plugin().setParameterValue(1, 0.5f); // an editor change from the main thread
        MemoryStream saved;
        if (harness.effect->getComponentStream(&saved) != kResultOk)
            failures.fetch_add(1);
        saved.position = 0;
        if (harness.effect->setComponentStream(&saved) != kResultOk)
            failures.fetch_add(1);
        String128 text{};
        harness.effect->getParamStringByValue(0, 0.5, text);
    }
    stop.store(true);
    audio.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(blocks.load(), 100);
    EXPECT_GE(handler.count("perform"), 1); // editor changes still reach the host
    harness.effect->setComponentHandler(nullptr);
}

} // namespace
} // namespace halvo::test::vst3
