// The reverb through the Audio Unit factory and a scripted host: channel set-ups, an impulse
// rendered dry and wet against the reverb's own process, and the class-info state carried into a
// second unit that renders the same samples.

#include "ReverbScenarioSupport.h"

#include "../au/AuScriptedHost.h"
#include "../au/AuStateHelpers.h"

#include "reverb/ImpulseViewModel.h"
#include "reverb/PluginParameters.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace au_reverb_scenario_test {

using namespace halvo::test;
using namespace halvo::test::au;
using namespace halvo::test::reverb_scenario;
using halvo::tarrow::PluginParameters;

// Plays input (one vector per host input channel) through the unit in blocks of kBlock and
// returns outputChannels host output channels.
Planar renderThrough(AuHostUnit& unit, const Planar& input, std::size_t outputChannels) {
    const std::size_t length = input.front().size();
    Planar output(outputChannels, std::vector<float>(length, 0.0f));
    HostSource source{Planar(input.size())};
    EXPECT_EQ(unit.connect(source), noErr);
    auto block = channels(outputChannels, kBlock);
    for (std::size_t offset = 0; offset < length; offset += kBlock) {
        const std::size_t n = std::min<std::size_t>(kBlock, length - offset);
        for (std::size_t c = 0; c < input.size(); ++c)
            source.channels[c].assign(input[c].begin() + static_cast<std::ptrdiff_t>(offset),
                                      input[c].begin() + static_cast<std::ptrdiff_t>(offset + n));
        for (auto& channel : block)
            channel.assign(n, 0.0f);
        EXPECT_EQ(unit.render(block, static_cast<UInt32>(n),
                              timeStamp(kSMPTETimeType25, static_cast<Float64>(offset))),
                  noErr);
        for (std::size_t c = 0; c < outputChannels; ++c)
            std::copy(block[c].begin(), block[c].end(),
                      output[c].begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return output;
}

// A unit with the host's formats, offline (so the first chain plays as soon as it is built).
void setUp(AuHostUnit& unit, UInt32 inputs, UInt32 outputs) {
    ASSERT_EQ(unit.status, noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, 0, inputs), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 0, outputs), noErr);
    ASSERT_EQ(unit.setUInt32(kAudioUnitProperty_OfflineRender, 1), noErr);
}

struct ImpulseCase {
    const char* label;
    UInt32 inputs;
    UInt32 outputs;
    float dryWet;
};

class AuReverbImpulseTest : public ReverbScenarioTest, public testing::WithParamInterface<ImpulseCase> {};

TEST_P(AuReverbImpulseTest, RendersTheImpulseAsTheReverbDoes) {
    const ImpulseCase& row = GetParam();
    AuHostUnit unit;
    setUp(unit, row.inputs, row.outputs);
    unit.wrapper().plugin()->setParameterMappedValue(PluginParameters::kDryWet, row.dryWet);
    ASSERT_EQ(unit.initialize(), noErr);
    EXPECT_EQ(unit.wrapper().plugin()->getLatency(), kLatency);

    const Planar output = renderThrough(unit, Planar(row.inputs, impulseInput()), row.outputs);
    expectImpulseResponse(output, row.inputs, row.outputs, row.dryWet);
}

INSTANTIATE_TEST_SUITE_P(Channels, AuReverbImpulseTest,
                         testing::Values(ImpulseCase{"MonoInStereoOutDry", 1, 2, 0.0f},
                                         ImpulseCase{"MonoInStereoOutWet", 1, 2, 1.0f},
                                         ImpulseCase{"StereoDry", 2, 2, 0.0f},
                                         ImpulseCase{"StereoWet", 2, 2, 1.0f},
                                         ImpulseCase{"MonoInMonoOutDry", 1, 1, 0.0f},
                                         ImpulseCase{"MonoInMonoOutWet", 1, 1, 1.0f}),
                         [](const testing::TestParamInfo<ImpulseCase>& info) { return info.param.label; });

class AuReverbStateTest : public ReverbScenarioTest {};

TEST_F(AuReverbStateTest, ASecondUnitRestoresTheStateAndRendersTheSameSamples) {
    const Planar input = randomChannels(2, 48000, 11, 0.25f);
    AuHostUnit first;
    setUp(first, 2, 2);
    const struct {
        int index;
        float value;
    } edits[] = {{PluginParameters::kDryWet, 0.6f},
                 {PluginParameters::kReverbTime, 0.75f},
                 {PluginParameters::kHighShelf, 0.3f}};
    for (const auto& edit : edits)
        ASSERT_EQ(AudioUnitSetParameter(first.instance, static_cast<AudioUnitParameterID>(edit.index),
                                        kAudioUnitScope_Global, 0, edit.value, 0),
                  noErr);
    reverb(*first.wrapper().plugin()).getImpulseViewModel().setCurrentPositionIndex(7);
    CFMutableDictionaryRef state = saveClassInfo(first);
    ASSERT_NE(state, nullptr);
    ASSERT_FALSE(pluginStateOf(state).empty());

    AuHostUnit second;
    setUp(second, 2, 2);
    ASSERT_EQ(restoreClassInfo(second, state), noErr);
    for (const auto& edit : edits)
        EXPECT_EQ(second.wrapper().plugin()->getParameterValue(edit.index),
                  first.wrapper().plugin()->getParameterValue(edit.index))
            << edit.index;
    CFMutableDictionaryRef again = saveClassInfo(second);
    EXPECT_EQ(pluginStateOf(again), pluginStateOf(state));
    CFRelease(again);
    CFRelease(state);

    ASSERT_EQ(first.initialize(), noErr);
    ASSERT_EQ(second.initialize(), noErr);
    // Same code, same state, same blocks: the samples are identical (tolerance 0).
    EXPECT_EQ(renderThrough(second, input, 2), renderThrough(first, input, 2));
}

} // namespace au_reverb_scenario_test
