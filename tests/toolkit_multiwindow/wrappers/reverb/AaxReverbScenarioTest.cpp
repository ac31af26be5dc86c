// The reverb through the AAX description entry and a scripted host: the three components it is
// described with, an impulse rendered dry and wet by an instance of each against the reverb's own
// process, and the state chunk carried into a second instance that renders the same samples.

#include "ReverbScenarioSupport.h"

#include "../aax/AaxTestHost.h"

#include "platform/aax/AAX_CString.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/Plugin.h"
#include "reverb/PluginParameters.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace aax_reverb_scenario_test {

using namespace halvo::test;
using namespace halvo::test::aax;
using namespace halvo::test::reverb_scenario;
using halvo::tarrow::PluginParameters;

constexpr AAX_CTypeID kTlkt = 0x746C6B74;
constexpr std::uint32_t kMonoStem = 0x00000001;
constexpr std::uint32_t kStereoStem = 0x00010002;

AAX_CPropertyValue property(const AAX_VComponentDescriptor& component, AAX_EProperty id) {
    AAX_CPropertyValue value = -1;
    EXPECT_TRUE(component.ProcessProperties()->GetProperty(id, &value)) << "property " << id;
    return value;
}

// An instance of the scanned component for the stems, initialised and offline (so the first chain
// plays as soon as it is built).
std::unique_ptr<HostInstance> openInstance(const Scan& scan, std::uint32_t in, std::uint32_t out) {
    const AAX_VComponentDescriptor* component = scan.component(in, out);
    if (component == nullptr)
        return nullptr;
    auto instance = std::make_unique<HostInstance>(
        *scan.effect(), *component, static_cast<AAX_EStemFormat>(in), static_cast<AAX_EStemFormat>(out));
    EXPECT_EQ(instance->initResult, AAX_SUCCESS);
    EXPECT_EQ(
        instance->parameters->NotificationReceived(AAX_eNotificationEvent_EnteringOfflineMode, nullptr, 0),
        AAX_SUCCESS);
    return instance;
}

// Plays input (one vector per host input channel) through the instance in blocks of kBlock.
Planar renderThrough(HostInstance& instance, const Planar& input, std::size_t outputChannels) {
    const std::size_t length = input.front().size();
    Planar output(outputChannels, std::vector<float>(length, 0.0f));
    std::vector<float*> in(input.size());
    std::vector<float*> out(outputChannels);
    for (std::size_t offset = 0; offset < length; offset += kBlock) {
        const std::size_t n = std::min<std::size_t>(kBlock, length - offset);
        for (std::size_t c = 0; c < input.size(); ++c)
            in[c] = const_cast<float*>(input[c].data()) + offset;
        for (std::size_t c = 0; c < outputChannels; ++c)
            out[c] = output[c].data() + offset;
        instance.render(in, out, static_cast<std::int32_t>(n));
    }
    return output;
}

class AaxReverbDescriptionTest : public ReverbScenarioTest {};

TEST_F(AaxReverbDescriptionTest, ExactlyMonoMonoMonoStereoAndStereoStereo) {
    Scan scan;
    ASSERT_EQ(scan.result, AAX_SUCCESS);
    ASSERT_NE(scan.effect(), nullptr);
    EXPECT_EQ(scan.collection.ManufacturerName(), "HALVO");
    EXPECT_EQ(scan.effect()->Names().front(), "Ostrell Tarrow Reverb Vemo");

    struct Expected {
        std::uint32_t in, out;
        AAX_CTypeID nativeId;
    };
    const Expected expected[] = {{kMonoStem, kStereoStem, kTlkt - 0x1},
                                 {kMonoStem, kMonoStem, kTlkt},
                                 {kStereoStem, kStereoStem, kTlkt - 0x101}};
    const auto& components = scan.effect()->Components();
    ASSERT_EQ(components.size(), std::size(expected));
    for (std::size_t i = 0; i < components.size(); ++i) {
        SCOPED_TRACE(i);
        const AAX_VComponentDescriptor& component = *components[i];
        EXPECT_EQ(static_cast<std::uint32_t>(property(component, AAX_eProperty_InputStemFormat)),
                  expected[i].in);
        EXPECT_EQ(static_cast<std::uint32_t>(property(component, AAX_eProperty_OutputStemFormat)),
                  expected[i].out);
        EXPECT_EQ(static_cast<AAX_CTypeID>(property(component, AAX_eProperty_PlugInID_Native)),
                  expected[i].nativeId);
        EXPECT_EQ(static_cast<std::uint32_t>(property(component, AAX_eProperty_ManufacturerID)),
                  halvo::tarrow::Plugin::kManufacturerCode);
        EXPECT_EQ(static_cast<std::uint32_t>(property(component, AAX_eProperty_ProductID)),
                  halvo::tarrow::Plugin::kPluginCode);
        EXPECT_EQ(property(component, AAX_eProperty_LatencyContribution), kLatency);
        EXPECT_TRUE(component.AuxOutputStems().empty());
    }
}

struct ImpulseCase {
    const char* label;
    std::uint32_t inputStem;
    std::uint32_t outputStem;
    float dryWet;
};

class AaxReverbImpulseTest : public ReverbScenarioTest, public testing::WithParamInterface<ImpulseCase> {};

TEST_P(AaxReverbImpulseTest, RendersTheImpulseAsTheReverbDoes) {
    const ImpulseCase& row = GetParam();
    Scan scan;
    const auto instance = openInstance(scan, row.inputStem, row.outputStem);
    ASSERT_NE(instance, nullptr);
    AudioPluginBase& plugin = *instance->effect().plugin();
    plugin.setParameterMappedValue(PluginParameters::kDryWet, row.dryWet);
    EXPECT_EQ(plugin.getLatency(), kLatency);

    const std::size_t inputs = AAX_STEM_FORMAT_CHANNEL_COUNT(row.inputStem);
    const std::size_t outputs = AAX_STEM_FORMAT_CHANNEL_COUNT(row.outputStem);
    const Planar output = renderThrough(*instance, Planar(inputs, impulseInput()), outputs);
    expectImpulseResponse(output, inputs, outputs, row.dryWet);
}

INSTANTIATE_TEST_SUITE_P(Stems, AaxReverbImpulseTest,
                         testing::Values(ImpulseCase{"MonoInStereoOutDry", kMonoStem, kStereoStem, 0.0f},
                                         ImpulseCase{"MonoInStereoOutWet", kMonoStem, kStereoStem, 1.0f},
                                         ImpulseCase{"StereoDry", kStereoStem, kStereoStem, 0.0f},
                                         ImpulseCase{"StereoWet", kStereoStem, kStereoStem, 1.0f},
                                         ImpulseCase{"MonoInMonoOutDry", kMonoStem, kMonoStem, 0.0f},
                                         ImpulseCase{"MonoInMonoOutWet", kMonoStem, kMonoStem, 1.0f}),
                         [](const testing::TestParamInfo<ImpulseCase>& info) { return info.param.label; });

class AaxReverbChunkTest : public ReverbScenarioTest {};

TEST_F(AaxReverbChunkTest, ASecondInstanceTakesTheChunksAndRendersTheSameSamples) {
    const Planar input = randomChannels(2, 48000, 11, 0.25f);
    Scan scan;
    const auto first = openInstance(scan, kStereoStem, kStereoStem);
    ASSERT_NE(first, nullptr);
    AudioPluginBase& plugin = *first->effect().plugin();
    // Host automation through the packets, and an edit the editor would make.
    const struct {
        int index;
        double value;
    } edits[] = {{PluginParameters::kDryWet, 0.6},
                 {PluginParameters::kReverbTime, 0.75},
                 {PluginParameters::kHighShelf, 0.3}};
    for (const auto& edit : edits)
        first->automate(plugin.getParameterId(edit.index), edit.value);
    reverb(plugin).getImpulseViewModel().setCurrentPositionIndex(7);
    const auto chunks = first->saveChunks();
    ASSERT_FALSE(chunks.empty());
    ASSERT_EQ(chunks.back().first, kTlkt);
    ASSERT_FALSE(chunks.back().second.empty());

    const auto second = openInstance(scan, kStereoStem, kStereoStem);
    ASSERT_NE(second, nullptr);
    for (const auto& [id, bytes] : chunks)
        EXPECT_EQ(second->setChunk(id, bytes), AAX_SUCCESS);
    AudioPluginBase& restored = *second->effect().plugin();
    for (const auto& edit : edits)
        EXPECT_EQ(restored.getParameterValue(edit.index), plugin.getParameterValue(edit.index)) << edit.index;
    EXPECT_EQ(second->saveChunks().back().second, chunks.back().second);

    // Same code, same state, same blocks: the samples are identical (tolerance 0).
    EXPECT_EQ(renderThrough(*second, input, 2), renderThrough(*first, input, 2));
}

} // namespace aax_reverb_scenario_test
