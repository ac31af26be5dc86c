// Factory, identity, lifecycle, reconfiguration and the observer codes of the effect.

#include "EffectHarness.h"
#include "platform/DispatchQueue.h"
#include "platform/vst3/IPlugView.h"
#include "platform/vst3/SpeakerArrangement.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3ModuleEntry.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3PluginFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace halvo::test::vst3 {
namespace {

using halvo::vst3::VST3WrapperEffect;

TEST(VST3WrapperEffectLifecycleTest, FactoryIsSharedAndDescribesOneClass) {
    ASSERT_TRUE(ModuleEntry(nullptr));
    IPluginFactory* factory = GetPluginFactory();
    ASSERT_NE(factory, nullptr);
    IPluginFactory* again = GetPluginFactory();
    EXPECT_EQ(again, factory);
    EXPECT_EQ(again->release(), 1u); // the second call added one reference

    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "HALVO");
    EXPECT_EQ(info.flags, 16);
    EXPECT_EQ(std::strncmp(info.email, "mailto:", 7), 0);
    EXPECT_EQ(factory->countClasses(), 1);

    auto* factory2 = queryInterfaceOf<IPluginFactory2>(factory);
    ASSERT_NE(factory2, nullptr);
    PClassInfo2 classInfo{};
    ASSERT_EQ(factory2->getClassInfo2(0, &classInfo), kResultOk);
    EXPECT_EQ(std::memcmp(classInfo.cid, VST3WrapperEffect::kClassId.data(), 16), 0);
    EXPECT_EQ(classInfo.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(classInfo.category, "Audio Module Class");
    EXPECT_STREQ(classInfo.name, "Ostrell Tarrow Reverb Vemo");
    EXPECT_EQ(classInfo.classFlags, 2u);
    EXPECT_STREQ(classInfo.subCategories, "Spatial|Fx|Reverb|Up-Downmix");
    EXPECT_STREQ(classInfo.vendor, "");
    EXPECT_STREQ(classInfo.version, "1.1.592");
    EXPECT_STREQ(classInfo.sdkVersion, "VST 3.7.13");
    EXPECT_EQ(factory2->getClassInfo2(1, &classInfo), kInvalidArgument);
    factory2->release();

    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(VST3WrapperEffect::kClassId.data(), IComponent::iid.data(), &object),
              kResultOk);
    auto* component = static_cast<IComponent*>(object);
    void* controller = nullptr;
    ASSERT_EQ(component->queryInterface(IEditController::iid.data(), &controller), kResultOk);
    static_cast<IEditController*>(controller)->release();
    component->release();
    const Uid other = makeUid(1, 2, 3, 4);
    EXPECT_EQ(factory->createInstance(other.data(), IComponent::iid.data(), &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    factory->release();
    EXPECT_TRUE(ModuleExit());
}

TEST(VST3WrapperEffectLifecycleTest, EveryInterfaceLeadsToTheSameObject) {
    EffectHarness harness;
    auto* effect = harness.effect;
    const Uid* ids[] = {&FUnknown::iid,
                        &IPluginBase::iid,
                        &IComponent::iid,
                        &IAudioProcessor::iid,
                        &IProcessContextRequirements::iid,
                        &IEditController::iid,
                        &IEditController2::iid,
                        &IConnectionPoint::iid,
                        &IUnitInfo::iid,
                        &IMidiMapping::iid,
                        &INoteExpressionController::iid,
                        &IKeyswitchController::iid,
                        &IPrefetchableSupport::iid,
                        &ChannelContext::IInfoListener::iid,
                        &Presonus::ISoundVariationController::iid,
                        &Presonus::IInstrumentController::iid,
                        &IParameterFunctionName::iid,
                        &nks::INKS1Plugin::iid};
    for (const Uid* id : ids) {
        void* face = nullptr;
        ASSERT_EQ(effect->queryInterface(id->data(), &face), kResultOk);
        auto* unknown = static_cast<FUnknown*>(face);
        void* component = nullptr;
        ASSERT_EQ(unknown->queryInterface(IComponent::iid.data(), &component), kResultOk);
        EXPECT_EQ(component, static_cast<IComponent*>(effect));
        static_cast<IComponent*>(component)->release();
        unknown->release();
    }
    void* nks = nullptr;
    ASSERT_EQ(effect->queryInterface(nks::INKS1Plugin::iid.data(), &nks), kResultOk);
    EXPECT_EQ(nks, static_cast<nks::INKS1Plugin*>(effect));
    static_cast<nks::INKS1Plugin*>(nks)->release();
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(effect->queryInterface(IPlugView::iid.data(), &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
}

TEST(VST3WrapperEffectLifecycleTest, ThrowingCreationIsRefusedAndLogged) {
    FakePluginConfig config;
    config.throwOnCreate = true;
    EffectHarness harness(config);
    EXPECT_FALSE(harness.initialised);
    EXPECT_EQ(harness.effect->plugin(), nullptr);
    EXPECT_EQ(harness.effect->setActive(true), kNotInitialized);
    // The object can be initialised again once creation works.
    EXPECT_EQ(harness.effect->initialize(nullptr), kResultOk);
    harness.initialised = true;
    EXPECT_NE(harness.effect->plugin(), nullptr);
    EXPECT_EQ(harness.effect->initialize(nullptr), kResultFalse); // once is enough
}

TEST(VST3WrapperEffectLifecycleTest, CallsWithoutPluginAnswerNotInitialised) {
    EffectHarness harness({}, nullptr, false);
    auto& effect = *harness.effect;
    MemoryStream stream;
    ProcessSetup setup{kRealtime, kSample32, 128, 48000.0};
    EXPECT_EQ(effect.setActive(true), kNotInitialized);
    EXPECT_EQ(effect.setupProcessing(setup), kNotInitialized);
    EXPECT_EQ(effect.getLatencySamples(), 0u);
    EXPECT_EQ(effect.getTailSamples(), 0u);
    EXPECT_EQ(effect.setParamNormalized(0, 0.5), kNotInitialized);
    EXPECT_EQ(effect.getParamNormalized(0), 0.0);
    EXPECT_EQ(effect.getComponentStream(&stream), kNotInitialized);
    EXPECT_EQ(effect.setComponentStream(&stream), kNotInitialized);
    EXPECT_EQ(effect.disableKeySwitches(true), kNotInitialized);
    EXPECT_FALSE(effect.areKeySwitchesDisabled());
    EXPECT_EQ(effect.getSoundVariationInfo(), 0);
    SpeakerArrangement stereo = Speakers::kStereo;
    EXPECT_EQ(effect.setBusArrangements(&stereo, 1, &stereo, 1), kNotInitialized);
    ProcessData data{};
    EXPECT_EQ(effect.process(data), kNotInitialized);
}

TEST(VST3WrapperEffectLifecycleTest, TerminateAndLastReleaseEndThePlugin) {
    const int destroyedBefore = FakePluginKit::destroyed();
    {
        EffectHarness harness;
        ASSERT_TRUE(harness.initialised);
        EXPECT_EQ(harness.effect->terminate(), kResultOk);
        harness.initialised = false;
        EXPECT_EQ(harness.effect->plugin(), nullptr);
        EXPECT_EQ(harness.effect->getParameterCount(), 0);
        EXPECT_EQ(harness.effect->getUnitCount(), 0);
        EXPECT_EQ(FakePluginKit::destroyed(), destroyedBefore + 1);
    }
    {
        // A host that skips terminate: the last release still ends the plug-in.
        EffectHarness harness;
        harness.initialised = false;
    }
    EXPECT_EQ(FakePluginKit::destroyed(), destroyedBefore + 2);
}

TEST(VST3WrapperEffectLifecycleTest, HostNameFormatAndContext) {
    HostApplication host(u"Ardour \u00e9");
    {
        EffectHarness harness({}, &host);
        EXPECT_EQ(harness.effect->getHostName(), "Ardour \xC3\xA9");
        EXPECT_EQ(harness.plugin().getHostName(), "Ardour \xC3\xA9");
        char format[16];
        std::memset(format, 'x', sizeof(format));
        EXPECT_TRUE(harness.effect->notify(Toolkit::PluginFormatRequest, format));
        EXPECT_EQ(std::memcmp(format, "VST3\0xxx", 8), 0);
    }
    EXPECT_EQ(host.references.load(), 1); // every reference the effect took is given back

    EffectHarness anonymous;
    char name[256] = "untouched";
    EXPECT_FALSE(anonymous.effect->notify(Toolkit::HostNameRequest, name));
    EXPECT_STREQ(name, "untouched");
    EXPECT_FALSE(anonymous.effect->notify(99, nullptr));
}

TEST(VST3WrapperEffectLifecycleTest, ReconfigurationStartsAndStopsOnlyWhenNeeded) {
    EffectHarness harness;
    auto& plugin = harness.plugin();
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(harness.effect->setupProcessing(setup), kResultOk);
    EXPECT_EQ(plugin.countCalls("start"), 0); // stopped: values stored only
    EXPECT_EQ(plugin.getSampleRate(), 48000.0f);
    EXPECT_EQ(plugin.getBlockSize(), 256);

    ASSERT_EQ(harness.effect->setActive(true), kResultOk);
    ASSERT_EQ(harness.effect->setActive(true), kResultOk);
    EXPECT_EQ(plugin.countCalls("start"), 1);

    ASSERT_EQ(harness.effect->setupProcessing(setup), kResultOk); // unchanged: no restart
    EXPECT_EQ(plugin.countCalls("start"), 1);

    setup.sampleRate = 96000.0;
    ASSERT_EQ(harness.effect->setupProcessing(setup), kResultOk);
    EXPECT_TRUE(plugin.isStarted()); // stopped and started again
    EXPECT_EQ(plugin.countCalls("start"), 2);
    EXPECT_EQ(plugin.getSampleRate(), 96000.0f);

    setup.processMode = kOffline;
    ASSERT_EQ(harness.effect->setupProcessing(setup), kResultOk);
    EXPECT_TRUE(plugin.isOffline());

    ASSERT_EQ(harness.effect->setActive(false), kResultOk);
    EXPECT_FALSE(plugin.isStarted());
}

TEST(VST3WrapperEffectLifecycleTest, SixtyFourBitSetupIsRefusedBeforeThePluginFollowsIt) {
    EffectHarness harness;
    auto& plugin = harness.plugin();
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(harness.effect->setupProcessing(setup), kResultOk);
    ASSERT_EQ(harness.effect->setActive(true), kResultOk);
    const std::size_t callsBefore = plugin.calls().size();
    ProcessSetup wide{kOffline, kSample64, 512, 96000.0};
    EXPECT_EQ(harness.effect->setupProcessing(wide), kResultFalse);
    // Neither stopped nor re-rated: the running plug-in keeps the 32-bit set-up whole.
    EXPECT_EQ(plugin.calls().size(), callsBefore);
    EXPECT_TRUE(plugin.isStarted());
    EXPECT_EQ(plugin.getSampleRate(), 48000.0f);
    EXPECT_EQ(plugin.getBlockSize(), 256);
    EXPECT_FALSE(plugin.isOffline());
    // The stored set-up is still the 32-bit one: activation goes back to it.
    ASSERT_EQ(harness.effect->setActive(false), kResultOk);
    ASSERT_EQ(harness.effect->setActive(true), kResultOk);
    EXPECT_EQ(plugin.getSampleRate(), 48000.0f);
    EXPECT_EQ(plugin.getBlockSize(), 256);
    EXPECT_EQ(harness.effect->canProcessSampleSize(kSample32), kResultOk);
    EXPECT_EQ(harness.effect->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(harness.effect->setProcessing(true), kNotImplemented);
    EXPECT_EQ(harness.effect->getProcessContextRequirements(), 0u);
}

TEST(VST3WrapperEffectLifecycleTest, LatencyAndRestarts) {
    FakePluginConfig config;
    config.latency = 64;
    config.tail = 100;
    EffectHarness harness(config);
    ComponentHandler handler;
    harness.effect->setComponentHandler(&handler);
    EXPECT_EQ(harness.effect->getLatencySamples(), 64u);
    EXPECT_EQ(harness.effect->getTailSamples(), 164u);

    harness.plugin().changeLatency(128);
    EXPECT_EQ(harness.effect->getLatencySamples(), 128u);
    ASSERT_EQ(handler.count("restart"), 1);
    EXPECT_EQ(handler.calls().back().id, static_cast<ParamID>(kLatencyChanged));

    // On the main thread the jobs run at once.
    EXPECT_TRUE(harness.effect->notify(Toolkit::NoteExpressionsChanged, nullptr));
    EXPECT_EQ(handler.calls().back().id, static_cast<ParamID>(kNoteExpressionChanged));

    // From another thread they wait for the main thread.
    std::thread other([&] {
        std::int32_t index = 0;
        struct {
            std::uint32_t count;
            const std::int32_t* indices;
        } titles{1, &index};
        EXPECT_TRUE(harness.effect->notify(Toolkit::ParameterTitlesChanged, &titles));
    });
    other.join();
    EXPECT_EQ(handler.count("restart"), 2);
    platform::drainMainQueue();
    EXPECT_EQ(handler.count("restart"), 3);
    EXPECT_EQ(handler.calls().back().id, static_cast<ParamID>(kParamTitlesChanged));
    harness.effect->setComponentHandler(nullptr);
    EXPECT_EQ(handler.references.load(), 1);
}

TEST(VST3WrapperEffectLifecycleTest, QueuedJobKeepsTheEffectAlive) {
    ComponentHandler handler;
    {
        EffectHarness harness;
        harness.effect->setComponentHandler(&handler);
        std::thread other([&] { harness.effect->notify(Toolkit::NoteExpressionsChanged, nullptr); });
        other.join();
    } // the host's last reference is gone; the queued job still holds one
    platform::drainMainQueue();
    EXPECT_EQ(handler.count("restart"), 1);
    EXPECT_EQ(handler.references.load(), 1);
}

TEST(VST3WrapperEffectLifecycleTest, HostTimeIsTheLastBlocksContext) {
    EffectHarness harness;
    harness.activate(64);
    std::vector<float> in(64, 0.0f), outL(64), outR(64);
    std::vector<std::vector<float*>> inputs{{in.data(), in.data()}};
    std::vector<std::vector<float*>> outputs{{outL.data(), outR.data()}};
    Toolkit::HostTimeInfo time{};
    EXPECT_TRUE(harness.effect->notify(Toolkit::HostTimeInfoRequest, &time));
    EXPECT_EQ(time.tempo, 0.0); // zero before the first context

    ProcessContext context{};
    context.tempo = 133.0;
    context.sampleRate = 48000.0;
    context.timeSigNumerator = 7;
    context.samplesToNextClock = 11;
    harness.process(inputs, outputs, 64, nullptr, nullptr, &context);
    harness.process(inputs, outputs, 64); // a block without context keeps the previous one
    EXPECT_TRUE(harness.effect->notify(Toolkit::HostTimeInfoRequest, &time));
    EXPECT_EQ(time.tempo, 133.0);
    EXPECT_EQ(time.timeSigNumerator, 7);
    EXPECT_EQ(time.samplesToNextClock, 11);
}

} // namespace
} // namespace halvo::test::vst3
