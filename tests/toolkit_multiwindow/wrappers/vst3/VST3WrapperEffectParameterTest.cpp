// Parameter ids, infos, units, program lists, MIDI controller mapping and the echo rules.

#include "EffectHarness.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3Text.h"

#include <gtest/gtest.h>

#include <string>

namespace halvo::test::vst3 {
namespace {

std::u16string text16(const TChar* text) {
    return std::u16string(text);
}

std::string stringOf(halvo::vst3::VST3WrapperEffect& effect, ParamID id, double value) {
    String128 text = {};
    if (effect.getParamStringByValue(id, value, text) != kResultOk)
        return "<refused>";
    return halvo::vst3::Vst3Text::toUtf8(text, 128, 512);
}

TEST(VST3WrapperEffectParameterTest, PluginParameterInfos) {
    FakePluginConfig config;
    config.parameters = {{"gain", "Gain \xC3\xA9tage", " dB", true, 0.5f},
                         {"mix", "Mix", "  %", false, 0.25f}};
    EffectHarness harness(config);
    auto& effect = *harness.effect;
    ASSERT_EQ(effect.getParameterCount(), 3);
    ParameterInfo info{};
    ASSERT_EQ(effect.getParameterInfo(0, info), kResultOk);
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(text16(info.title), u"Gain \u00e9tage"); // UTF-8 converted, not widened byte by byte
    EXPECT_EQ(text16(info.shortTitle), u"");
    EXPECT_EQ(text16(info.units), u"dB");
    EXPECT_EQ(info.stepCount, 0);
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.5);
    EXPECT_EQ(info.unitId, 0);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
    ASSERT_EQ(effect.getParameterInfo(1, info), kResultOk);
    EXPECT_EQ(text16(info.units), u"%");
    EXPECT_EQ(info.flags, 0);
    ASSERT_EQ(effect.getParameterInfo(2, info), kResultOk); // "bypass"
    EXPECT_EQ(info.stepCount, 1);
    EXPECT_EQ(info.flags, 0x10001);
    EXPECT_EQ(effect.getParameterInfo(3, info), kResultFalse);
    EXPECT_EQ(effect.getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(effect.getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(text16(unit.name), u"Root");
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(unit.programListId, -1);
    EXPECT_EQ(effect.getProgramListCount(), 0);
}

TEST(VST3WrapperEffectParameterTest, ValuesStringsAndEchoRules) {
    EffectHarness harness;
    auto& effect = *harness.effect;
    ComponentHandler handler;
    effect.setComponentHandler(&handler);
    auto& plugin = harness.plugin();

    // A host change reaches the plug-in and is not sent back.
    EXPECT_EQ(effect.setParamNormalized(0, 0.75), kResultOk);
    EXPECT_FLOAT_EQ(plugin.getParameterValue(0), 0.75f);
    EXPECT_DOUBLE_EQ(effect.getParamNormalized(0), 0.75);
    EXPECT_EQ(handler.count("perform"), 0);
    EXPECT_EQ(effect.setParamNormalized(3, 0.5), kResultFalse);
    EXPECT_EQ(effect.getParamNormalized(3), 0.0);
    EXPECT_EQ(effect.getParamNormalized(0xFFFFFFFF), 0.0);

    // An editor change is sent once, inside its gesture.
    plugin.setParameterEditing(0, true);
    plugin.setParameterValue(0, 0.25f);
    plugin.setParameterEditing(0, false);
    const auto calls = handler.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].what, "begin");
    EXPECT_EQ(calls[1].what, "perform");
    EXPECT_DOUBLE_EQ(calls[1].value, 0.25);
    EXPECT_EQ(calls[2].what, "end");

    EXPECT_EQ(stringOf(effect, 0, 0.5), "0.50");      // the display text; the suffix travels as units
    EXPECT_EQ(stringOf(effect, 3, 0.5), "<refused>"); // no controller parameters without MIDI
    EXPECT_EQ(stringOf(effect, 130, 0.5), "<refused>");
    double value = -1.0;
    std::u16string entry = u"0.4";
    EXPECT_EQ(effect.getParamValueByString(0, entry.data(), value), kResultOk);
    EXPECT_NEAR(value, 0.4, 1e-6);
    EXPECT_EQ(effect.getParamValueByString(3, entry.data(), value), kResultFalse);
    effect.setComponentHandler(nullptr);
}

TEST(VST3WrapperEffectParameterTest, OneMidiInputBus) {
    FakePluginConfig config;
    config.midiInputs = 1;
    EffectHarness harness(config);
    auto& effect = *harness.effect;
    const int32 p = 3;
    const int32 base = p + 2080;
    EXPECT_EQ(effect.getProgramChangeParameterBase(), base);
    ASSERT_EQ(effect.getParameterCount(), p + 2080 + 16);

    ParameterInfo info{};
    ASSERT_EQ(effect.getParameterInfo(p, info), kResultOk);
    EXPECT_EQ(text16(info.title), u"Ctrl 1-0");
    EXPECT_EQ(info.stepCount, 128);
    EXPECT_EQ(info.flags, 0x12);
    ASSERT_EQ(effect.getParameterInfo(p + 2079, info), kResultOk);
    EXPECT_EQ(text16(info.title), u"Ctrl 16-129");
    ASSERT_EQ(effect.getParameterInfo(base + 3, info), kResultOk);
    EXPECT_EQ(info.id, static_cast<ParamID>(base + 3));
    EXPECT_EQ(text16(info.title), u"PrgCh 04");
    EXPECT_EQ(info.flags, 0x8010);
    EXPECT_EQ(info.stepCount, 127);
    EXPECT_EQ(info.unitId, base + 3);

    ASSERT_EQ(effect.getUnitCount(), 17);
    UnitInfo unit{};
    ASSERT_EQ(effect.getUnitInfo(16, unit), kResultOk);
    EXPECT_EQ(text16(unit.name), u"PrgCh 16");
    EXPECT_EQ(unit.id, base + 15);
    EXPECT_EQ(unit.parentUnitId, 0);
    EXPECT_EQ(unit.programListId, base + 15);
    ASSERT_EQ(effect.getProgramListCount(), 16);
    ProgramListInfo list{};
    ASSERT_EQ(effect.getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.programCount, 128);
    String128 name = {};
    ASSERT_EQ(effect.getProgramName(base, 127, name), kResultOk);
    EXPECT_EQ(text16(name), u"Program 128");
    EXPECT_EQ(effect.getProgramName(base, 128, name), kResultFalse);

    UnitID unitId = -1;
    EXPECT_EQ(effect.getUnitByBus(kEvent, kInput, 0, 3, unitId), kResultOk);
    EXPECT_EQ(unitId, base + 3);
    EXPECT_EQ(effect.getUnitByBus(kEvent, kInput, 1, 3, unitId), kResultFalse);
    EXPECT_EQ(effect.getUnitByBus(kAudio, kInput, 0, 3, unitId), kResultFalse);

    ParamID id = 0;
    EXPECT_EQ(effect.getMidiControllerAssignment(0, 0, 129, id), kResultOk);
    EXPECT_EQ(id, static_cast<ParamID>(p + 129));
    EXPECT_EQ(effect.getMidiControllerAssignment(0, 2, 7, id), kResultOk);
    EXPECT_EQ(id, static_cast<ParamID>(p + 2 * 130 + 7));
    EXPECT_EQ(effect.getMidiControllerAssignment(0, 0, 130, id), kResultFalse);
    EXPECT_EQ(effect.getMidiControllerAssignment(1, 0, 7, id), kResultFalse);

    EXPECT_EQ(stringOf(effect, p, 0.5), "64");
    EXPECT_EQ(stringOf(effect, p + 10, 1.0), "127");
    EXPECT_EQ(stringOf(effect, base + 2, 1.0), "Program 128");
    EXPECT_EQ(stringOf(effect, base + 16, 0.5), "<refused>");
    EXPECT_EQ(effect.setParamNormalized(p, 0.5), kResultFalse);
}

TEST(VST3WrapperEffectParameterTest, TwoMidiInputBusesNameBusAndChannel) {
    FakePluginConfig config;
    config.midiInputs = 2;
    EffectHarness harness(config);
    auto& effect = *harness.effect;
    ParameterInfo info{};
    ASSERT_EQ(effect.getParameterInfo(3 + 2080 + 1, info), kResultOk);
    EXPECT_EQ(text16(info.title), u"Ctrl 2-1-1");
    ASSERT_EQ(effect.getParameterInfo(3 + 4160 + 17, info), kResultOk);
    EXPECT_EQ(text16(info.title), u"PrgCh 02-02");
    ParamID id = 0;
    EXPECT_EQ(effect.getMidiControllerAssignment(1, 15, 128, id), kResultOk);
    EXPECT_EQ(id, static_cast<ParamID>((15 + 16) * 130 + 128 + 3));
}

TEST(VST3WrapperEffectParameterTest, RenamedParameterRestartsOnMainThread) {
    EffectHarness harness;
    ComponentHandler handler;
    harness.effect->setComponentHandler(&handler);
    harness.plugin().setParameterName(1, "Blend");
    std::int32_t index = 1;
    struct {
        std::uint32_t count;
        const std::int32_t* indices;
    } titles{1, &index};
    EXPECT_TRUE(harness.effect->notify(Toolkit::ParameterTitlesChanged, &titles));
    ParameterInfo info{};
    ASSERT_EQ(harness.effect->getParameterInfo(1, info), kResultOk);
    EXPECT_EQ(text16(info.title), u"Blend");
    EXPECT_EQ(handler.count("restart"), 1);
    harness.effect->setComponentHandler(nullptr);
}

} // namespace
} // namespace halvo::test::vst3
