#include "AaxPluginHook.h"
#include "AaxTestHost.h"
#include "NoBypassPlugin.h"

#include "platform/aax/AAX_CString.h"
#include "platform/aax/AAX_IParameter.h"
#include "toolkit_multiwindow/EnumParameterFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace aax_wrapper_parameters_test {

using namespace halvo::test;
using namespace halvo::test::aax;
using halvo::aax::AaxWrapperParameters;

constexpr AAX_CTypeID kTlkt = 0x746C6B74;
constexpr AAX_CTypeID kElck = 0x656C636B;

// A scan and one instance of the component for the stems, initialised with those stems.
struct Session {
    explicit Session(FakePluginConfig config = {}, AAX_EStemFormat in = AAX_eStemFormat_Stereo,
                     AAX_EStemFormat out = AAX_eStemFormat_Stereo)
        : scan(config) {
        FakePluginKit::configure(config);
        instance =
            std::make_unique<HostInstance>(*scan.effect(), *scan.effect()->Components().back(), in, out);
    }
    HostInstance& host() { return *instance; }
    AAX_CEffectParameters& params() { return *instance->parameters; }
    FinalFakePlugin& plugin() { return instance->plugin(); }

    Scan scan;
    std::unique_ptr<HostInstance> instance;
};

std::string setupCall(std::uint64_t in, std::uint64_t out, std::uint32_t buses) {
    return "setup " + std::to_string(in) + " " + std::to_string(out) + " " + std::to_string(buses);
}

TEST(AaxWrapperParameters, EffectInitConfiguresEachRegisteredPairAndFallsBackToStereo) {
    struct Case {
        AAX_EStemFormat in, out;
        std::uint64_t inMask, outMask;
        int hostIns, hostOuts;
    };
    const Case cases[] = {
        {AAX_eStemFormat_Mono, AAX_eStemFormat_Stereo, 4, 3, 1, 2},
        {AAX_eStemFormat_Mono, AAX_eStemFormat_Mono, 3, 3, 1, 1}, // refused: runs as stereo
        {AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo, 3, 3, 2, 2},
        {AAX_eStemFormat_None, AAX_eStemFormat_None, 3, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        Session session({}, c.in, c.out);
        ASSERT_EQ(session.host().initResult, AAX_SUCCESS);
        auto& plugin = session.plugin();
        const auto calls = plugin.calls();
        EXPECT_EQ(plugin.countCalls(setupCall(c.inMask, c.outMask, 1)), 1) << ::testing::PrintToString(calls);
        EXPECT_EQ(plugin.getBlockSize(), 1024);
        EXPECT_FLOAT_EQ(plugin.getSampleRate(), 48000.0f);
        EXPECT_TRUE(plugin.isStarted());
        EXPECT_EQ(session.host().effect().getInputChannelCount(), c.hostIns);
        EXPECT_EQ(session.host().effect().getOutputChannelCount(), c.hostOuts);
    }
}

// A start that could not prepare the plug-in is no initialisation: an instance that only passed its
// input would be taken for one that plays. The format has no code of its own for exhausted memory.
TEST(AaxWrapperParameters, AFailedStartIsNoInitialisation) {
    using Failure = FakePluginConfig::StartFailure;
    for (const Failure failure : {Failure::Refused, Failure::OutOfMemory}) {
        SCOPED_TRACE(static_cast<int>(failure));
        FakePluginConfig config;
        config.startFailure = failure;
        const Scan scan(std::move(config));
        HostInstance instance(*scan.effect(), *scan.effect()->Components().back(), AAX_eStemFormat_Stereo,
                              AAX_eStemFormat_Stereo);
        EXPECT_EQ(instance.initResult, AAX_ERROR_NOT_INITIALIZED);
        EXPECT_FALSE(instance.plugin().isStarted());
    }
    FakePluginKit::configure({});
}

TEST(AaxWrapperParameters, SampleRateDefaultsWhenTheHostDoesNotAnswer) {
    Scan scan;
    FakePluginKit::configure({});
    HostInstance instance(*scan.effect(), *scan.effect()->Components().back(), AAX_eStemFormat_Stereo,
                          AAX_eStemFormat_Stereo, false);
    instance.controller.answersSampleRate = false;
    ASSERT_EQ(instance.parameters->Initialize(&instance.controller), AAX_SUCCESS);
    EXPECT_FLOAT_EQ(instance.plugin().getSampleRate(), 44100.0f);
}

TEST(AaxWrapperParameters, ParametersPublishedBypassFirst) {
    FakePluginConfig config;
    config.parameters = {{"gain", "Gain", " dB", true, 0.5f}, {"mix", "Mix", "%", false, 0.25f}};
    Session session(config);
    const auto& manager = session.host().effect().ParameterManager();
    ASSERT_EQ(manager.NumParameters(), 3);
    const AAX_IParameter* bypass = manager.GetParameter(0);
    EXPECT_STREQ(bypass->Identifier(), "MasterBypassID");
    EXPECT_EQ(bypass->Name().StdString(), "Bypass");
    EXPECT_EQ(bypass->GetNumberOfSteps(), 2u);
    EXPECT_EQ(bypass->GetType(), AAX_eParameterType_Discrete);
    EXPECT_TRUE(bypass->Automatable());
    EXPECT_EQ(bypass->GetNormalizedDefaultValue(), 0.0);

    struct Expected {
        const char* id;
        const char* name;
        double defaultValue;
        bool automatable;
        AAX_CFieldIndex port;
    };
    const Expected expected[] = {{"gain", "Gain", 0.5, true, 5}, {"mix", "Mix", 0.25, false, 6}};
    for (int i = 0; i < 2; ++i) {
        const AAX_IParameter* parameter = manager.GetParameter(i + 1);
        EXPECT_STREQ(parameter->Identifier(), expected[i].id);
        EXPECT_EQ(parameter->Name().StdString(), expected[i].name);
        EXPECT_NEAR(parameter->GetNormalizedDefaultValue(), expected[i].defaultValue, 1e-7);
        EXPECT_EQ(parameter->Automatable(), expected[i].automatable);
        EXPECT_EQ(parameter->GetNumberOfSteps(), 0x7FFFFFFFu);
        EXPECT_EQ(parameter->GetType(), AAX_eParameterType_Continuous);
        AAX_CFieldIndex port = -1;
        EXPECT_NE(session.host().effect().PacketDispatcher().HandlerFor(expected[i].id, &port), nullptr);
        EXPECT_EQ(port, expected[i].port);
    }
    AAX_CFieldIndex port = -1;
    EXPECT_NE(session.host().effect().PacketDispatcher().HandlerFor("MasterBypassID", &port), nullptr);
    EXPECT_EQ(port, 4);
}

TEST(AaxWrapperParameters, PluginWithoutBypassGetsNoBypassPort) {
    NoBypassPlugin* last = nullptr;
    ScopedPluginFactory factory([&] {
        last = new NoBypassPlugin(FakePluginConfig{});
        return last;
    });
    Session session;
    const auto& manager = session.host().effect().ParameterManager();
    const auto& dispatcher = session.host().effect().PacketDispatcher();
    ASSERT_EQ(manager.NumParameters(), 2);
    EXPECT_EQ(manager.GetParameterByID("MasterBypassID"), nullptr);
    EXPECT_EQ(dispatcher.HandlerFor("MasterBypassID"), nullptr);
    EXPECT_EQ(dispatcher.NumRegistered(), 2u);
    for (const auto& [id, expectedPort] : {std::pair<const char*, AAX_CFieldIndex>{"gain", 5}, {"mix", 6}}) {
        AAX_CFieldIndex port = -1;
        EXPECT_NE(dispatcher.HandlerFor(id, &port), nullptr);
        EXPECT_EQ(port, expectedPort);
    }
    session.host().automate("mix", 0.4);
    EXPECT_NEAR(last->wrapped().getParameterValue(1), 0.4f, 1e-6);
}

TEST(AaxWrapperParameters, HostPacketsReachThePluginWithoutEcho) {
    Session session;
    auto& plugin = session.plugin();
    session.host().controller.clearRequests();
    session.host().automate("gain", 0.8);
    EXPECT_NEAR(plugin.getParameterValue(0), 0.8f, 1e-6);
    session.host().automate("MasterBypassID", 1.0);
    EXPECT_EQ(plugin.getParameterValue(plugin.getParameterIndex("bypass")), 1.0f);
    EXPECT_TRUE(session.host().controller.requests().empty());
    // A packet of a parameter whose value was not changed by the host is not sent again.
    EXPECT_EQ(session.params().GenerateCoefficients(), AAX_SUCCESS);
}

TEST(AaxWrapperParameters, EditorChangesAndGesturesGoToTheHost) {
    Session session;
    auto& plugin = session.plugin();
    session.host().controller.clearRequests();
    plugin.setParameterEditing(0, true);
    plugin.setParameterValue(0, 0.3f);
    plugin.setParameterEditing(0, false);
    const auto requests = session.host().controller.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].kind, "touch");
    EXPECT_EQ(requests[0].id, "gain");
    EXPECT_EQ(requests[1].kind, "set");
    EXPECT_EQ(requests[1].id, "gain");
    EXPECT_NEAR(requests[1].value, 0.3, 1e-6);
    EXPECT_EQ(requests[2].kind, "release");
}

TEST(AaxWrapperParameters, BypassTexts) {
    Session session;
    AAX_CString text;
    ASSERT_EQ(session.params().GetParameterValueString("MasterBypassID", &text, 32), AAX_SUCCESS);
    EXPECT_EQ(text.StdString(), "bypass");
    session.host().automate("MasterBypassID", 1.0);
    ASSERT_EQ(session.params().GetParameterValueString("MasterBypassID", &text, 32), AAX_SUCCESS);
    EXPECT_EQ(text.StdString(), "on");
    double value = -1.0;
    EXPECT_EQ(session.params().GetParameterValueFromString("MasterBypassID", &value, AAX_CString("bypass")),
              AAX_SUCCESS);
    EXPECT_EQ(value, 0.0);
}

TEST(AaxWrapperParameters, DisplayTextsRoundTripAndRefusals) {
    Session session;
    auto& plugin = session.plugin();
    session.host().automate("gain", 0.25);
    char expected[64] = {};
    plugin.getParameterEditString(0, 0.25f, expected);
    ASSERT_GT(std::strlen(expected), 2u);
    AAX_CString text;
    ASSERT_EQ(session.params().GetParameterValueString("gain", &text, 63), AAX_SUCCESS);
    EXPECT_EQ(text.StdString(), expected); // 63 is above the cut limit: the whole text
    ASSERT_EQ(session.params().GetParameterValueString("gain", &text, 2), AAX_SUCCESS);
    EXPECT_EQ(text.StdString(), std::string(expected, 2));
    ASSERT_EQ(session.params().GetParameterValueString("gain", &text, 0), AAX_SUCCESS);
    EXPECT_EQ(text.StdString(), "");

    double value = -1.0;
    ASSERT_EQ(session.params().GetParameterValueFromString("gain", &value, AAX_CString(expected)),
              AAX_SUCCESS);
    EXPECT_NEAR(value, 0.25, 1e-6);
    // A text the plug-in does not understand (a negative answer) is refused and nothing is stored.
    const AaxWrapperParameters::DisplayDelegate refusing(&plugin, 99);
    float refused = 7.0f;
    EXPECT_FALSE(refusing.StringToValue(AAX_CString("0.5"), &refused));
    EXPECT_EQ(refused, 7.0f);

    // Clones keep the plug-in and the index.
    const AaxWrapperParameters::DisplayDelegate delegate(&plugin, 0);
    std::unique_ptr<AAX_IDisplayDelegate<float>> clone(delegate.Clone());
    ASSERT_TRUE(clone->ValueToString(0.25f, &text));
    EXPECT_EQ(text.StdString(), expected);
}

// A FakePlugin with one more parameter whose texts are not ASCII.
class NamedRoomPlugin : public FakePlugin {
  public:
    using FakePlugin::FakePlugin;
    void init() override {
        FakePlugin::init();
        addParameter("room", "Room",
                     std::make_shared<Toolkit::PluginUtility::EnumParameterFormat>(
                         std::vector<std::string>{"Gro\xC3\x9F"
                                                  "e Halle",
                                                  "Kammer"}),
                     &room, nullptr, 0.0f, true, -1);
    }
    float room = 0.0f;
};

TEST(AaxWrapperParameters, CutTextsKeepWholeCharacters) {
    ScopedPluginFactory factory([] {
        auto* plugin = new AudioPluginFinal<NamedRoomPlugin>(FakePluginConfig{});
        plugin->init();
        return plugin;
    });
    Session session;
    AudioPluginBase& plugin = *session.host().effect().plugin();
    const int room = plugin.getParameterIndex("room");
    ASSERT_GE(room, 0);
    const AaxWrapperParameters::DisplayDelegate delegate(&plugin, room);
    AAX_CString text;
    ASSERT_TRUE(delegate.ValueToString(0.0f, &text));
    ASSERT_EQ(text.StdString(), "Gro\xC3\x9F"
                                "e Halle");
    struct Case {
        std::int32_t maxChars;
        const char* expected;
    };
    const Case cases[] = {{3, "Gro"},
                          {4, "Gro\xC3\x9F"},
                          {5, "Gro\xC3\x9F"
                              "e"},
                          {62, "Gro\xC3\x9F"
                               "e Halle"},
                          {-1, ""}};
    for (const Case& c : cases) {
        ASSERT_TRUE(delegate.ValueToString(0.0f, c.maxChars, &text));
        EXPECT_EQ(text.StdString(), c.expected) << c.maxChars;
    }
}

TEST(AaxWrapperParameters, TitlesRefreshed) {
    Session session;
    auto& plugin = session.plugin();
    plugin.setParameterName(1, "Blend");
    plugin.setParameterDefaultValue(1, 0.75f);
    const std::int32_t indices[] = {1, 7, plugin.getParameterIndex("bypass")};
    struct {
        std::uint32_t count;
        const std::int32_t* indices;
    } titles{3, indices};
    EXPECT_TRUE(session.host().effect().notify(Toolkit::ParameterTitlesChanged, &titles));
    const AAX_IParameter* mix = session.host().effect().ParameterManager().GetParameterByID("mix");
    EXPECT_EQ(mix->Name().StdString(), "Blend");
    EXPECT_NEAR(mix->GetNormalizedDefaultValue(), 0.75, 1e-7);
}

TEST(AaxWrapperParameters, LatencyHostNameAndFormat) {
    Session session;
    auto& plugin = session.plugin();
    plugin.changeLatency(128);
    EXPECT_EQ(session.host().controller.latency, 128);
    EXPECT_EQ(plugin.getHostName(), "Avid Pro Tools");
    EXPECT_EQ(plugin.getPluginFormat(), "AAX");
    EXPECT_FALSE(session.host().effect().notify(Toolkit::NoteExpressionsChanged, nullptr));
}

TEST(AaxWrapperParameters, ChunkListAndSizes) {
    Session session;
    auto& params = session.params();
    std::int32_t count = 0;
    ASSERT_EQ(params.GetNumberOfChunks(&count), AAX_SUCCESS);
    ASSERT_EQ(count, 2);
    AAX_CTypeID id = 0;
    ASSERT_EQ(params.GetChunkIDFromIndex(0, &id), AAX_SUCCESS);
    EXPECT_EQ(id, kElck);
    ASSERT_EQ(params.GetChunkIDFromIndex(1, &id), AAX_SUCCESS);
    EXPECT_EQ(id, kTlkt);

    // Before any size request the chunk is empty.
    std::vector<char> storage(sizeof(AAX_SPlugInChunk) + 4096);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    chunk->fSize = -1;
    ASSERT_EQ(params.GetChunk(kTlkt, chunk), AAX_SUCCESS);
    EXPECT_EQ(chunk->fSize, 0);

    // Two size requests: the second state replaces the first and its size is the one reported.
    std::uint32_t first = 0, second = 0;
    ASSERT_EQ(params.GetChunkSize(kTlkt, &first), AAX_SUCCESS);
    session.plugin().setParameterValue(0, 0.123456f);
    ASSERT_EQ(params.GetChunkSize(kTlkt, &second), AAX_SUCCESS);
    ASSERT_EQ(params.GetChunk(kTlkt, chunk), AAX_SUCCESS);
    ASSERT_EQ(chunk->fSize, static_cast<std::int32_t>(second));
    char* direct = nullptr;
    const int length = session.plugin().getState(&direct);
    EXPECT_EQ(std::string(chunk->fData, static_cast<std::size_t>(chunk->fSize)),
              std::string(direct, static_cast<std::size_t>(length)));
    session.plugin().freeState(direct);
}

TEST(AaxWrapperParameters, SetChunkCases) {
    Session session;
    auto& plugin = session.plugin();
    plugin.setParameterValue(0, 0.9f);
    const auto saved = session.host().saveChunks();
    ASSERT_EQ(saved.back().first, kTlkt);
    const std::vector<char> state = saved.back().second;

    plugin.setParameterValue(0, 0.1f);
    // Size 0 does nothing; a refused text still answers success and changes nothing.
    EXPECT_EQ(session.host().setChunk(kTlkt, {}), AAX_SUCCESS);
    EXPECT_NEAR(plugin.getParameterValue(0), 0.1f, 1e-6);
    EXPECT_EQ(session.host().setChunk(kTlkt, {'n', 'o', 't', ' ', 'j', 's', 'o', 'n'}), AAX_SUCCESS);
    EXPECT_NEAR(plugin.getParameterValue(0), 0.1f, 1e-6);
    // The saved text brings the value back.
    EXPECT_EQ(session.host().setChunk(kTlkt, state), AAX_SUCCESS);
    EXPECT_NEAR(plugin.getParameterValue(0), 0.9f, 1e-6);
}

TEST(AaxWrapperParameters, ChunksRoundTripIntoASecondInstance) {
    Session first;
    first.plugin().setParameterValue(0, 0.7f);
    first.plugin().setParameterValue(1, 0.2f);
    first.host().automate("MasterBypassID", 1.0);
    const auto chunks = first.host().saveChunks();

    Session second;
    for (const auto& [id, bytes] : chunks)
        EXPECT_EQ(second.host().setChunk(id, bytes), AAX_SUCCESS);
    for (int i = 0; i < first.plugin().getParameterCount(); ++i)
        EXPECT_EQ(second.plugin().getParameterValue(i), first.plugin().getParameterValue(i)) << i;
    EXPECT_EQ(second.host().saveChunks().back().second, chunks.back().second);

    // Both render the same samples.
    std::vector<float> in(256, 0.5f), out1(512, 0.0f), out2(512, 0.0f);
    first.host().render({in.data(), in.data()}, {out1.data(), out1.data() + 256}, 256);
    second.host().render({in.data(), in.data()}, {out2.data(), out2.data() + 256}, 256);
    EXPECT_EQ(out1, out2);
}

TEST(AaxWrapperParameters, HostNotifications) {
    Session session;
    auto& plugin = session.plugin();
    auto& params = session.params();
    const AAX_CString track("Vocals 2");
    EXPECT_EQ(params.NotificationReceived(AAX_FourCC('A', 'X', 't', 'n'), &track, 0), AAX_SUCCESS);
    const auto bytes = plugin.lastPropertyBytes("hostChannelName");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Vocals 2");

    EXPECT_EQ(params.NotificationReceived(AAX_FourCC('A', 'X', 'o', 'f'), nullptr, 0), AAX_SUCCESS);
    EXPECT_TRUE(plugin.isOffline());
    EXPECT_EQ(params.NotificationReceived(AAX_FourCC('A', 'X', 'o', 'x'), nullptr, 0), AAX_SUCCESS);
    EXPECT_FALSE(plugin.isOffline());

    const std::int32_t value = 3;
    EXPECT_EQ(params.NotificationReceived(AAX_FourCC('A', 'X', 'p', 'd'), &value, sizeof value), AAX_SUCCESS);
    EXPECT_EQ(params.NotificationReceived(AAX_FourCC('A', 'X', 'h', 'b'), &value, sizeof value), AAX_SUCCESS);
    EXPECT_EQ(plugin.countCalls("query processingDomainChanged"), 1);
    EXPECT_EQ(plugin.countCalls("query bufferSizeChanged"), 1);
    EXPECT_EQ(params.NotificationReceived(AAX_FourCC('x', 'x', 'x', 'x'), nullptr, 0), AAX_SUCCESS);
}

TEST(AaxWrapperParameters, InstanceFieldHoldsTheEffect) {
    Session session;
    auto* const* owner = static_cast<AaxWrapperParameters* const*>(session.host().cell(8327));
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(*owner, &session.host().effect());
    // Other private data starts zeroed.
    EXPECT_EQ(*static_cast<std::int32_t*>(session.host().cell(1)), 0);
    EXPECT_EQ(session.params().ResetFieldData(8327, nullptr, 8), AAX_ERROR_NULL_OBJECT);
}

TEST(AaxWrapperParameters, DestructionEndsThePlugin) {
    const int destroyed = FakePluginKit::destroyed();
    {
        Session session;
        std::uint32_t size = 0;
        ASSERT_EQ(session.params().GetChunkSize(kTlkt, &size), AAX_SUCCESS); // a cached state too
    }
    EXPECT_EQ(FakePluginKit::destroyed() - destroyed, 2); // the scan's and the instance's
}

} // namespace aax_wrapper_parameters_test
