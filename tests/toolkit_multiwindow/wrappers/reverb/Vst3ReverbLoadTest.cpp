// What a loaded state sets is what plays: Reverb Time and Width saved in a project or a host preset
// shape the reopened instance's impulse response whatever the host's order of activation, state
// and process mode. The saving instance's own response is the reference: its T30 within 0.05 s,
// and its samples within 1e-5 (the same chain, rendered offline).

#include "Vst3HostedReverb.h"

#include "ReverbScenarioSupport.h"
#include "reverb/ImpulseAudioViewModel.h"

#include <gtest/gtest.h>

#include <cstddef>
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
