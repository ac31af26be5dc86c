// The reverb plug-in object as the adapters and the editor see it: identity, parameters, init,
// the block process (bypass, gate, clamp, gains and solos, meters), channel configurations,
// custom state, A/B snapshots and the init preset.

#include "PluginTestSupport.h"
#include "support/CapturedLog.h"

#include "support/AllocationCounter.h"
#include "support/NestedJson.h"
#include "support/Signals.h"

#include "common/utils/Settings.h"
#include "platform/PropertyList.h"
#include "reverb/DataModelCodec.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/Plugin.h"
#include "reverb/PluginParameters.h"
#include "reverb/PositionList.h"
#include "reverb/SilenceGate.h"
#include "reverb/StateSchema.h"
#include "script/SquirrelApi.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace halvo::test {
namespace plugin_test {
namespace {

using tarrow::PluginParameters;
namespace model = tarrow::model;

constexpr float kSampleRate = 48000.0f;
constexpr int kLatency = 64;
// Long enough for the first chain's 50 ms fade and the 15 ms gain ramps to settle.
constexpr std::size_t kSettle = 9600;

void setPresetCreation(AudioPluginBase& plugin, bool on) {
    ASSERT_TRUE(
        reverb(plugin).getSettings().writeValue("presetCreation", platform::PropertyList::boolean(on)));
}

std::int32_t currentPosition(AudioPluginBase& plugin) {
    return reverb(plugin).getImpulseViewModel().getCurrentPositionIndex();
}

class PluginTest : public PluginFolderTest {
  protected:
    void SetUp() override { installPreset(); }
};

TEST_F(PluginTest, IdentityAndShape) {
    const PluginPointer plugin = makePlugin();
    EXPECT_STREQ(plugin->getProductText(), "Ostrell Tarrow Reverb Vemo");
    EXPECT_STREQ(plugin->getManufacturerText(), "HALVO");
    EXPECT_STREQ(plugin->getVersionText(), "1.1.592");
    EXPECT_EQ(plugin->getVersion(), 0x00010103u);
    EXPECT_EQ(plugin->getPluginCode(), 0x7461726cu);       // 'tarl'
    EXPECT_EQ(plugin->getManufacturerCode(), 0x484c564fu); // 'HLVO'
    EXPECT_EQ(plugin->getInterfaceVersion(), 2);
    EXPECT_EQ(plugin->getLatency(), kLatency);
    EXPECT_EQ(plugin->getTailLength(), 0);
    EXPECT_FALSE(plugin->isInstrument());
    EXPECT_EQ(plugin->getNumInputs(), 2);
    EXPECT_EQ(plugin->getNumOutputs(), 2);
    EXPECT_EQ(plugin->getNumMidiInputs(), 0);
    EXPECT_EQ(plugin->getNumMidiOutputs(), 0);
    EXPECT_EQ(plugin->getNumSideChainInputs(), 0);
    EXPECT_FALSE(plugin->isStarted());
    std::uint64_t in = 0, out = 0;
    std::uint32_t buses = 0;
    plugin->getChannelConfig3D(&in, &out, &buses);
    EXPECT_EQ(in, 3u);
    EXPECT_EQ(out, 3u);
    EXPECT_EQ(buses, 1u);
    EXPECT_EQ(reverb(*plugin).getChannelConfig(), 3u);
}

TEST_F(PluginTest, ParametersInRegistrationOrder) {
    const PluginPointer plugin = makePlugin();
    ASSERT_EQ(plugin->getParameterCount(), PluginParameters::kCount);
    struct Case {
        int index;
        const char* id;
        const char* name;
        float plainDefault;
        bool automatable;
    };
    const Case cases[] = {
        {0, "soloL", "Solo L", 0.0f, false},
        {1, "outputL", "Output L", 1.0f, true},
        {5, "outputC", "Output C", 1.0f, true},
        {100, "soloRW", "Solo RW", 0.0f, false},
        {101, "outputRW", "Output RW", 1.0f, true},
        {102, "dryWet", "Dry/Wet", 1.0f, true},
        {103, "dryBalance", "Dry Balance", 0.5f, true},
        {104, "sourceCenter", "Source Center", 0.5f, true},
        {105, "sourceWidth", "Source Width", 1.0f, true},
        {106, "highShelf", "HighShelf", 1.0f, true},
        {107, "lowShelf", "LowShelf", 1.0f, true},
        {108, "width", "Width", 1.0f, true},
        {109, "reverbTime", "Reverb Time", 1.8f, true},
        {110, "eqEnabled", "EQ On", 1.0f, false},
        {136, "bypass", "Bypass", 0.0f, true},
    };
    // Plain defaults travel through the formats: within a float step of the value.
    constexpr float kTolerance = 1e-5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(plugin->getParameterId(c.index), c.id);
        EXPECT_STREQ(plugin->getParameterName(c.index), c.name);
        EXPECT_EQ(plugin->getParameterIndex(c.id), c.index);
        EXPECT_EQ(plugin->getParameterHostId(c.index), c.index);
        EXPECT_EQ(plugin->isParameterAutomatable(c.index), c.automatable);
        EXPECT_NEAR(plugin->getParameterMappedValue(c.index), c.plainDefault,
                    kTolerance * std::fabs(c.plainDefault) + kTolerance);
    }
    EXPECT_STREQ(plugin->getParameterId(137), "");
    EXPECT_EQ(plugin->getParameterIndex("noSuchParameter"), -1);
    EXPECT_EQ(plugin->getParameterIndexFromHostIndex(500), -1);
    // One shared format per kind: all solos share one, all outputs another, the shelves a third.
    EXPECT_EQ(plugin->getParameterFormat(0), plugin->getParameterFormat(100));
    EXPECT_EQ(plugin->getParameterFormat(1), plugin->getParameterFormat(101));
    EXPECT_EQ(plugin->getParameterFormat(106), plugin->getParameterFormat(107));
    EXPECT_EQ(plugin->getParameterFormat(102), plugin->getParameterFormat(105));
    EXPECT_NE(plugin->getParameterFormat(1), plugin->getParameterFormat(106));
}

TEST_F(PluginTest, QueryPropertyAnswers) {
    const PluginPointer plugin = makePlugin();
    struct Case {
        const char* key;
        const char* text;
    };
    const Case cases[] = {{"shorterProductText", "Ostrell Tarrow"},
                          {"shortestProductText", "OsTarr"},
                          {"url", "N/A"},
                          {"email", "N/A"},
                          {"uuid", "0123456789ABCDEF0123456789ABCDEF"},
                          {"vst3Category", "Fx"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        char buffer[256] = "untouched";
        EXPECT_TRUE(plugin->queryProperty(c.key, buffer, sizeof buffer));
        EXPECT_STREQ(buffer, c.text);
    }
    for (const char* key : {"supportsNKS", "prefetch", "getMiddleC", "bufferSizeChanged", "noSuchKey"}) {
        SCOPED_TRACE(key);
        char buffer[16] = "untouched";
        EXPECT_FALSE(plugin->queryProperty(key, buffer, sizeof buffer));
        EXPECT_STREQ(buffer, "untouched");
    }
    std::vector<std::uint32_t> ids{1, 2, 3};
    EXPECT_FALSE(plugin->queryProperty("compatiblePluginIDs", &ids, 0));
    EXPECT_TRUE(ids.empty());

    EXPECT_TRUE(plugin->queryProperty("guiCreate", nullptr, 0));
    EXPECT_TRUE(reverb(*plugin).isGuiOpen());
    HSQUIRRELVM vm = sq_open(1024, 1 << 20, 1 << 20);
    EXPECT_TRUE(plugin->queryProperty("registerSquirrel", vm, 0));
    EXPECT_EQ(static_cast<void*>(reverb(*plugin).getScriptVm()), static_cast<void*>(vm));
    EXPECT_TRUE(plugin->queryProperty("guiDestroy", nullptr, 0));
    EXPECT_FALSE(reverb(*plugin).isGuiOpen());
    EXPECT_EQ(static_cast<void*>(reverb(*plugin).getScriptVm()), static_cast<void*>(vm));
    sq_close(vm);
}

TEST_F(PluginTest, InitCompletesBeforeTheFirstSnapshot) {
    const PluginPointer plugin = makePlugin();
    tarrow::Plugin& r = reverb(*plugin);
    // Channels configured, data model of class 0 from the preset, view models bound to it.
    EXPECT_EQ(r.getLayoutClass(), 0);
    ASSERT_EQ(r.getOutputChannels().size(), 2u);
    EXPECT_EQ(r.getOutputChannels()[0]->getSpeaker(), Toolkit::Speaker::L);
    EXPECT_EQ(r.getOutputChannels()[1]->getSpeaker(), Toolkit::Speaker::R);
    EXPECT_EQ(r.getImpulseViewModel().getNumPositions(), 37u);
    EXPECT_EQ(r.getImpulseViewModel().getTree(), r.getDataModel().getChildWithType(model::ids::kTarrow));
    EXPECT_EQ(r.getImpulseViewModel().getOutputMask(), 3u);
    EXPECT_EQ(r.getEqParameterWrapper().getFirstParameterIndex(), 110u);
    EXPECT_NE(r.getInterPluginViewModel(), nullptr);
    // The baseline knows "bypass" and the position of the loaded data model.
    const nlohmann::json& baseline = r.getABSnapshot();
    ASSERT_TRUE(baseline.is_object());
    EXPECT_TRUE(baseline.at("parameters").contains("bypass"));
    EXPECT_EQ(baseline.at("custom").at("positionIndex"), 0);
    EXPECT_FALSE(baseline.contains("positionIndex")); // kept in the saveState form
}

TEST_F(PluginTest, ChannelConfigurations) {
    const PluginPointer plugin = makePlugin();
    struct Case {
        std::uint64_t in, out;
        std::uint32_t buses;
        bool accepted;
    };
    const Case cases[] = {{3, 3, 1, true},     {4, 3, 1, true},     {3, 3, 2, false},
                          {3, 0x3F, 1, false}, {0x3F, 3, 1, false}, {0, 3, 1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(plugin->isChannelConfigSupported3D(c.in, c.out, c.buses), c.accepted)
            << c.in << " " << c.out;

    startPlugin(*plugin);
    plugin->setupChannelConfig3D(4, 3, 1);
    EXPECT_TRUE(plugin->isStarted());
    EXPECT_EQ(plugin->getNumInputs(), 1);
    EXPECT_EQ(plugin->getNumOutputs(), 2);
    ASSERT_EQ(reverb(*plugin).getInputChannels().size(), 1u);
    EXPECT_EQ(reverb(*plugin).getInputChannels()[0]->getSpeaker(), Toolkit::Speaker::C);
    // The view model keeps stereo strips: a mono input plays as Left and Right.
    EXPECT_EQ(reverb(*plugin).getImpulseViewModel().getInputMask(), 3u);

    plugin->setupChannelConfig3D(3, 0x3F, 1); // refused: nothing changes
    EXPECT_EQ(plugin->getNumInputs(), 1);
    EXPECT_EQ(reverb(*plugin).getChannelConfig(), 3u);

    const ValueTree before = reverb(*plugin).getDataModel();
    plugin->setupChannelConfig3D(3, 3, 1); // same layout class: the data model stays
    EXPECT_EQ(reverb(*plugin).getDataModel(), before);
}

TEST(PluginLayoutClassTest, ClassesByOutputSpeakerCount) {
    struct Case {
        std::uint64_t mask;
        std::int32_t layoutClass;
    };
    const Case cases[] = {{0, 0}, {3, 0}, {4, 0}, {7, 1}, {0x3F, 1}, {0xFF, 2}, {0x39FFFFF, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(tarrow::Plugin::outputLayoutClass(c.mask), c.layoutClass) << c.mask;
}

// Dry signal only, so that every output sample is the input scaled and 64 samples late.
PluginPointer dryPlugin(std::uint64_t inMask = 3) {
    PluginPointer plugin = makePlugin();
    plugin->setupChannelConfig3D(inMask, 3, 1);
    plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.0f);
    startPlugin(*plugin);
    return plugin;
}

TEST_F(PluginTest, BypassPlaysTheInputLateByTheLatencyAndMonoFeedsBothOutputs) {
    const PluginPointer plugin = dryPlugin(Toolkit::SpeakerLayout::Mono);
    plugin->setParameterMappedValue(PluginParameters::kBypass, 1.0f);
    const Planar input = randomChannels(1, 4800, 3, 0.5f);
    const Planar output = processAll(*plugin, input);
    ASSERT_EQ(output.size(), 2u);
    // Once the switch's crossfade is over, bit for bit.
    const auto latency = static_cast<std::size_t>(plugin->getLatency());
    ASSERT_GT(latency, 0u);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 2400; i < input[0].size(); ++i)
            ASSERT_EQ(output[c][i], input[0][i - latency]) << "channel " << c << ", sample " << i;
}

// A state load in real time leaves the audio path's lock alone, so blocks go on being played by the
// engine while it runs; offline the load holds the lock, so that no block of an export plays a
// half-loaded state. The lock is read from inside the load, when its parameters are set.
TEST_F(PluginTest, ARealTimeLoadLeavesTheConfigurationLockFreeAndAnOfflineLoadHoldsIt) {
    struct LockReader : Toolkit::PluginObserver {
        explicit LockReader(AudioPluginFinal<tarrow::Plugin>& plugin) : plugin(plugin) {}
        bool notify(int what, void*) override {
            if (what == Toolkit::ParameterValueChanged)
                highest = std::max(highest, plugin.configurationLockCount());
            return true;
        }
        AudioPluginFinal<tarrow::Plugin>& plugin;
        std::int32_t highest = -1;
    };
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline);
        const PluginPointer plugin = makePlugin();
        auto& closing = dynamic_cast<AudioPluginFinal<tarrow::Plugin>&>(*plugin);
        startPlugin(*plugin, 48000.0f, 512, offline);
        plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.25f);
        const std::string state = stateOf(*plugin);
        plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.75f);
        LockReader reader(closing);
        plugin->addObserver(&reader, Toolkit::ParameterValueChanged);
        ASSERT_TRUE(loadState(*plugin, state));
        plugin->removeObserver(&reader, Toolkit::ParameterValueChanged);
        EXPECT_EQ(reader.highest, offline ? 1 : 0);
    }
}

// Before start the input plays as a host's delay compensation expects it: delayed by the
// reported latency, a NaN as silence, held to the output limit.
TEST_F(PluginTest, BlocksBeforeStartPlayTheInputDelayedByTheLatency) {
    const PluginPointer plugin = makePlugin();
    const auto latency = static_cast<std::size_t>(plugin->getLatency());
    ASSERT_GT(latency, 0u);
    Planar input(2, std::vector<float>(3 * latency));
    for (std::size_t i = 0; i < input[0].size(); ++i) {
        input[0][i] = 0.01f * static_cast<float>(i);
        input[1][i] = -0.5f;
    }
    input[0][1] = std::numeric_limits<float>::quiet_NaN();
    input[1][2] = 9.0f;
    const Planar output = processAll(*plugin, input, static_cast<int>(latency) / 2 + 3);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < input[c].size(); ++i) {
            const float delayed = i >= latency ? input[c][i - latency] : 0.0f;
            const float expected = std::isnan(delayed) ? 0.0f
                                                       : std::clamp(delayed, -tarrow::Plugin::kOutputLimit,
                                                                    tarrow::Plugin::kOutputLimit);
            ASSERT_EQ(output[c][i], expected) << "channel " << c << ", sample " << i;
        }
}

// A reset starts a new pass: a block played before start after it delays nothing of the pass
// before into it, as a processed block would not. Exact: samples are only moved.
TEST_F(PluginTest, AfterAResetBlocksBeforeStartDelayNothingOfThePassBefore) {
    const PluginPointer plugin = makePlugin();
    const auto latency = static_cast<std::size_t>(plugin->getLatency());
    ASSERT_GT(latency, 0u);
    processAll(*plugin, Planar(2, std::vector<float>(3 * latency, 0.25f)));
    plugin->reset();
    const Planar output = processAll(*plugin, Planar(2, std::vector<float>(2 * latency, 0.5f)));
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < output[c].size(); ++i)
            ASSERT_EQ(output[c][i], i >= latency ? 0.5f : 0.0f) << "channel " << c << ", sample " << i;
}

// A host that sets no block size may hand over blocks of any length; one longer than the pieces the
// plug-in prepares for (8,192 frames) plays as the same input in blocks of 512. Noise on both
// inputs, Dry/Wet 50 % so that the dry path and the hall are both heard, started offline so that
// the first chain plays from the first block. Within 1e-4 of the peak: the convolution's float sums
// differ between one block of 8,192 and sixteen of 512 by about 4e-5 of it (already in the first
// piece, which is played whole), while a piece played at the wrong place or not at all is off by
// the signal itself.
// Without a block size, or with one longer than the engine takes at once.
TEST_F(PluginTest, ABlockLongerThanAnyPiecePlaysAsSmallBlocks) {
    constexpr double kTolerance = 1e-4;
    struct Case {
        int blockSize;
        int frames;
    };
    for (const Case c : {Case{0, 20000}, Case{0, 8193}, Case{16384, 16384}}) {
        SCOPED_TRACE(::testing::Message() << "block size " << c.blockSize << ", " << c.frames << " frames");
        const int frames = c.frames;
        const Planar input{randomSignal(frames, 41, 0.3f), randomSignal(frames, 42, 0.3f)};
        const auto render = [&](int blockSize) {
            const PluginPointer plugin = makePlugin();
            plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.5f);
            startPlugin(*plugin, kSampleRate, c.blockSize);
            return processAll(*plugin, input, blockSize);
        };
        const Planar reference = render(512);
        const Planar whole = render(frames);
        const float peak = peakOf(reference);
        ASSERT_GT(peak, 0.05f);
        double worst = 0.0;
        for (std::size_t c = 0; c < reference.size(); ++c)
            for (std::size_t i = 0; i < reference[c].size(); ++i)
                worst = std::max(worst, static_cast<double>(std::fabs(whole[c][i] - reference[c][i])));
        EXPECT_LE(worst, kTolerance * peak);
    }
}

TEST_F(PluginTest, SilenceGateSkipsTheEngineUntilInputArrives) {
    const PluginPointer plugin = dryPlugin();
    const tarrow::SilenceGate& gate = reverb(*plugin).getSilenceGate();
    const Planar silent = processAll(*plugin, constantInput(2, 4096, 0.0f));
    for (const auto& channel : silent)
        for (float sample : channel)
            ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(gate.getSilentSamples(), std::numeric_limits<std::int64_t>::max()); // never ran

    processAll(*plugin, constantInput(2, 512, 0.5f));
    const std::int64_t hold = 12000; // 0.25 s at 48 kHz
    EXPECT_LE(gate.getSilentSamples(), hold);

    // The dry tail ends after the latency; hold samples later the engine sleeps again.
    const Planar after = processAll(*plugin, constantInput(2, 24000, 0.0f));
    EXPECT_GT(gate.getSilentSamples(), hold);
    for (const auto& channel : after)
        for (std::size_t i = 20000; i < channel.size(); ++i)
            ASSERT_EQ(channel[i], 0.0f);
}

TEST_F(PluginTest, OutputsAreClampedAndNaNBecomesSilence) {
    const PluginPointer plugin = dryPlugin();
    Planar loud = processAll(*plugin, constantInput(2, kSettle, 10.0f));
    EXPECT_EQ(loud[0].back(), 3.0f);
    EXPECT_EQ(loud[1].back(), 3.0f);

    // +12 dB after the clamp: 3 * 10^0.6.
    plugin->setParameterMappedValue(PluginParameters::outputIndex(0), std::pow(10.0f, 0.6f));
    loud = processAll(*plugin, constantInput(2, kSettle, 10.0f));
    EXPECT_NEAR(loud[0].back(), 3.0f * std::pow(10.0f, 0.6f), 1e-3f);
    EXPECT_EQ(loud[1].back(), 3.0f);

    const Planar nan =
        processAll(*plugin, constantInput(2, kSettle, std::numeric_limits<float>::quiet_NaN()));
    for (const auto& channel : nan)
        for (float sample : channel)
            ASSERT_FALSE(std::isnan(sample));
    EXPECT_EQ(nan[1].back(), 0.0f);
}

// The last sample of each output after a settled block of constant input.
std::vector<float> settledLevels(AudioPluginBase& plugin, float level = 0.25f) {
    const Planar output = processAll(plugin, constantInput(2, kSettle, level));
    return {output[0].back(), output[1].back()};
}

TEST_F(PluginTest, OutputGainsAndSolos) {
    const PluginPointer plugin = dryPlugin();
    const std::vector<float> unity = settledLevels(*plugin);
    ASSERT_GT(unity[0], 0.0f);
    // The gains are steady after the settle: products of floats, within float rounding.
    constexpr float kTolerance = 1e-5f;

    const float half = std::pow(10.0f, -6.0f / 20.0f);
    plugin->setParameterMappedValue(PluginParameters::outputIndex(0), half);
    std::vector<float> levels = settledLevels(*plugin);
    EXPECT_NEAR(levels[0], unity[0] * half, kTolerance);
    EXPECT_NEAR(levels[1], unity[1], kTolerance);

    // Soloing R mutes L; soloing a speaker outside the configuration mutes nothing.
    plugin->setParameterMappedValue(PluginParameters::soloIndex(1), 1.0f);
    levels = settledLevels(*plugin);
    EXPECT_EQ(levels[0], 0.0f);
    EXPECT_NEAR(levels[1], unity[1], kTolerance);
    plugin->setParameterMappedValue(PluginParameters::soloIndex(1), 0.0f);
    plugin->setParameterMappedValue(PluginParameters::soloIndex(2), 1.0f);
    levels = settledLevels(*plugin);
    EXPECT_NEAR(levels[0], unity[0] * half, kTolerance);
    EXPECT_NEAR(levels[1], unity[1], kTolerance);
    plugin->setParameterMappedValue(PluginParameters::soloIndex(2), 0.0f);

    // A speaker the script wrote outside the model reads unity gain and no solo.
    reverb(*plugin).getOutputChannels()[0]->setSpeaker(std::uint64_t{1} << 60);
    levels = settledLevels(*plugin);
    EXPECT_NEAR(levels[0], unity[0], kTolerance);
    plugin->setParameterMappedValue(PluginParameters::soloIndex(0), 1.0f); // L's solo no longer applies
    levels = settledLevels(*plugin);
    EXPECT_NEAR(levels[0], unity[0], kTolerance);
    EXPECT_NEAR(levels[1], unity[1], kTolerance);
}

TEST_F(PluginTest, ResetTakesTheSoloRuleWithoutARamp) {
    const PluginPointer plugin = dryPlugin();
    plugin->setParameterMappedValue(PluginParameters::soloIndex(1), 1.0f);
    processAll(*plugin, constantInput(2, 1, 0.0f)); // the change reaches the bound values
    plugin->reset();
    const auto& channels = reverb(*plugin).getOutputChannels();
    EXPECT_EQ(channels[0]->getGain().current, 0.0f);
    EXPECT_EQ(channels[0]->getGain().state, common::dsp::SmoothedGain::Steady);
    EXPECT_EQ(channels[1]->getGain().current, 1.0f);
}

TEST_F(PluginTest, MetersHoldUntilRead) {
    const PluginPointer plugin = dryPlugin();
    auto& left = *reverb(*plugin).getOutputChannels()[0];
    processAll(*plugin, constantInput(2, kSettle, 0.25f));
    EXPECT_EQ(left.getPeak(), 0.0f); // editor closed
    EXPECT_EQ(left.getRmsSquared(), 0.0f);

    plugin->queryProperty("guiCreate", nullptr, 0);
    const Planar loud = processAll(*plugin, constantInput(2, 512, 0.25f));
    const float peak = left.getPeak();
    EXPECT_EQ(peak, std::fabs(loud[0].back()));
    EXPECT_EQ(left.getPeak(), peak); // no block between the reads
    EXPECT_GT(left.getRmsSquared(), 0.0f);

    // Each read starts a new holding period (the first quiet block still starts with 64 loud samples).
    processAll(*plugin, constantInput(2, 2048, 0.125f));
    EXPECT_EQ(left.getPeak(), 0.25f);
    const Planar quiet = processAll(*plugin, constantInput(2, 512, 0.125f));
    EXPECT_EQ(left.getPeak(), std::fabs(quiet[0].back()));
}

TEST_F(PluginTest, SteadyBlocksAllocateNothing) {
    const PluginPointer plugin = makePlugin();
    plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.5f);
    startPlugin(*plugin);
    plugin->queryProperty("guiCreate", nullptr, 0);
    processAll(*plugin, constantInput(2, kSettle, 0.25f));
    Planar input = constantInput(2, 512, 0.25f);
    Planar output = constantInput(2, 512, 0.0f);
    float* in[2] = {input[0].data(), input[1].data()};
    float* out[2] = {output[0].data(), output[1].data()};
    const AllocationCounter counter;
    for (int block = 0; block < 64; ++block) {
        plugin->setParameterValue(PluginParameters::outputIndex(block % 2),
                                  0.5f + 0.005f * static_cast<float>(block));
        plugin->process(in, out, 512);
    }
    if (AllocationCounter::kCounting) {
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_EQ(counter.deallocations(), 0u);
    }
}

TEST_F(PluginTest, StateChunkRoundTrip) {
    const PluginPointer first = makePlugin();
    first->setParameterMappedValue(PluginParameters::kDryWet, 0.25f);
    ASSERT_TRUE(reverb(*first).getImpulseViewModel().setCurrentPositionIndex(3));
    const std::string chunk = stateOf(*first);
    EXPECT_EQ(chunk.rfind("{\"data\":{\"custom\":{\"positionIndex\":3},\"parameters\":{", 0), 0u);
    EXPECT_TRUE(chunk.ends_with("},\"version\":0}"));
    EXPECT_EQ(chunk.find("dataModel"), std::string::npos); // preset creation is off
    EXPECT_EQ(first->getState(nullptr), static_cast<int>(chunk.size()));

    const PluginPointer second = makePlugin();
    ASSERT_TRUE(loadState(*second, chunk));
    EXPECT_EQ(currentPosition(*second), 3);
    EXPECT_EQ(second->getParameterMappedValue(PluginParameters::kDryWet), 0.25f);
    EXPECT_EQ(stateOf(*second), chunk);
}

// A position is a number: a text, a switch or nothing is refused, and the load applies nothing.
TEST_F(PluginTest, AnUnreadablePositionIndexAppliesNothing) {
    for (const char* position : {"\"three\"", "\"3\"", "true", "false", "null", "[1]", "{}"}) {
        SCOPED_TRACE(position);
        const PluginPointer plugin = makePlugin();
        plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.25f);
        const std::string chunk = std::string(R"({"data":{"custom":{"positionIndex":)") + position +
                                  R"(},"parameters":{"dryWet":0.5}},"version":0})";
        EXPECT_FALSE(loadState(*plugin, chunk));
        EXPECT_EQ(plugin->getParameterMappedValue(PluginParameters::kDryWet), 0.25f);
        EXPECT_EQ(currentPosition(*plugin), 0);
    }
}

TEST_F(PluginTest, DeeplyNestedChunksAreRefusedWhole) {
    const PluginPointer plugin = makePlugin();
    plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.25f);
    const std::string before = stateOf(*plugin);
    for (const int levels : {30000, 100000}) {
        SCOPED_TRACE(levels);
        const std::string chunk =
            "{\"data\":{\"meta\":" + nestedJsonArrays(levels) + ",\"parameters\":{}},\"version\":0}";
        EXPECT_FALSE(loadState(*plugin, chunk));
        EXPECT_EQ(stateOf(*plugin), before);
    }
}

TEST_F(PluginTest, PresetCreationCarriesTheDataModel) {
    const PluginPointer first = makePlugin();
    setPresetCreation(*first, true);
    ASSERT_TRUE(reverb(*first).getImpulseViewModel().addPosition());
    const std::string chunk = stateOf(*first);
    const nlohmann::json parsed = nlohmann::json::parse(chunk);
    ASSERT_TRUE(parsed.at("data").at("custom").at("dataModel").is_string());

    const PluginPointer second = makePlugin();
    ASSERT_TRUE(loadState(*second, chunk));
    EXPECT_EQ(reverb(*second).getImpulseViewModel().getNumPositions(), 38u);
    EXPECT_EQ(tarrow::DataModelCodec::toBase64(reverb(*second).getDataModel()),
              tarrow::DataModelCodec::toBase64(reverb(*first).getDataModel()));

    // An undecodable data model is logged and ignored; the load still succeeds.
    const CapturedLog log;
    const ValueTree before = reverb(*second).getDataModel();
    const std::string broken =
        R"({"data":{"custom":{"dataModel":"@@not base64@@","positionIndex":1}},"version":0})";
    EXPECT_TRUE(loadState(*second, broken));
    EXPECT_EQ(reverb(*second).getDataModel(), before);
    EXPECT_EQ(currentPosition(*second), 1);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("cannot be decoded"), std::string::npos);

    // With the setting off, a chunk's data model is ignored.
    setPresetCreation(*second, false);
    EXPECT_TRUE(loadState(*second, R"({"data":{"custom":{"dataModel":"@@"}},"version":0})"));
    EXPECT_TRUE(log.errors().size() == 1u);
}

TEST_F(PluginTest, DefaultPositionIndexSettingSelectsTheFirstPosition) {
    {
        const PluginPointer writer = makePlugin();
        ASSERT_TRUE(reverb(*writer).getSettings().writeValue("defaultPositionIndex",
                                                             platform::PropertyList::real(4.0)));
    }
    const PluginPointer plugin = makePlugin();
    EXPECT_EQ(currentPosition(*plugin), 4);
    EXPECT_EQ(reverb(*plugin).getPendingPositionIndex(), 4);
}

TEST_F(PluginTest, SwitchingTwiceRestoresParametersAndPosition) {
    const PluginPointer plugin = makePlugin();
    tarrow::Plugin& r = reverb(*plugin);
    plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.25f);
    ASSERT_TRUE(r.getImpulseViewModel().setCurrentPositionIndex(5));

    r.switchABState(); // to the baseline
    EXPECT_EQ(plugin->getParameterMappedValue(PluginParameters::kDryWet), 1.0f);
    EXPECT_EQ(currentPosition(*plugin), 0);
    r.switchABState(); // back
    EXPECT_EQ(plugin->getParameterMappedValue(PluginParameters::kDryWet), 0.25f);
    EXPECT_EQ(currentPosition(*plugin), 5);

    // copyABState makes the current state the other side: a switch then changes nothing.
    r.copyABState();
    r.switchABState();
    EXPECT_EQ(plugin->getParameterMappedValue(PluginParameters::kDryWet), 0.25f);
    EXPECT_EQ(currentPosition(*plugin), 5);
}

TEST_F(PluginTest, SwitchingInPresetCreationRestoresTheDataModel) {
    setPresetCreation(*makePlugin(), true);
    const PluginPointer plugin = makePlugin();
    tarrow::Plugin& r = reverb(*plugin);
    EXPECT_TRUE(r.getABSnapshot().at("custom").contains("dataModel"));
    ASSERT_TRUE(r.getImpulseViewModel().addPosition());
    r.switchABState();
    EXPECT_EQ(r.getImpulseViewModel().getNumPositions(), 37u); // the baseline was never empty
    r.switchABState();
    EXPECT_EQ(r.getImpulseViewModel().getNumPositions(), 38u);
}

TEST_F(PluginTest, SnapshotWithAFloatingIndexAppliesOnlyTheParameters) {
    const PluginPointer plugin = makePlugin();
    const nlohmann::json snapshot = {{"parameters", {{"dryWet", 0.5}}}, {"positionIndex", 2.0}};
    EXPECT_FALSE(reverb(*plugin).applyABSnapshot(snapshot));
    EXPECT_EQ(plugin->getParameterMappedValue(PluginParameters::kDryWet), 0.5f);
    EXPECT_EQ(currentPosition(*plugin), 0);
    EXPECT_TRUE(reverb(*plugin).applyABSnapshot({{"positionIndex", 2}}));
    EXPECT_EQ(currentPosition(*plugin), 2);
}

TEST_F(PluginTest, EditorFactoryHandsOutAnEditor) {
    const PluginPointer plugin = makePlugin(); // starts the log session first
    const CapturedLog log;
    Toolkit::PluginGuiInterface* gui = createNewToolkitPluginGui();
    ASSERT_NE(gui, nullptr);
    gui->destroy();
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(PluginTest, DestroyingAStartedPluginStopsBeforeTellingObservers) {
    struct Observer : Toolkit::PluginObserver {
        AudioPluginBase* plugin = nullptr;
        bool startedAtDestruction = true;
        bool told = false;
        bool notify(int what, void* data) override {
            if (what == Toolkit::PluginDestroyed && data == nullptr) {
                told = true;
                startedAtDestruction = plugin->isStarted();
            }
            return true;
        }
    } observer;
    PluginPointer plugin = makePlugin();
    observer.plugin = plugin.get();
    plugin->addObserver(&observer, Toolkit::PluginDestroyed);
    startPlugin(*plugin);
    plugin.reset();
    EXPECT_TRUE(observer.told);
    EXPECT_FALSE(observer.startedAtDestruction);
}

// Presets by name: the file is found in any letter case, never with an extension or in a folder.
class InitPresetLookupTest : public PluginFolderTest {};

TEST_F(InitPresetLookupTest, FoundByNameInAnyCase) {
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {{"INIT", true}, {"Init", true}, {"init.json", false}, {"sub/init", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(presetsFolder(folders.root()));
        std::filesystem::create_directories(presetsFolder(folders.root()) / "sub");
        installPreset(c.name);
        EXPECT_EQ(tarrow::InitPresetStore::loadInitPreset().has_value(), c.found);
    }
    std::filesystem::remove_all(presetsFolder(folders.root()));
    std::filesystem::create_directories(presetsFolder(folders.root()));
    std::ofstream(presetsFolder(folders.root()) / "init") << "{\"data\": {\"custom\": ";
    EXPECT_FALSE(tarrow::InitPresetStore::loadInitPreset().has_value());
}

TEST_F(InitPresetLookupTest, WithoutAPresetTheEmptyListPassesTheDrySignal) {
    const PluginPointer plugin = makePlugin();
    tarrow::Plugin& r = reverb(*plugin);
    const ValueTree list = r.getDataModel().getChildWithType(model::ids::kTarrow);
    ASSERT_TRUE(list.isValid());
    EXPECT_EQ(model::readCurrentPositionIndex(list), model::kNoPosition);
    EXPECT_EQ(r.getImpulseViewModel().getTree(), list);
    EXPECT_EQ(r.getImpulseViewModel().getNumPositions(), 0u);
    EXPECT_EQ(r.getImpulseViewModel().getCurrentPositionIndex(), -1);
    EXPECT_EQ(r.getABSnapshot().at("custom").at("positionIndex"), -1);

    // Dry only: the input, 64 samples late. Full wet: silence.
    plugin->setParameterMappedValue(PluginParameters::kDryWet, 0.0f);
    startPlugin(*plugin);
    const std::vector<float> dry = settledLevels(*plugin, 0.5f);
    EXPECT_GT(dry[0], 0.1f);
    plugin->setParameterMappedValue(PluginParameters::kDryWet, 1.0f);
    const std::vector<float> wet = settledLevels(*plugin, 0.5f);
    EXPECT_EQ(wet[0], 0.0f);
    EXPECT_EQ(wet[1], 0.0f);
}

} // namespace
} // namespace plugin_test
} // namespace halvo::test
