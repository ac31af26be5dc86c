#include "AaxTestHost.h"

#include "platform/aax/AAX_CEffectGUI.h"
#include "toolkit_multiwindow/wrappers/aax/AaxEffectDescription.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace aax_effect_description_test {

using namespace halvo::test;
using namespace halvo::test::aax;
using halvo::aax::AaxWrapperParameters;
using Kind = AAX_VComponentDescriptor::FieldKind;

constexpr AAX_CTypeID kTlkt = 0x746C6B74;

std::vector<std::uint8_t> text(const std::string& value) {
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    bytes.push_back(0);
    return bytes;
}

AAX_CPropertyValue property(const AAX_VComponentDescriptor& component, AAX_EProperty id) {
    AAX_CPropertyValue value = -1;
    EXPECT_TRUE(component.ProcessProperties()->GetProperty(id, &value)) << "property " << id;
    return value;
}

TEST(AaxEffectDescription, MonoOrStereoInStereoOutGivesThreeComponents) {
    const int destroyedBefore = FakePluginKit::destroyed();
    const int createdBefore = FakePluginKit::created();
    Scan scan;
    ASSERT_EQ(scan.result, AAX_SUCCESS);
    EXPECT_EQ(FakePluginKit::created() - createdBefore, 1);
    EXPECT_EQ(FakePluginKit::destroyed() - destroyedBefore, 1); // the temporary plug-in is gone

    EXPECT_EQ(scan.collection.ManufacturerName(), "HALVO");
    EXPECT_EQ(scan.collection.PackageNames(), std::vector<std::string>{"Fake Plugin"});
    EXPECT_EQ(scan.collection.PackageVersion(), 0x00010000u);
    ASSERT_EQ(scan.collection.Effects().size(), 1u);
    EXPECT_EQ(scan.collection.Effects()[0].first, "com.halvo.aax.fake");
    const AAX_VEffectDescriptor& effect = *scan.effect();
    EXPECT_EQ(effect.Names(), std::vector<std::string>{"Fake Plugin"});
    EXPECT_EQ(effect.Categories(), 8u);
    EXPECT_EQ(effect.ProcPtr(kAAX_ProcPtrID_Create_EffectParameters),
              reinterpret_cast<void*>(&AaxWrapperParameters::create));
    EXPECT_NE(effect.ProcPtr(kAAX_ProcPtrID_Create_EffectGUI), nullptr);

    struct Expected {
        std::uint32_t in, out;
        AAX_CTypeID nativeId;
    };
    // In registration order: mono/stereo from the mono row, then mono/mono ahead of stereo/stereo.
    const Expected expected[] = {
        {0x1, 0x10002, kTlkt - 0x1}, {0x1, 0x1, kTlkt}, {0x10002, 0x10002, kTlkt - 0x101}};
    ASSERT_EQ(effect.Components().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const AAX_VComponentDescriptor& component = *effect.Components()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<std::uint32_t>(property(component, AAX_eProperty_InputStemFormat)),
                  expected[i].in);
        EXPECT_EQ(static_cast<std::uint32_t>(property(component, AAX_eProperty_OutputStemFormat)),
                  expected[i].out);
        EXPECT_EQ(static_cast<AAX_CTypeID>(property(component, AAX_eProperty_PlugInID_Native)),
                  expected[i].nativeId);
        EXPECT_EQ(static_cast<std::uint32_t>(property(component, AAX_eProperty_ManufacturerID)), 0x484C564Fu);
        EXPECT_EQ(static_cast<std::uint32_t>(property(component, AAX_eProperty_ProductID)), 0x66616B65u);
        EXPECT_EQ(property(component, AAX_eProperty_CanBypass), 1);
        EXPECT_EQ(property(component, AAX_eProperty_LatencyContribution), 0);
        EXPECT_EQ(property(component, AAX_eProperty_Constraint_AlwaysProcess), 1);
        EXPECT_FALSE(
            component.ProcessProperties()->GetProperty(AAX_eProperty_SupportsSideChainInput, nullptr));
        EXPECT_EQ(component.ProcessProc(), &halvo::aax::aaxRenderAudio);
        EXPECT_TRUE(component.AuxOutputStems().empty());
    }
}

TEST(AaxEffectDescription, FieldLayout) {
    Scan scan;
    ASSERT_EQ(scan.result, AAX_SUCCESS);
    const AAX_VComponentDescriptor& component = *scan.effect()->Components().front();
    const auto& fields = component.Fields();
    ASSERT_EQ(fields.size(), 8328u);
    // Parameters: gain, mix and bypass, so ports 5 to 7, then the reserve.
    const int parameterCount = 3;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        ASSERT_EQ(f.index, static_cast<AAX_CFieldIndex>(i)) << "declared in order";
        SCOPED_TRACE(f.index);
        if (f.index == 0)
            EXPECT_EQ(f.kind, Kind::AudioIn);
        else if (f.index == 1)
            EXPECT_TRUE(f.kind == Kind::PrivateData && f.size == 4);
        else if (f.index == 2)
            EXPECT_EQ(f.kind, Kind::AudioOut);
        else if (f.index == 3)
            EXPECT_EQ(f.kind, Kind::AudioBufferLength);
        else if (f.index < 5 + parameterCount)
            EXPECT_TRUE(f.kind == Kind::DataInPort && f.size == 4 && f.type == AAX_eDataInPortType_Buffered);
        else if (f.index <= 8196)
            EXPECT_TRUE(f.kind == Kind::PrivateData && f.size == 4);
        else if (f.index == 8197)
            EXPECT_EQ(f.kind, Kind::Clock);
        else if (f.index <= 8325)
            EXPECT_TRUE(f.kind == Kind::PrivateData && f.size == 4); // no MIDI nodes
        else if (f.index == 8326)
            EXPECT_TRUE(f.kind == Kind::MIDINode && f.type == AAX_eMIDINodeType_Transport &&
                        f.name == "Transport" && f.channelMask == 0xFFFF);
        else
            EXPECT_TRUE(f.kind == Kind::PrivateData && f.size == 8);
    }
}

TEST(AaxEffectDescription, TwoStereoBusesGiveOneAuxiliaryStem) {
    FakePluginConfig config;
    config.maxOutputBuses = 2;
    Scan scan(config);
    ASSERT_EQ(scan.result, AAX_SUCCESS);
    const AAX_VComponentDescriptor* stereo = scan.component(0x10002, 0x10002);
    ASSERT_NE(stereo, nullptr);
    ASSERT_EQ(stereo->AuxOutputStems().size(), 1u);
    EXPECT_EQ(stereo->AuxOutputStems()[0].name, "Out 3/4");
    EXPECT_EQ(stereo->AuxOutputStems()[0].stemFormat, 0x10002);
    EXPECT_EQ(stereo->AuxOutputStems()[0].index, 0);
    // Bus count 2 is not the special single-bus pair, so mono/mono is not forced in.
    EXPECT_EQ(scan.component(0x1, 0x1), nullptr);
}

TEST(AaxEffectDescription, AuxiliaryOutputNames) {
    struct Case {
        int bus, channels;
        const char* name;
    };
    const Case cases[] = {{1, 1, "Out 2"},      {1, 2, "Out 3/4"},    {48, 2, "Out 97/98"},
                          {49, 2, "Out99/100"}, {1, 6, "Out 7-12"},   {15, 6, "Out 91-96"},
                          {16, 6, "Out97-102"}, {3, 16, "Out 49-64"}, {5, 16, "Out 81-96"},
                          {6, 16, "Out97-112"}, {1, 3, "Out 4-6"},    {32, 3, "Out 97-99"},
                          {33, 3, "Out100-102"}};
    // No blank from bus 49 of a stereo stem on, or once a wider stem's last channel reaches 100.
    for (const Case& c : cases)
        EXPECT_EQ(halvo::aax::aaxAuxOutputName(c.bus, c.channels), c.name) << c.bus << " " << c.channels;
}

TEST(AaxEffectDescription, NamesLongestFirstAndNoneLongerThan31) {
    FakePluginConfig config;
    config.propertyAnswers["shorterProductText"] = text("Fake");
    config.propertyAnswers["shortestProductText"] = text("Fake Plug");
    Scan scan(config);
    ASSERT_EQ(scan.result, AAX_SUCCESS);
    EXPECT_EQ(scan.effect()->Names(), (std::vector<std::string>{"Fake Plugin", "Fake Plug", "Fake"}));
    EXPECT_EQ(scan.collection.PackageNames(), scan.effect()->Names());

    config.propertyAnswers["shorterProductText"] = text(std::string(32, 'x'));
    config.propertyAnswers["shortestProductText"] = text(std::string(31, 'y'));
    Scan longNames(config);
    EXPECT_EQ(longNames.effect()->Names(), (std::vector<std::string>{std::string(31, 'y'), "Fake Plugin"}));
}

TEST(AaxEffectDescription, SideChainAndMidiNodes) {
    FakePluginConfig config;
    config.sideChains = 1;
    config.midiInputs = 2;
    config.midiOutputs = 1;
    Scan scan(config);
    ASSERT_EQ(scan.result, AAX_SUCCESS);
    const AAX_VComponentDescriptor& component = *scan.effect()->Components().front();
    EXPECT_EQ(property(component, AAX_eProperty_SupportsSideChainInput), 1);
    const auto& fields = component.Fields();
    EXPECT_EQ(fields[1].kind, Kind::SideChainIn);
    EXPECT_TRUE(fields[8198].kind == Kind::MIDINode && fields[8198].type == AAX_eMIDINodeType_LocalInput);
    EXPECT_EQ(fields[8198].name, "Fake Plugin 1");
    EXPECT_EQ(fields[8199].name, "Fake Plugin 2");
    EXPECT_EQ(fields[8198].channelMask, 0xFFFFu);
    EXPECT_EQ(fields[8200].kind, Kind::PrivateData);
    EXPECT_TRUE(fields[8262].kind == Kind::MIDINode && fields[8262].type == AAX_eMIDINodeType_LocalOutput);
    EXPECT_EQ(fields[8262].name, "Fake Plugin");
    EXPECT_EQ(fields[8263].kind, Kind::PrivateData);
}

// A host whose objects run out at a chosen point.
class StingyCollection : public AAX_VCollection {
  public:
    enum Missing { kDescriptor, kComponent, kPropertyMap };
    explicit StingyCollection(Missing missing) : missing(missing) {}

    AAX_IEffectDescriptor* NewDescriptor() override {
        if (missing == kDescriptor)
            return nullptr;
        return &effect;
    }

    class Effect : public AAX_VEffectDescriptor {
      public:
        AAX_IComponentDescriptor* NewComponentDescriptor() override {
            if (missing == kComponent)
                return nullptr;
            return &component;
        }
        Missing missing = kDescriptor;
        class Component : public AAX_VComponentDescriptor {
          public:
            AAX_IPropertyMap* NewPropertyMap() override { return nullptr; }
        } component;
    } effect;

    Missing missing;
};

TEST(AaxEffectDescription, MissingObjectsAnswerNullObjectAndEndTheTemporaryPlugin) {
    for (const auto missing :
         {StingyCollection::kDescriptor, StingyCollection::kComponent, StingyCollection::kPropertyMap}) {
        SCOPED_TRACE(missing);
        FakePluginKit::configure({});
        StingyCollection collection(missing);
        collection.effect.missing = missing;
        const int created = FakePluginKit::created();
        const int destroyed = FakePluginKit::destroyed();
        EXPECT_EQ(GetEffectDescriptions(&collection), -20004);
        EXPECT_EQ(FakePluginKit::created() - created, 1);
        EXPECT_EQ(FakePluginKit::destroyed() - destroyed, 1);
        EXPECT_TRUE(collection.Effects().empty());
    }
    EXPECT_EQ(GetEffectDescriptions(nullptr), -20004);
}

TEST(AaxEffectDescription, ThrowingPluginCreationCrossesNoBoundary) {
    FakePluginConfig config;
    config.throwOnCreate = true;
    Scan scan(config);
    EXPECT_NE(scan.result, AAX_SUCCESS);
    EXPECT_TRUE(scan.collection.Effects().empty());
    EXPECT_EQ(AaxWrapperParameters::create(), nullptr);
    FakePluginKit::configure({});
}

TEST(AaxEffectDescription, ModuleEntries) {
    FakePluginKit::configure({});
    EXPECT_EQ(ACFStartup(nullptr), ACF_OK);
    IACFPluginDefinition* definition = nullptr;
    ASSERT_EQ(ACFRegisterPlugin(nullptr, &definition), ACF_OK);
    auto* collection = dynamic_cast<AAX_VCollection*>(definition);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(collection->Effects().size(), 1u);
    delete definition;

    acfUInt64 version = 0;
    EXPECT_EQ(ACFGetSDKVersion(&version), ACF_OK);
    EXPECT_NE(version, 0u);
    EXPECT_EQ(ACFCanUnloadNow(nullptr), ACF_OK);
    {
        Scan scan;
        HostInstance instance(*scan.effect(), *scan.effect()->Components().back(), AAX_eStemFormat_Stereo,
                              AAX_eStemFormat_Stereo);
        EXPECT_EQ(ACFCanUnloadNow(nullptr), ACF_FALSE);
    }
    EXPECT_EQ(ACFCanUnloadNow(nullptr), ACF_OK);

    FakePluginConfig throwing;
    throwing.throwOnCreate = true;
    FakePluginKit::configure(throwing);
    definition = reinterpret_cast<IACFPluginDefinition*>(0x1);
    EXPECT_NE(ACFRegisterPlugin(nullptr, &definition), ACF_OK);
    EXPECT_EQ(definition, nullptr);
    FakePluginKit::configure({});
    EXPECT_EQ(ACFShutdown(nullptr), ACF_OK);
}

} // namespace aax_effect_description_test
