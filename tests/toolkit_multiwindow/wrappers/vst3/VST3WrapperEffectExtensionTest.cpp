// The optional interfaces: forwarding to the plug-in's operations and property keys.

#include "EffectHarness.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3Text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace halvo::test::vst3 {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(VST3WrapperEffectExtensionTest, NoteExpressionsAndKeyswitches) {
    FakePluginConfig config;
    config.noteExpressions = {{7, "Brightness", "Bri", "%", 3, 0.25f}};
    config.keyswitches = {{2, "Legato", "Leg", 24, 36}};
    EffectHarness harness(config);
    auto& effect = *harness.effect;
    EXPECT_EQ(effect.getNoteExpressionCount(0, 0), 1);
    NoteExpressionTypeInfo info{};
    ASSERT_EQ(effect.getNoteExpressionInfo(3, 9, 0, info), kResultOk); // bus and channel ignored
    EXPECT_EQ(info.typeId, 7u);
    EXPECT_EQ(std::u16string(info.title), u"Brightness");
    EXPECT_EQ(std::u16string(info.shortTitle), u"Bri");
    EXPECT_EQ(std::u16string(info.units), u"%");
    EXPECT_EQ(info.unitId, -1);
    EXPECT_DOUBLE_EQ(info.valueDesc.defaultValue, 0.25);
    EXPECT_EQ(info.valueDesc.maximum, 1.0);
    EXPECT_EQ(info.flags, 3);
    EXPECT_EQ(effect.getNoteExpressionInfo(0, 0, 1, info), kResultFalse);

    EXPECT_EQ(effect.getKeyswitchCount(0, 0), 1);
    KeyswitchInfo keyswitch{};
    ASSERT_EQ(effect.getKeyswitchInfo(0, 0, 0, keyswitch), kResultOk);
    EXPECT_EQ(keyswitch.typeId, 2u);
    EXPECT_EQ(std::u16string(keyswitch.title), u"Legato");
    EXPECT_EQ(keyswitch.keyswitchMin, 0);
    EXPECT_EQ(keyswitch.keyRemapped, -1);
    EXPECT_EQ(keyswitch.unitId, -1);
    EXPECT_EQ(effect.getKeyswitchInfo(0, 0, 1, keyswitch), kResultFalse);

    EffectHarness plain;
    EXPECT_EQ(plain.effect->getNoteExpressionCount(0, 0), 0);
    EXPECT_EQ(plain.effect->getNoteExpressionInfo(0, 0, 0, info), kResultFalse);
}

TEST(VST3WrapperEffectExtensionTest, PrefetchAnswers) {
    struct Case {
        const char* name;
        std::map<std::string, Bytes> answers;
        PrefetchableSupport expected;
    };
    const Case cases[] = {
        {"none", {}, kIsYetPrefetchable},
        {"disabled", {{"disablePrefetch", {1}}}, kIsNeverPrefetchable},
        {"disable false", {{"disablePrefetch", {0}}}, kIsYetPrefetchable},
        {"not yet", {{"prefetch", {0}}}, kIsNotYetPrefetchable},
        {"prefetch wins", {{"disablePrefetch", {1}}, {"prefetch", {1}}}, kIsYetPrefetchable}};
    for (const auto& c : cases) {
        FakePluginConfig config;
        config.propertyAnswers = c.answers;
        EffectHarness harness(config);
        PrefetchableSupport support = 99;
        EXPECT_EQ(harness.effect->getPrefetchableSupport(support), kResultOk) << c.name;
        EXPECT_EQ(support, c.expected) << c.name;
    }
}

TEST(VST3WrapperEffectExtensionTest, ChannelContextAndFunctionNames) {
    EffectHarness harness;
    auto& effect = *harness.effect;
    EXPECT_EQ(effect.setChannelContextInfos(nullptr), kResultOk);
    AttributeList list;
    list.strings[ChannelContext::kChannelNameKey] = u"Vox \u00e9";
    list.ints[ChannelContext::kChannelColorKey] = 0x1234567800FF8040LL;
    EXPECT_EQ(effect.setChannelContextInfos(&list), kResultOk);
    EXPECT_EQ(harness.plugin().lastPropertyBytes("hostChannelName"), (Bytes{'V', 'o', 'x', ' ', 0xC3, 0xA9}));
    EXPECT_EQ(harness.plugin().lastPropertyBytes("hostChannelColor"), (Bytes{0x40, 0x80, 0xFF, 0x00}));

    ParamID id = 0;
    EXPECT_EQ(effect.getParameterIDFromFunctionName(0, "PanPosCenterX", id), kResultOk);
    EXPECT_EQ(id, kNoParamId);
    EXPECT_EQ(effect.getParameterIDFromFunctionName(1, "PanPosCenterX", id), kResultFalse);
    EXPECT_EQ(effect.getParameterIDFromFunctionName(5, "PanPosCenterY", id), kResultOk);
    EXPECT_EQ(effect.getParameterIDFromFunctionName(0, "Gain", id), kResultFalse);
    EXPECT_EQ(id, kNoParamId);
}

TEST(VST3WrapperEffectExtensionTest, PresonusForwarding) {
    EffectHarness silent;
    auto& quiet = *silent.effect;
    EXPECT_FALSE(quiet.isSoundVariationEventSupported());
    EXPECT_EQ(quiet.getSoundVariationInfo(), 0);
    EXPECT_EQ(quiet.disableKeySwitches(true), kNotImplemented);
    EXPECT_FALSE(quiet.queryInstrumentCapability(2));
    EXPECT_EQ(silent.plugin().countCalls("query can"), 1); // selector 2 asks only its own key
    EXPECT_EQ(silent.plugin().countCalls("query canReportDrumInstrument"), 1);
    EXPECT_FALSE(quiet.queryInstrumentCapability(5));
    int32 middleC = 7;
    EXPECT_EQ(quiet.getMiddleC(middleC), kNotImplemented);
    EXPECT_EQ(middleC, 7);
    EXPECT_EQ(quiet.setMiddleC(60), kNotImplemented);
    EXPECT_EQ(quiet.setInstrumentObserver(nullptr), kResultFalse);

    FakePluginConfig config;
    config.propertyAnswers = {{"isSoundVariationEventSupported", {1, 0, 0, 0}},
                              {"getSoundVariationInfo", {1, 2, 3, 4, 5, 6, 7, 8}},
                              {"isDisableKeySwitchesSupported", {1}},
                              {"disableKeySwitches", {}},
                              {"areKeySwitchesDisabled", {1}},
                              {"canReportMiddleC", {1}},
                              {"getMiddleC", {60, 0, 0, 0}},
                              {"setMiddleC", {}},
                              {"setInstrumentObserver", {}},
                              {"getKeyAssignment", {}},
                              {"isDrumInstrument", {1}}};
    EffectHarness answering(config);
    auto& effect = *answering.effect;
    EXPECT_TRUE(effect.isSoundVariationEventSupported());
    EXPECT_EQ(effect.getSoundVariationInfo(), 0x0807060504030201LL);
    EXPECT_TRUE(effect.isDisableKeySwitchesSupported());
    EXPECT_EQ(effect.disableKeySwitches(true), kResultOk);
    EXPECT_EQ(answering.plugin().lastPropertyBytes("disableKeySwitches"), Bytes{1});
    EXPECT_TRUE(effect.areKeySwitchesDisabled());
    EXPECT_TRUE(effect.queryInstrumentCapability(3));
    EXPECT_EQ(effect.getMiddleC(middleC), kResultOk);
    EXPECT_EQ(middleC, 60);
    EXPECT_EQ(effect.setMiddleC(62), kResultOk);
    EXPECT_EQ(answering.plugin().lastPropertyBytes("setMiddleC"), (Bytes{62, 0, 0, 0}));
    int marker = 0;
    EXPECT_EQ(effect.getKeyAssignment(&marker, 0x01020304, -2), kResultOk);
    const Bytes request = answering.plugin().lastPropertyBytes("getKeyAssignment");
    ASSERT_EQ(request.size(), 16u);
    void* out = nullptr;
    std::memcpy(&out, request.data(), 8);
    EXPECT_EQ(out, &marker);
    EXPECT_EQ(request[8], 0x04);
    EXPECT_EQ(request[12], 0xFE);
    EXPECT_TRUE(effect.isDrumInstrument(36, 9));
    EXPECT_EQ(answering.plugin().lastPropertyBytes("isDrumInstrument").size(), 12u);
    EXPECT_EQ(effect.setInstrumentObserver(&marker), kResultOk);
}

TEST(VST3WrapperEffectExtensionTest, NksInfoAndMessages) {
    NksHost nks;
    HostApplication host(u"Maschine", &nks);
    FakePluginConfig config;
    config.propertyAnswers = {{"supportsNKS", {1}}};
    {
        EffectHarness harness(config, &host);
        auto& effect = *harness.effect;
        std::uint8_t out[9] = {};
        EXPECT_EQ(effect.queryNksInfo(0x4E690020, 0, out), 1);
        std::int64_t first = 0;
        std::memcpy(&first, out, 8);
        EXPECT_EQ(first, 8);
        EXPECT_EQ(out[8], 1);
        EXPECT_EQ(effect.queryNksInfo(0x4E490020, 0, out), 1);
        std::memcpy(&first, out, 8);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(effect.queryNksInfo(0x4E690021, 0, out), 0);
        EXPECT_EQ(effect.queryNksInfo(0x4E690020, 0, nullptr), 0);

        struct {
            std::uint8_t value;
            std::uint8_t padding[3];
            std::uint32_t colour;
        } record{3, {}, 0x00FF00};
        EXPECT_TRUE(effect.notify(8, &record));
        std::uint8_t pair[2] = {5, 6};
        EXPECT_TRUE(effect.notify(9, pair));
        EXPECT_TRUE(effect.notify(10, pair));
        EXPECT_TRUE(effect.notify(11, nullptr));
        ASSERT_EQ(nks.messages.size(), 4u);
        EXPECT_EQ(nks.messages[0].code, 0x4B490014);
        EXPECT_EQ(nks.messages[0].bytes, (Bytes{3, 5}));
        EXPECT_EQ(nks.messages[1].code, 0x4B49001B);
        EXPECT_EQ(nks.messages[1].bytes, (Bytes{5, 0}));
        EXPECT_EQ(nks.messages[2].bytes, (Bytes{5, 6}));
        EXPECT_EQ(nks.messages[3].bytes, Bytes{0});
        std::uint8_t supported = 0;
        EXPECT_TRUE(effect.notify(12, &supported));
        EXPECT_EQ(supported, 1);

        // Null records answer false and send nothing.
        for (int code : {8, 9, 10, 12})
            EXPECT_FALSE(effect.notify(code, nullptr)) << code;
        EXPECT_EQ(nks.messages.size(), 4u);
        nks.answer = 0;
        EXPECT_FALSE(effect.notify(11, &supported));
    }
    EXPECT_EQ(nks.references.load(), 1);
    EXPECT_EQ(host.references.load(), 1);

    EffectHarness withoutHost(config);
    std::uint8_t pair[2] = {1, 2};
    EXPECT_FALSE(withoutHost.effect->notify(10, pair));
    EffectHarness withoutSupport({}, &host);
    EXPECT_FALSE(withoutSupport.effect->notify(10, pair));
    std::uint8_t supported = 7;
    EXPECT_FALSE(withoutSupport.effect->notify(12, &supported));
    EXPECT_EQ(supported, 0);
}

} // namespace
} // namespace halvo::test::vst3
