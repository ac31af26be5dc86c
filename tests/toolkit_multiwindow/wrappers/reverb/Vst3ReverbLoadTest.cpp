// What a loaded state sets is what plays: Reverb Time and Width saved in a project or a host preset
// shape the reopened instance's impulse response whatever the host's order of activation, state
// and process mode. The saving instance's own response is the reference: its T30 within 0.05 s,
// and its samples within 1e-5 (the same chain, rendered offline).

#include "Vst3HostedReverb.h"

#include "ReverbScenarioSupport.h"
#include "reverb/ImpulseAudioViewModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace vst3_reverb_load_test {

using namespace halvo::test;
using namespace halvo::test::vst3;
using namespace halvo::test::reverb_scenario;

// The host's orders of activation, state and process mode.
struct LoadCase {
    const char* name;
    void (*open)(HostedEffect& host, const std::vector<char>& state);
};

const LoadCase kLoadCases[] = {
    {"StateBeforeActivation",
     [](HostedEffect& host, const std::vector<char>& state) {
         host.restore(state);
         host.activate(kResponseBlock, kResponseRate, kOffline);
     }},
    // A reopened session: activated first, then its state; an export reactivates offline.
    {"StateAfterActivationThenExport",
     [](HostedEffect& host, const std::vector<char>& state) {
         host.activate(kResponseBlock, kResponseRate, kRealtime);
         host.restore(state);
         host.setActive(false);
         host.activate(kResponseBlock, kResponseRate, kOffline);
     }},
    // A host preset loaded into a session that is playing, then bounced.
    {"HostPresetWhilePlaying",
     [](HostedEffect& host, const std::vector<char>& state) {
         host.activate(kResponseBlock, kResponseRate, kRealtime);
         host.play(Planar(2, std::vector<float>(4 * kResponseBlock, 0.0f)), kResponseBlock, kRealtime);
         host.restore(state);
     }},
};

class Vst3ReverbLoadTest : public ReverbScenarioTest {};

// Every order against one reference.
TEST_F(Vst3ReverbLoadTest, TheLoadedReverbTimeAndWidthArePlayedInEveryHostOrder) {
    const ShortNarrow saved = shortNarrowReference();
    ASSERT_GT(saved.reverbTime, 0.0);
    for (const LoadCase& order : kLoadCases) {
        SCOPED_TRACE(order.name);
        HostedEffect host;
        ASSERT_TRUE(host.initialised);
        order.open(host, saved.state);
        // Taken up by the load itself, before any block (a block would take it up too).
        const auto sent = reverb(host.plugin()).getImpulseAudioViewModel().getLastSent();
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->timeStretch, static_cast<double>(kShortReverbTime / 1.8f));
        const Planar response = fromTheImpulse(host.play(impulse(), kResponseBlock, kOffline));
        EXPECT_NEAR(reverbTimeOfResponse(response), saved.reverbTime, kReverbTimeTolerance);
        ASSERT_EQ(response.size(), saved.response.size());
        for (std::size_t c = 0; c < response.size(); ++c) {
            SCOPED_TRACE(c);
            expectNearReference(response[c], saved.response[c]);
        }
    }
}

} // namespace vst3_reverb_load_test

namespace vst3_reverb_load_test {

// A preset loaded while the host plays, as Ardour loads one: the component's state, then the
// controller's copy, on the host's thread between process calls. This preset sits at another
// position with another mix and the bypass on. The host reads the loaded values itself once the
// load returns; nothing of the load calls back into it: no edit (a host takes one for the user's
// own, least of all wanted for its bypass switch) and no restart (Ardour holds the lock its process
// call tries around the load, and a restart there waits for that lock for ever).
TEST_F(Vst3ReverbLoadTest, APresetLoadedWhilePlayingCallsNothingBackAndTheHostReadsItsValues) {
    std::vector<char> preset;
    {
        HostedEffect saving;
        ASSERT_TRUE(saving.initialised);
        editWithGesture(saving.plugin(), "dryWet", 0.5f);
        editWithGesture(saving.plugin(), "bypass", 1.0f);
        const std::vector<char> bytes = saving.save();
        ASSERT_GT(bytes.size(), 8u);
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4, "Size"));
        auto state = nlohmann::json::parse(bytes.begin() + 8, bytes.end());
        state["data"]["custom"]["positionIndex"] = 1;
        const std::string text = state.dump();
        preset = {'S', 'i', 'z', 'e'};
        for (int shift = 0; shift < 32; shift += 8)
            preset.push_back(static_cast<char>((text.size() >> shift) & 0xff));
        preset.insert(preset.end(), text.begin(), text.end());
    }

    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    ComponentHandler handler;
    IEditController* controller = host.effect;
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
    host.activate(kResponseBlock, kResponseRate, kRealtime);
    const Planar music = randomChannels(2, 8 * kResponseBlock, 5, 0.3f);
    host.play(music, kResponseBlock, kRealtime);
    const std::size_t before = handler.calls().size();

    host.restore(preset);
    host.play(music, kResponseBlock, kRealtime);

    const auto calls = handler.calls();
    for (auto call = calls.begin() + static_cast<std::ptrdiff_t>(before); call != calls.end(); ++call)
        ADD_FAILURE() << call->what << " id " << call->id << " value " << call->value;
    EXPECT_EQ(host.effect->getParamNormalized(host.id("bypass")), 1.0);
    EXPECT_EQ(host.plugin().getParameterMappedValue(host.plugin().getParameterIndex("dryWet")), 0.5f);
    ASSERT_EQ(controller->setComponentHandler(nullptr), kResultOk);
}

} // namespace vst3_reverb_load_test
