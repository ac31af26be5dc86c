#include "reverb/PositionBuilder.h"

#include "reverb/StateSchema.h"
#include "value/ValueTree.h"
#include "value/ValueTreeAccess.h"
#include "value/ValueVariant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace position_builder_test {

namespace {

using halvo::ValueTree;
using halvo::ValueVariant;
using namespace halvo::tarrow::model;

// What a property must hold on a freshly built node; "absent" properties must not be set.
struct PropertyCase {
    std::string name;
    ValueVariant expected; // the empty value: not set
};

ValueVariant filled(std::size_t count, const ValueVariant& value) {
    return ValueVariant::Array(count, value);
}

std::vector<PropertyCase> variantProperties() {
    std::vector<PropertyCase> cases = {
        {ids::kIdGain, 1.0},    {ids::kEqEnabled, false},
        {ids::kDrySolo, false}, {ids::kInputGainVector, filled(51, 0.0)},
        {ids::kIdTitle, {}},    {ids::kDryMute, {}},
        {ids::kDryDelay, {}},
    };
    // The stored defaults are the single-precision values, widened.
    const double frequencies[] = {40.0, 440.0, 840.0, 1240.0, 1640.0};
    for (std::uint32_t band = 0; band < 5; ++band) {
        const std::string prefix = "idEq" + std::to_string(band);
        cases.push_back({prefix + "enabled", false});
        cases.push_back({prefix + "type", std::int32_t{0}});
        cases.push_back({prefix + "frequency", frequencies[band]});
        cases.push_back({prefix + "gain", 1.0});
        cases.push_back({prefix + "q", 0.63999998569488525});
    }
    return cases;
}

std::vector<PropertyCase> stripProperties() {
    std::vector<PropertyCase> cases = {
        {ids::kWetGainMatrix, filled(9, filled(51, 0.0))},
        {ids::kDelayMatrix, filled(9, filled(51, 0.0))},
        {ids::kAngle, std::int32_t{0}},
        {ids::kWetSolo, filled(51, false)},
        {ids::kPositionIndex, {}},
    };
    for (int m = 0; m < 9; ++m)
        cases.push_back({"cutOffOverride" + std::to_string(m), {}});
    return cases;
}

void expectProperties(const ValueTree& node, const std::vector<PropertyCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(node.getType() + "." + c.name);
        const ValueVariant actual = node.getProperty(c.name);
        EXPECT_EQ(actual.index(), c.expected.index());
        EXPECT_TRUE(actual == c.expected);
    }
}

TEST(PositionBuilder, EntryHasStereoThenMonoVariant) {
    const ValueTree entry = buildPositionEntry();
    EXPECT_EQ(entry.getType(), "inputConfigImpulse");
    ASSERT_EQ(entry.getNumChildren(), 2);

    struct Layout {
        std::int32_t child;
        std::vector<std::string> strips;
    };
    const Layout layouts[] = {{0, {"Left", "Right"}}, {1, {"Mono"}}};
    for (const auto& layout : layouts) {
        const ValueTree variant = entry.getChild(layout.child);
        EXPECT_EQ(variant.getType(), "position");
        ASSERT_EQ(variant.getNumChildren(), static_cast<std::int32_t>(layout.strips.size()));
        for (std::size_t i = 0; i < layout.strips.size(); ++i) {
            const ValueTree strip = variant.getChild(static_cast<std::int32_t>(i));
            EXPECT_EQ(strip.getType(), layout.strips[i]);
            EXPECT_EQ(strip.getNumChildren(), 0);
        }
    }
}

TEST(PositionBuilder, EveryVariantPropertyHasItsKindAndDefault) {
    const ValueTree entry = buildPositionEntry();
    for (std::int32_t child = 0; child < 2; ++child)
        expectProperties(entry.getChild(child), variantProperties());
}

TEST(PositionBuilder, EveryStripPropertyHasItsKindAndDefault) {
    const ValueTree entry = buildPositionEntry();
    for (std::int32_t child = 0; child < 2; ++child)
        for (std::int32_t strip = 0; strip < entry.getChild(child).getNumChildren(); ++strip)
            expectProperties(entry.getChild(child).getChild(strip), stripProperties());
}

std::set<std::string> setNames(const std::vector<PropertyCase>& cases) {
    std::set<std::string> names;
    for (const auto& c : cases)
        if (c.expected.index() != ValueVariant::kEmpty)
            names.insert(c.name);
    return names;
}

std::set<std::string> storedNames(const ValueTree& node) {
    std::set<std::string> names;
    for (const auto& [name, value] : halvo::ValueTreeAccess::readProperties(node))
        names.insert(name);
    return names;
}

TEST(PositionBuilder, NothingBeyondTheListedProperties) {
    const ValueTree entry = buildPositionEntry();
    EXPECT_TRUE(storedNames(entry).empty());
    for (std::int32_t child = 0; child < 2; ++child) {
        const ValueTree variant = entry.getChild(child);
        EXPECT_EQ(storedNames(variant), setNames(variantProperties()));
        for (std::int32_t strip = 0; strip < variant.getNumChildren(); ++strip)
            EXPECT_EQ(storedNames(variant.getChild(strip)), setNames(stripProperties()));
    }
}

TEST(PositionBuilder, InputConfigurationPicksStrips) {
    struct Case {
        std::uint64_t configuration;
        std::vector<std::string> strips;
    };
    const Case cases[] = {{3, {"Left", "Right"}}, {4, {"Mono"}}, {1, {"Mono"}}, {0, {"Mono"}}, {7, {"Mono"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configuration);
        ValueTree position("position");
        buildChannelStrips(position, c.configuration);
        ASSERT_EQ(position.getNumChildren(), static_cast<std::int32_t>(c.strips.size()));
        for (std::size_t i = 0; i < c.strips.size(); ++i)
            EXPECT_EQ(position.getChild(static_cast<std::int32_t>(i)).getType(), c.strips[i]);
        expectProperties(position, variantProperties());
    }
}

TEST(PositionBuilder, DefaultBandValuesAreSinglePrecision) {
    const double expected[] = {40.0, 440.0, 840.0, 1240.0, 1640.0};
    for (std::uint32_t band = 0; band < 5; ++band)
        EXPECT_EQ(defaultEqBandFrequency(band), expected[band]) << band;
    EXPECT_EQ(kDefaultEqBandQ, 0.63999998569488525);
    EXPECT_NE(kDefaultEqBandQ, 0.64);
}

} // namespace

} // namespace position_builder_test
