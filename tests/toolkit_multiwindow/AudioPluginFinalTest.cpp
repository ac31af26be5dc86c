// Lifecycle, identity, channel configuration and queries of the framework's final class over a
// small test plug-in.

#include "RecordingObserver.h"
#include "TestPlugin.h"

#include "platform/GuiThread.h"
#include "toolkit_multiwindow/LegacySpeakerMask.h"
#include "toolkit_multiwindow/OnOffParameterFormat.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace audio_plugin_final_test {

namespace {

using halvo::test::makeTestPlugin;
using halvo::test::RecordingObserver;
using halvo::test::TestPlugin;
namespace Layout = Toolkit::SpeakerLayout;

class AudioPluginFinalTest : public testing::Test {
  protected:
    void SetUp() override { Toolkit::setGuiThread(); }

    halvo::test::PluginPtr plugin = makeTestPlugin();
};

TEST_F(AudioPluginFinalTest, InitRegistersThePluginsParametersThenBypass) {
    ASSERT_EQ(plugin->getParameterCount(), TestPlugin::kParameterCount);
    EXPECT_STREQ(plugin->getParameterId(TestPlugin::kGain), "gain");
    EXPECT_STREQ(plugin->getParameterId(TestPlugin::kBypass), "bypass");
    EXPECT_STREQ(plugin->getParameterName(TestPlugin::kBypass), "Bypass");
    EXPECT_TRUE(plugin->isParameterAutomatable(TestPlugin::kBypass));
    EXPECT_EQ(plugin->getParameterHostId(TestPlugin::kBypass), TestPlugin::kBypass);
    EXPECT_EQ(plugin->getParameterIndexFromHostIndex(TestPlugin::kBypass), TestPlugin::kBypass);
    EXPECT_EQ(plugin->getParameterIndex("bypass"), TestPlugin::kBypass);
    EXPECT_EQ(plugin->getParameterMappedValue(TestPlugin::kBypass), 0.0f);
    EXPECT_NE(std::dynamic_pointer_cast<Toolkit::PluginUtility::OnOffParameterFormat>(
                  plugin->getParameterFormat(TestPlugin::kBypass)),
              nullptr);
    // One bypass format for every instance in the process.
    auto other = makeTestPlugin();
    EXPECT_EQ(other->getParameterFormat(TestPlugin::kBypass),
              plugin->getParameterFormat(TestPlugin::kBypass));
}

TEST_F(AudioPluginFinalTest, InitialisedPluginIsStereoAndStopped) {
    std::uint64_t in = 0, out = 0;
    std::uint32_t count = 0;
    plugin->getChannelConfig3D(&in, &out, &count);
    EXPECT_EQ(in, Layout::Stereo);
    EXPECT_EQ(out, Layout::Stereo);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(plugin->getNumInputs(), 2);
    EXPECT_EQ(plugin->getNumOutputs(), 2);
    EXPECT_FALSE(plugin->isStarted());
    EXPECT_EQ(plugin->getInterfaceVersion(), 2);
    EXPECT_EQ(plugin->getProcessingOption(), 1);
    EXPECT_EQ(plugin->getSideChainConfig3D(), Layout::Mono);
    EXPECT_EQ(plugin->getSideChainConfig(), Toolkit::speakerLayoutToLegacySpeakerMask(Layout::Mono));
    // Each output only where its pointer is given.
    plugin->getChannelConfig3D(nullptr, &out, nullptr);
    EXPECT_EQ(out, Layout::Stereo);
}

TEST_F(AudioPluginFinalTest, StartPreparesOnceAndStopBeforeStartDoesNothing) {
    plugin->stop();
    EXPECT_FALSE(plugin->isStarted());

    plugin->setSampleRate(48000.0f);
    plugin->setBlockSize(64);
    EXPECT_TRUE(plugin->start());
    EXPECT_TRUE(plugin->isStarted());
    EXPECT_EQ(plugin->startCount, 1);
    EXPECT_EQ(plugin->resetCount, 1); // the channel reset after start
    EXPECT_GE(plugin->midiInputCapacity(), 2048u);

    EXPECT_TRUE(plugin->start());
    EXPECT_EQ(plugin->startCount, 1);

    plugin->stop();
    EXPECT_FALSE(plugin->isStarted());
    plugin->reset();
    EXPECT_EQ(plugin->resetCount, 2);
}

TEST_F(AudioPluginFinalTest, StartThatThrowsIsLoggedAnswersFalseAndLeavesThePluginPassingThrough) {
    plugin->throwOnStart = true;
    EXPECT_FALSE(plugin->start());
    EXPECT_FALSE(plugin->isStarted());

    std::vector<float> in(8, 1.0f), out0(8, 9.0f), out1(8, 9.0f);
    float* inputs[] = {in.data(), in.data()};
    float* outputs[] = {out0.data(), out1.data()};
    plugin->process(inputs, outputs, 8);
    EXPECT_EQ(plugin->processCount, 0);
    EXPECT_EQ(out0, in);

    plugin->throwOnStart = false;
    EXPECT_TRUE(plugin->start());
    EXPECT_TRUE(plugin->isStarted());
}

// A start that ran out of memory is the caller's to report: the plug-in stays stopped.
TEST_F(AudioPluginFinalTest, StartThatRunsOutOfMemoryPassesItOnAndStaysStopped) {
    plugin->outOfMemoryOnStart = true;
    EXPECT_THROW(plugin->start(), std::bad_alloc);
    EXPECT_FALSE(plugin->isStarted());
    plugin->outOfMemoryOnStart = false;
    EXPECT_TRUE(plugin->start());
    EXPECT_TRUE(plugin->isStarted());
}

struct SettingChange {
    const char* name;
    void (*change)(halvo::test::FinalTestPlugin&, bool same);
};

const SettingChange settingChanges[] = {
    {"sampleRate",
     [](halvo::test::FinalTestPlugin& p, bool same) { p.setSampleRate(same ? 48000.0f : 44100.0f); }},
    {"blockSize", [](halvo::test::FinalTestPlugin& p, bool same) { p.setBlockSize(same ? 64 : 128); }},
    {"processingOption",
     [](halvo::test::FinalTestPlugin& p, bool same) { p.setProcessingOption(same ? 1 : 2); }},
};

TEST_F(AudioPluginFinalTest, ProcessingSettersRestartOnlyOnAChange) {
    for (const SettingChange& setting : settingChanges) {
        SCOPED_TRACE(setting.name);
        auto p = makeTestPlugin();
        p->setSampleRate(48000.0f);
        p->setBlockSize(64);
        p->start();
        ASSERT_EQ(p->startCount, 1);

        setting.change(*p, true);
        EXPECT_EQ(p->startCount, 1);
        setting.change(*p, false);
        EXPECT_EQ(p->startCount, 2);
        EXPECT_TRUE(p->isStarted());

        // While stopped a change is only stored.
        p->stop();
        setting.change(*p, true);
        EXPECT_EQ(p->startCount, 2);
        EXPECT_FALSE(p->isStarted());
    }
}

TEST_F(AudioPluginFinalTest, SettersIgnoreValuesThatAreNoSettings) {
    plugin->setSampleRate(48000.0f);
    plugin->setBlockSize(64);
    plugin->setSampleRate(std::numeric_limits<float>::quiet_NaN());
    plugin->setSampleRate(-1.0f);
    plugin->setBlockSize(-5);
    EXPECT_EQ(plugin->getSampleRate(), 48000.0f);
    EXPECT_EQ(plugin->getBlockSize(), 64);

    plugin->start();
    plugin->setOffline(true);
    EXPECT_TRUE(plugin->isOffline());
    EXPECT_EQ(plugin->startCount, 1); // offline never restarts
}

TEST_F(AudioPluginFinalTest, ChannelSetUpStopsSetsUpAndStartsAgain) {
    plugin->setSampleRate(48000.0f);
    plugin->setBlockSize(64);
    plugin->start();
    const int setups = plugin->setupCount;

    plugin->setupChannelConfig3D(Layout::Stereo, Layout::Stereo, 1);
    EXPECT_EQ(plugin->setupCount, setups);
    EXPECT_EQ(plugin->startCount, 1);

    plugin->setupChannelConfig3D(Layout::Mono, Layout::Stereo, 1);
    EXPECT_EQ(plugin->setupCount, setups + 1);
    EXPECT_EQ(plugin->startCount, 2);
    EXPECT_TRUE(plugin->isStarted());
    EXPECT_EQ(plugin->violations, 0); // set up while stopped
    EXPECT_EQ(plugin->getNumInputs(), 1);
    EXPECT_EQ(plugin->getNumOutputs(), 2);
    EXPECT_EQ(plugin->lastSetup.inMask, Layout::Mono);
}

TEST_F(AudioPluginFinalTest, RefusedConfigurationsChangeNothing) {
    const struct {
        std::uint64_t in, out;
        std::uint32_t count;
    } refused[] = {
        {Layout::Stereo, Layout::Stereo, 2}, {Layout::Stereo, 0x3F, 1}, {0x3F, Layout::Stereo, 1}, {0, 3, 1}};
    const int setups = plugin->setupCount;
    for (const auto& triple : refused) {
        EXPECT_FALSE(plugin->isChannelConfigSupported3D(triple.in, triple.out, triple.count));
        plugin->setupChannelConfig3D(triple.in, triple.out, triple.count);
    }
    EXPECT_EQ(plugin->setupCount, setups);
    EXPECT_EQ(plugin->getNumInputs(), 2);
    // The current configuration is always supported.
    EXPECT_TRUE(plugin->isChannelConfigSupported3D(Layout::Stereo, Layout::Stereo, 1));
    EXPECT_TRUE(plugin->isChannelConfigSupported3D(Layout::Mono, Layout::Stereo, 1));
}

TEST_F(AudioPluginFinalTest, LegacyMaskWrappersGoThroughTheSpeakerLayoutForms) {
    const std::uint32_t legacyStereo = Toolkit::speakerLayoutToLegacySpeakerMask(Layout::Stereo);
    const std::uint32_t legacyMono = Toolkit::speakerLayoutToLegacySpeakerMask(Layout::Mono);
    EXPECT_TRUE(plugin->isChannelConfigSupported(legacyMono, legacyStereo, 1));
    EXPECT_FALSE(plugin->isChannelConfigSupported(legacyStereo, legacyStereo, 2));

    plugin->setupChannelConfig(legacyMono, legacyStereo, 1);
    EXPECT_EQ(plugin->lastSetup.inMask, Layout::Mono);
    std::uint32_t in = 0, out = 0, count = 0;
    plugin->queryChannelConfig(&in, &out, &count);
    EXPECT_EQ(in, legacyMono);
    EXPECT_EQ(out, legacyStereo);
    EXPECT_EQ(count, 1u);
    plugin->queryChannelConfig(nullptr, nullptr, nullptr);
}

TEST_F(AudioPluginFinalTest, QueryPropertyFrameworkKeys) {
    RecordingObserver adapter;
    adapter.onNotify = [](int what, void* data) {
        if (what == Toolkit::PluginFormatRequest)
            std::strcpy(static_cast<char*>(data), "VST3");
        return true;
    };
    plugin->addObserver(&adapter, Toolkit::PluginFormatRequest);

    EXPECT_TRUE(plugin->queryProperty("testKey", nullptr, 0)); // the plug-in answers first

    char format[64];
    std::memset(format, 'x', sizeof format);
    EXPECT_TRUE(plugin->queryProperty("pluginFormat", format, sizeof format));
    EXPECT_STREQ(format, "VST3");
    // Bounded by the caller's size.
    char small[3] = {'x', 'x', 'x'};
    EXPECT_TRUE(plugin->queryProperty("pluginFormat", small, sizeof small));
    EXPECT_STREQ(small, "VS");

    std::vector<std::uint32_t> ids = {1, 2, 3};
    EXPECT_FALSE(plugin->queryProperty("compatiblePluginIDs", &ids, 0));
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(ids.capacity(), 0u);

    char untouched[4] = {'a', 'b', 'c', '\0'};
    for (const char* key : {"supportsNKS", "bufferSizeChanged", "unknown"}) {
        EXPECT_FALSE(plugin->queryProperty(key, untouched, sizeof untouched));
        EXPECT_STREQ(untouched, "abc");
    }
    EXPECT_FALSE(plugin->queryProperty(nullptr, untouched, sizeof untouched));
    plugin->removeObserver(&adapter, -1);
}

TEST_F(AudioPluginFinalTest, HostAndFormatNamesComeFromTheAdapterOrAreEmpty) {
    EXPECT_EQ(plugin->getHostName(), "");
    EXPECT_EQ(plugin->getPluginFormat(), "");

    RecordingObserver adapter;
    adapter.onNotify = [](int what, void* data) {
        char* text = static_cast<char*>(data);
        if (what == Toolkit::HostNameRequest)
            std::memset(text, 'h', Toolkit::kHostNameBufferSize); // no NUL: the plug-in ends the text
        else if (what == Toolkit::PluginFormatRequest)
            std::strcpy(text, "AU");
        return true;
    };
    plugin->addObserver(&adapter, Toolkit::HostNameRequest);
    plugin->addObserver(&adapter, Toolkit::PluginFormatRequest);
    EXPECT_EQ(plugin->getHostName(), std::string(Toolkit::kHostNameBufferSize - 1, 'h'));
    EXPECT_EQ(plugin->getPluginFormat(), "AU");
    plugin->removeObserver(&adapter, -1);
}

TEST_F(AudioPluginFinalTest, LatencyChangesAreAnnouncedOnce) {
    RecordingObserver adapter;
    plugin->addObserver(&adapter, Toolkit::LatencyChanged);
    plugin->setLatency(64);
    plugin->setLatency(64);
    plugin->setLatency(-3);
    EXPECT_EQ(plugin->getLatency(), 64);
    ASSERT_EQ(adapter.count(Toolkit::LatencyChanged), 1);
    EXPECT_TRUE(adapter.received()[0].nullData);
    EXPECT_EQ(plugin->getTailLength(), 0);
    plugin->removeObserver(&adapter, -1);
}

TEST_F(AudioPluginFinalTest, PostNotificationReachesTheEditorWithTheId) {
    RecordingObserver editor;
    plugin->addObserver(&editor, Toolkit::ScriptNotification);
    plugin->postNotification(7);
    Toolkit::INotifier& notifier = *plugin;
    notifier.postNotification(9);
    const auto calls = editor.received();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].index, 7);
    EXPECT_EQ(calls[1].index, 9);
    plugin->removeObserver(&editor, -1);
}

TEST_F(AudioPluginFinalTest, DestroyStopsBeforeTellingObservers) {
    auto p = makeTestPlugin();
    p->setBlockSize(64);
    p->setSampleRate(48000.0f);
    p->start();
    RecordingObserver adapter;
    bool startedWhenTold = true;
    auto* raw = p.get();
    adapter.onNotify = [&](int what, void*) {
        if (what == Toolkit::PluginDestroyed)
            startedWhenTold = raw->isStarted();
        return true;
    };
    p->addObserver(&adapter, Toolkit::PluginDestroyed);
    p.reset();
    ASSERT_EQ(adapter.count(Toolkit::PluginDestroyed), 1);
    EXPECT_TRUE(adapter.received()[0].nullData);
    EXPECT_FALSE(startedWhenTold);
}

TEST_F(AudioPluginFinalTest, ProcessBypassedCopiesWhatFitsAndSilencesTheRest) {
    plugin->setupChannelConfig3D(Layout::Mono, Layout::Stereo, 1);
    std::vector<float> in = {1, 2, 3, 4}, out0(4, 9.0f), out1(4, 9.0f);
    float* inputs[] = {in.data()};
    float* outputs[] = {out0.data(), out1.data()};
    plugin->processBypassed(inputs, outputs, 4);
    EXPECT_EQ(out0, in);
    EXPECT_EQ(out1, std::vector<float>(4, 0.0f));

    // The same buffer in and out is left alone.
    float* inPlace[] = {in.data()};
    float* outInPlace[] = {in.data(), out1.data()};
    plugin->processBypassed(inPlace, outInPlace, 4);
    EXPECT_EQ(in, (std::vector<float>{1, 2, 3, 4}));

    // Null pointers are skipped, a missing input is silence.
    float* noInput[] = {nullptr};
    float* oneOutput[] = {out0.data(), nullptr};
    plugin->processBypassed(noInput, oneOutput, 4);
    EXPECT_EQ(out0, std::vector<float>(4, 0.0f));
    plugin->processBypassed(nullptr, nullptr, 4);
}

TEST_F(AudioPluginFinalTest, TextOperationsAreBoundedByTheCallersBuffer) {
    char text[8];
    std::memset(text, 'x', sizeof text);
    // The gain format writes "0.5" for the default.
    EXPECT_EQ(plugin->writeParameterEditString(TestPlugin::kGain, 0.25f, text, 3), 3);
    EXPECT_STREQ(text, "0.");
    EXPECT_EQ(text[3], 'x');
    EXPECT_EQ(plugin->writeParameterDisplayString(TestPlugin::kGain, 0.25f, text, sizeof text), 3);
    EXPECT_STREQ(text, "0.5");
    EXPECT_EQ(plugin->writeParameterEditString(99, 0.5f, text, sizeof text), -1);
    EXPECT_STREQ(text, "0.5");
    EXPECT_EQ(plugin->writeParameterEditString(TestPlugin::kGain, 0.5f, nullptr, 8), 1);

    // The unsized forms stop at the smallest buffer any caller hands in.
    char unsized[Toolkit::PluginInterface::kUnsizedTextBufferSize + 8];
    std::memset(unsized, 'x', sizeof unsized);
    plugin->getParameterDisplayString(TestPlugin::kMode, 1.0f, unsized);
    EXPECT_STREQ(unsized, "C");
    std::memset(unsized, 'x', sizeof unsized);
    plugin->getParameterEditString(123, 0.5f, unsized);
    EXPECT_EQ(unsized[0], 'x'); // out of range: untouched
}

TEST_F(AudioPluginFinalTest, TextsOfValuesOutsideTheRangeStayWithinTheFormat) {
    char text[Toolkit::PluginInterface::kUnsizedTextBufferSize];
    const struct {
        float value;
        const char* name;
    } enumCases[] = {{5.0f, "C"},
                     {-3.0f, "A"},
                     {std::numeric_limits<float>::quiet_NaN(), "A"},
                     {std::numeric_limits<float>::infinity(), "C"}};
    for (const auto& c : enumCases) {
        plugin->getParameterDisplayString(TestPlugin::kMode, c.value, text);
        EXPECT_STREQ(text, c.name) << c.value;
    }
    for (const char* number : {"nan", "inf", "-inf", "1e999"})
        EXPECT_LT(plugin->getParameterValueFromEditString(TestPlugin::kGain, number), 0.0f) << number;
}

TEST_F(AudioPluginFinalTest, ParameterQueriesAnswerNeutrallyOutOfRange) {
    for (const int index : {-1, TestPlugin::kParameterCount, 1000}) {
        EXPECT_STREQ(plugin->getParameterId(index), "");
        EXPECT_STREQ(plugin->getParameterName(index), "");
        EXPECT_STREQ(plugin->getParameterDisplaySuffix(index), "");
        EXPECT_EQ(plugin->getParameterDefaultValue(index), 0.0f);
        EXPECT_EQ(plugin->getParameterValue(index), 0.0f);
        EXPECT_EQ(plugin->getParameterMappedValue(index), 0.0f);
        EXPECT_EQ(plugin->getParameterValueFromEditString(index, "1"), -1.0f);
        EXPECT_FALSE(plugin->isParameterEditing(index));
        EXPECT_FALSE(plugin->isParameterAutomatable(index));
        EXPECT_EQ(plugin->getParameterFormat(index), nullptr);
        EXPECT_EQ(plugin->getParameterHostId(index), -1);
        plugin->setParameterValue(index, 0.5f);
        plugin->setParameterMappedValue(index, 0.5f);
        plugin->setParameterEditing(index, true);
    }
    EXPECT_EQ(plugin->getParameterIndex("nothing"), -1);
    EXPECT_EQ(plugin->getParameterIndex(nullptr), -1);
    EXPECT_EQ(plugin->getParameterIndexFromHostIndex(500), -1);
    EXPECT_EQ(plugin->getParameterIndexFromHostIndex(-1), -1);
    EXPECT_EQ(plugin->getParameterValueFromEditString(TestPlugin::kGain, nullptr), -1.0f);
}

TEST_F(AudioPluginFinalTest, IdentityAndBaseDefaults) {
    EXPECT_EQ(plugin->getPluginCode(), halvo::test::fourCharCode("tstp"));
    EXPECT_EQ(plugin->getNumMidiInputs(), 0);
    EXPECT_EQ(plugin->getNumMidiOutputs(), 0);
    EXPECT_EQ(plugin->getNumSideChainInputs(), 0);
    EXPECT_EQ(plugin->getMidiOutputEvents(), nullptr);
    EXPECT_EQ(plugin->getNumMidiOutputEvents(), 0);
    EXPECT_TRUE(plugin->reservedFlag());
    EXPECT_EQ(plugin->reservedText(), "");
    EXPECT_EQ(plugin->getHostTimeInfo()->tempo, 0.0);
}

} // namespace

} // namespace audio_plugin_final_test
