/*
 * Tests the equaliser parameter wrapper of an EqTestPlugin: where its band parameters sit and how
 * they are named, and how binding a position tree links the parameters to that tree's band
 * properties. Binding copies every band field from the tree into its parameter, and a later tree
 * change is pushed at once; a parameter writes back into the bound tree only when an edit gesture
 * ends. Invalid or malformed positions leave the existing binding in place, and unbinding cuts
 * both directions. The static band helpers (sameBands, copyBands, bandsToJson and bandsFromJson)
 * are checked on their own, outside any binding.
 */
#include "reverb/EQParameterWrapper.h"

#include "EqTestPlugin.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionBuilder.h"
#include "reverb/StateSchema.h"
#include "value/ValueTree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>
#include <variant>

namespace eq_parameter_wrapper_test {

namespace {

using halvo::ValueTree;
using halvo::tarrow::EQParameterWrapper;
using Field = EQParameterWrapper::Field;
using halvo::test::EqTestPlugin;
namespace model = halvo::tarrow::model;

// Builds a stereo-input position whose EQ bands are written from the seed; seeds 0 and 1 give
// bands that sameBands tells apart, as the end of the comparison test checks.
ValueTree makePosition(int seed) {
    ValueTree position(model::ids::kPosition);
    model::buildChannelStrips(position, model::kStereoInput);
    halvo::test::writeEqBands(position, seed);
    return position;
}

class EQParameterWrapperTest : public ::testing::Test {
  protected:
    // The band field's value on the parameter's own scale, found through the wrapper's index for
    // that band and field.
    float plain(std::uint32_t band, Field field) {
        return plugin->getParameterMappedValue(static_cast<int>(wrapper().parameterIndex(band, field)));
    }
    EQParameterWrapper& wrapper() { return plugin->eqWrapper; }

    // Passes when every band parameter matches the bands that writeEqBands produced for this seed.
    void expectParametersHold(int seed) {
        EXPECT_TRUE(halvo::test::eqParametersHold(*plugin, wrapper(), seed));
    }

    // Each test gets a fresh plugin and two positions: first from seed 0, second from seed 1.
    halvo::test::EqPluginPtr plugin = halvo::test::makeEqTestPlugin();
    ValueTree first = makePosition(0);
    ValueTree second = makePosition(1);
};

TEST_F(EQParameterWrapperTest, RegistersTheEqualiserParametersFrom110InBandOrder) {
    EXPECT_EQ(wrapper().getFirstParameterIndex(), 110u);
    EXPECT_EQ(plugin->getParameterCount(), 137);
    EXPECT_STREQ(plugin->getParameterId(110), "eqEnabled");
    EXPECT_STREQ(plugin->getParameterName(110), "EQ On");
    EXPECT_EQ(plugin->getParameterMappedValue(110), 1.0f);
    EXPECT_STREQ(plugin->getParameterId(EqTestPlugin::kBypass), "bypass");

    const struct {
        Field field;
        const char* id;
        const char* name;
    } fields[] = {{Field::Enabled, "enabled", "On"},
                  {Field::Type, "type", "Type"},
                  {Field::Frequency, "frequency", "Frequency"},
                  {Field::Gain, "gain", "Gain"},
                  {Field::Q, "q", "Q"}};
    // Default frequency of each band, in band order.
    const float frequencies[] = {31.0f, 125.0f, 500.0f, 2000.0f, 8000.0f};
    for (std::uint32_t band = 0; band < EQParameterWrapper::kNumBands; ++band) {
        for (const auto& f : fields) {
            const int index = static_cast<int>(wrapper().parameterIndex(band, f.field));
            // Five parameters per band after the global eqEnabled at 110; band 1 frequency, for
            // example, is 110 + 5 + 3 = 118, which the gesture test also reaches as the first
            // index plus 8.
            EXPECT_EQ(index, 110 + 5 * static_cast<int>(band) + static_cast<int>(f.field));
            EXPECT_EQ(std::string(plugin->getParameterId(index)), "eq" + std::to_string(band) + f.id);
            EXPECT_EQ(std::string(plugin->getParameterName(index)),
                      "EQ/" + std::to_string(band + 1) + "/" + f.name);
            // Not one of the band parameters is offered to host automation.
            EXPECT_FALSE(plugin->isParameterAutomatable(index)) << index;
        }
        EXPECT_EQ(plain(band, Field::Enabled), 0.0f);
        EXPECT_EQ(plain(band, Field::Type), 0.0f);
        // Defaults pass through the formats' normalised form: within a few float steps.
        EXPECT_NEAR(plain(band, Field::Frequency), frequencies[band], frequencies[band] * 1e-5f);
        EXPECT_NEAR(plain(band, Field::Gain), 1.0f, 1e-5f);
        EXPECT_NEAR(plain(band, Field::Q), 0.70710677f, 1e-5f);
    }
}

// Binding replaces any earlier binding: the parameters then follow the new position only.
TEST_F(EQParameterWrapperTest, BindingSetsEveryBandParameterFromThePosition) {
    EXPECT_FALSE(wrapper().isBound());
    wrapper().bindPosition(first);
    EXPECT_TRUE(wrapper().isBound());
    EXPECT_TRUE(wrapper().getPosition() == first);
    expectParametersHold(0);

    wrapper().bindPosition(second);
    EXPECT_TRUE(wrapper().getPosition() == second);
    expectParametersHold(1);
    // Changing the old position after a rebind must leave the parameters at seed 1.
    model::setEqBandQ(first, 2, 5.0); // the position left behind no longer drives the parameters
    expectParametersHold(1);
}

TEST_F(EQParameterWrapperTest, OnlyTheEndOfAGestureWritesTheBoundPosition) {
    wrapper().bindPosition(first);
    // Checks the offset arithmetic against parameterIndex so the test fails loudly if the layout
    // shifts.
    const int eq1frequency = static_cast<int>(wrapper().getFirstParameterIndex()) + 8;
    ASSERT_EQ(eq1frequency, static_cast<int>(wrapper().parameterIndex(1, Field::Frequency)));

    // Host automation without a gesture leaves the tree alone.
    plugin->setParameterMappedValue(eq1frequency, 777.0f);
    EXPECT_EQ(model::getEqBandFrequency(first, 1), halvo::test::eqBandSettings(0, 1).frequency);

    // Values set while a gesture is open stay on the parameter only; the tree is written when the
    // gesture ends, and then with the last value set.
    plugin->setParameterEditing(eq1frequency, true);
    plugin->setParameterMappedValue(eq1frequency, 1234.0f);
    EXPECT_EQ(model::getEqBandFrequency(first, 1),
              halvo::test::eqBandSettings(0, 1).frequency); // still editing
    plugin->setParameterEditing(eq1frequency, false);
    EXPECT_EQ(model::getEqBandFrequency(first, 1), 1234.0);
    // Only the bound position receives the write; the unbound one keeps its seed value.
    EXPECT_EQ(model::getEqBandFrequency(second, 1), halvo::test::eqBandSettings(1, 1).frequency);
}

// Each field lands in the tree in its own variant kind: Enabled as bool, Type as int32, and
// Frequency, Gain and Q as double.
TEST_F(EQParameterWrapperTest, EveryFieldFollowsAGestureInItsOwnKind) {
    wrapper().bindPosition(first);
    const std::uint32_t band = 3;
    const struct {
        Field field;
        float plain;
        halvo::ValueVariant stored;
    } cases[] = {{Field::Enabled, 1.0f, true},
                 {Field::Type, 5.0f, std::int32_t{5}},
                 {Field::Frequency, 4321.0f, 4321.0},
                 {Field::Gain, 2.5f, 2.5},
                 {Field::Q, 3.0f, 3.0}};
    const model::EqField names[] = {model::EqField::Enabled, model::EqField::Type, model::EqField::Frequency,
                                    model::EqField::Gain, model::EqField::Q};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Band 3 is edited through the fixture's gesture call, one field at a time.
        plugin->gesture(static_cast<int>(wrapper().parameterIndex(band, cases[i].field)), cases[i].plain);
        EXPECT_EQ(first.getProperty(model::eqBandPropertyName(band, names[i])), cases[i].stored) << i;
    }
}

// A default-constructed ValueTree is invalid, so binding it changes nothing: first stays bound and
// gestures still write into it.
TEST_F(EQParameterWrapperTest, AnInvalidPositionKeepsTheBindings) {
    wrapper().bindPosition(first);
    wrapper().bindPosition(ValueTree());
    EXPECT_TRUE(wrapper().getPosition() == first);
    expectParametersHold(0);
    plugin->gesture(static_cast<int>(wrapper().parameterIndex(0, Field::Gain)), 2.0f);
    EXPECT_EQ(model::getEqBandGain(first, 0), 2.0);
}

// One band property at a time is of the wrong kind or missing; binding throws bad_variant_access
// before any binding or parameter moves.
TEST_F(EQParameterWrapperTest, ABandOfTheWrongKindFailsBeforeAnythingChanges) {
    wrapper().bindPosition(first);
    const struct {
        const char* property;
        halvo::ValueVariant value; // empty = removed
    } cases[] = {{"idEq0enabled", std::int32_t{1}},
                 {"idEq2type", 2.0},
                 {"idEq4q", halvo::ValueVariant()},
                 {"idEq3gain", std::string("loud")}};
    for (const auto& c : cases) {
        ValueTree broken = makePosition(1);
        // An empty case value means the property is removed rather than set.
        if (c.value.index() == halvo::ValueVariant::kEmpty)
            broken.removeProperty(c.property);
        else
            broken.setProperty(c.property, c.value);
        EXPECT_THROW(wrapper().bindPosition(broken), std::bad_variant_access) << c.property;
        // Still bound to first after the throw, with its seed 0 values on every parameter.
        EXPECT_TRUE(wrapper().getPosition() == first) << c.property;
        expectParametersHold(0);
    }
    // The bindings to the first position still work in both directions.
    plugin->gesture(static_cast<int>(wrapper().parameterIndex(2, Field::Q)), 4.0f);
    EXPECT_EQ(model::getEqBandQ(first, 2), 4.0);
    // Tree to parameter still works after the failed binds.
    model::setEqBandQ(first, 2, 5.0);
    EXPECT_EQ(plain(2, Field::Q), 5.0f);
}

// After unbind the parameter takes the gesture's value, but neither the old tree nor tree edits
// reach the other side.
TEST_F(EQParameterWrapperTest, UnbindingLetsGesturesPassTheTree) {
    wrapper().bindPosition(first);
    wrapper().unbind();
    EXPECT_FALSE(wrapper().isBound());
    EXPECT_FALSE(wrapper().getPosition().isValid());
    plugin->gesture(static_cast<int>(wrapper().parameterIndex(1, Field::Gain)), 3.0f);
    EXPECT_EQ(model::getEqBandGain(first, 1), halvo::test::eqBandSettings(0, 1).gain);
    EXPECT_EQ(plain(1, Field::Gain), 3.0f); // the parameter itself keeps what it was given
    model::setEqBandGain(first, 1, 2.0);
    EXPECT_EQ(plain(1, Field::Gain), 3.0f);

    // Bound again, both directions work with the new position.
    wrapper().bindPosition(second);
    EXPECT_TRUE(wrapper().isBound());
    expectParametersHold(1);
    plugin->gesture(static_cast<int>(wrapper().parameterIndex(1, Field::Gain)), 4.0f);
    EXPECT_EQ(model::getEqBandGain(second, 1), 4.0);
    // The gain of 2.0 written to first while unbound survives the edit of second.
    EXPECT_EQ(model::getEqBandGain(first, 1), 2.0);
}

// No gesture is needed for this direction: a tree write to the bound position updates the
// parameter straight away.
TEST_F(EQParameterWrapperTest, ATreeChangeOfABoundBandSetsItsParameterAtOnce) {
    wrapper().bindPosition(first);
    model::setEqBandType(first, 4, 6);
    model::setEqBandEnabled(first, 4, true);
    EXPECT_EQ(plain(4, Field::Type), 6.0f);
    EXPECT_EQ(plain(4, Field::Enabled), 1.0f);
    // Band 4 of second is not bound, so the type parameter keeps 6.
    model::setEqBandType(second, 4, 2); // not bound
    EXPECT_EQ(plain(4, Field::Type), 6.0f);
}

// The curve starts empty, and the wrapper does not size it: whatever fills it decides its length.
TEST_F(EQParameterWrapperTest, TheCurveIsTheScriptsToFill) {
    EXPECT_TRUE(wrapper().getCurve().empty());
    wrapper().getCurve().assign(4, -3.0f);
    const EQParameterWrapper& constWrapper = wrapper();
    EXPECT_EQ(constWrapper.getCurve().size(), 4u);
}

// After a switch to another position, an edit of each of the five fields of every band lands in
// the new position alone: the position left behind keeps every band it had.
TEST_F(EQParameterWrapperTest, AfterASwitchEveryFieldEditLandsInTheNewPositionOnly) {
    wrapper().bindPosition(first);
    wrapper().bindPosition(second);
    // Snapshot of first's bands taken after the switch, compared after every single edit.
    const nlohmann::json firstBefore = EQParameterWrapper::bandsToJson(first);
    const struct {
        Field field;
        model::EqField name;
        float plain;
        halvo::ValueVariant stored;
    } cases[] = {{Field::Enabled, model::EqField::Enabled, 0.0f, halvo::ValueVariant()},
                 {Field::Type, model::EqField::Type, 6.0f, std::int32_t{6}},
                 {Field::Frequency, model::EqField::Frequency, 4321.0f, 4321.0},
                 {Field::Gain, model::EqField::Gain, 2.5f, 2.5},
                 {Field::Q, model::EqField::Q, 3.0f, 3.0}};
    for (std::uint32_t band = 0; band < EQParameterWrapper::kNumBands; ++band) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "band " << band << " field " << static_cast<int>(c.field));
            // A switch is turned over, so that every band's edit is a change.
            const bool toggle = c.field == Field::Enabled;
            // Read before the gesture, so the edit always inverts the band's current flag.
            const bool on = !model::getEqBandEnabled(second, band);
            plugin->gesture(static_cast<int>(wrapper().parameterIndex(band, c.field)),
                            toggle ? (on ? 1.0f : 0.0f) : c.plain);
            EXPECT_EQ(second.getProperty(model::eqBandPropertyName(band, c.name)),
                      toggle ? halvo::ValueVariant(on) : c.stored);
            // The position left behind must stay byte-for-byte the same in JSON after every edit.
            EXPECT_EQ(EQParameterWrapper::bandsToJson(first), firstBefore);
        }
    }
}

} // namespace

// The comparison a state load and save make for every position: any one band property changed
// beyond a parameter's float round trip, removed or of another kind tells two positions apart.
TEST(EQParameterWrapperBands, AnyOneChangedBandPropertyTellsPositionsApart) {
    using halvo::ValueVariant;
    // Seed 0 reference; each case changes one property of a fresh seed 0 copy.
    const ValueTree reference = makePosition(0);
    // Makes a change that scales double values only; any other kind gives nullopt, which the loop
    // below reads as not fitting.
    const auto nudged = [](double factor) {
        return [factor](const ValueVariant& value) -> std::optional<ValueVariant> {
            if (const auto* real = std::get_if<double>(&value))
                return ValueVariant(*real * factor);
            return std::nullopt;
        };
    };
    const struct {
        const char* change;
        std::function<std::optional<ValueVariant>(const ValueVariant&)> make; // none: removed
        bool same;
    } cases[] = {
        {"a real in the float round trip", nudged(1.0 + 1e-7), true},
        {"a real changed by a thousandth", nudged(1.001), false},
        {"a flag flipped",
         [](const ValueVariant& v) -> std::optional<ValueVariant> {
             if (const auto* flag = std::get_if<bool>(&v))
                 return ValueVariant(!*flag);
             return std::nullopt;
         },
         false},
        {"a type changed",
         [](const ValueVariant& v) -> std::optional<ValueVariant> {
             // Cycles the type through 0 to 6, so the new value stays a valid type yet always
             // differs.
             if (const auto* number = std::get_if<std::int32_t>(&v))
                 return ValueVariant(std::int32_t{(*number + 1) % 7});
             return std::nullopt;
         },
         false},
        {"a value of another kind", [](const ValueVariant&) { return std::optional(ValueVariant(std::string("1"))); },
         false},
        {"removed", [](const ValueVariant&) { return std::optional<ValueVariant>(); }, false},
    };
    for (std::uint32_t band = 0; band < EQParameterWrapper::kNumBands; ++band)
        for (const auto field : {model::EqField::Enabled, model::EqField::Type, model::EqField::Frequency,
                                 model::EqField::Gain, model::EqField::Q})
            for (const auto& c : cases) {
                const std::string name = model::eqBandPropertyName(band, field);
                SCOPED_TRACE(name + ": " + c.change);
                ValueTree changed = makePosition(0);
                const ValueVariant before = changed.getProperty(name);
                const std::optional<ValueVariant> after = c.make(before);
                // Removal is told apart by its name, because its change also returns nullopt, just
                // as a change that does not fit does.
                const bool removal = std::string(c.change) == "removed";
                if (!after && !removal)
                    continue; // the change does not fit this property's kind
                if (after)
                    changed.setProperty(name, *after);
                else
                    changed.removeProperty(name);
                // Both orders are checked, so the comparison must not depend on which side is the
                // reference.
                EXPECT_EQ(EQParameterWrapper::sameBands(changed, reference), c.same);
                EXPECT_EQ(EQParameterWrapper::sameBands(reference, changed), c.same);
            }
    // A fresh seed 0 position equals the reference, and a seed 1 position differs from it.
    EXPECT_TRUE(EQParameterWrapper::sameBands(makePosition(0), reference));
    EXPECT_FALSE(EQParameterWrapper::sameBands(makePosition(1), reference));
}

// A position's bands copied straight into another land as they would through the state chunk:
// a value of the property's kind, clamped to its parameter's range; anything else leaves the
// target's value.
TEST(EQParameterWrapperBands, CopiedBandsLandAsThroughTheStateChunk) {
    using halvo::ValueVariant;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // The gain limits are plus and minus 18 dB as linear factors, about 7.94 and 0.126.
    const double maxGain = std::pow(10.0, 18.0 / 20.0);
    const double minGain = std::pow(10.0, -18.0 / 20.0);
    // Each case sets one property of band 2 in the source, then copies the bands into a seed 1
    // target both directly and through JSON.
    const struct {
        model::EqField field;
        ValueVariant source;
        std::optional<ValueVariant> stored; // none: the target keeps its own
    } cases[] = {
        {model::EqField::Enabled, ValueVariant(true), ValueVariant(true)},
        {model::EqField::Enabled, ValueVariant(std::int32_t{1}), std::nullopt},
        {model::EqField::Enabled, ValueVariant(1.0), std::nullopt},
        {model::EqField::Type, ValueVariant(std::int32_t{3}), ValueVariant(std::int32_t{3})},
        {model::EqField::Type, ValueVariant(std::int32_t{-4}), ValueVariant(std::int32_t{0})},
        {model::EqField::Type, ValueVariant(std::int32_t{40}), ValueVariant(std::int32_t{6})},
        {model::EqField::Type, ValueVariant(2.0), std::nullopt},
        {model::EqField::Type, ValueVariant(true), std::nullopt},
        {model::EqField::Frequency, ValueVariant(440.5), ValueVariant(440.5)},
        {model::EqField::Frequency, ValueVariant(std::int32_t{300}), ValueVariant(300.0)},
        {model::EqField::Frequency, ValueVariant(1.0), ValueVariant(20.0)},
        {model::EqField::Frequency, ValueVariant(kInfinity), ValueVariant(20000.0)},
        {model::EqField::Frequency, ValueVariant(kNaN), std::nullopt},
        {model::EqField::Frequency, ValueVariant(false), std::nullopt},
        {model::EqField::Gain, ValueVariant(100.0), ValueVariant(maxGain)},
        {model::EqField::Gain, ValueVariant(0.0), ValueVariant(minGain)},
        {model::EqField::Gain, ValueVariant(std::string("2")), std::nullopt},
        {model::EqField::Q, ValueVariant(std::int32_t{-1}), ValueVariant(double{0.1f})},
        {model::EqField::Q, ValueVariant(2.5), ValueVariant(2.5)},
        {model::EqField::Q, ValueVariant(), std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string name = model::eqBandPropertyName(2, c.field);
        // The case number comes from the pointer difference into the cases array.
        SCOPED_TRACE(name + " from case " + std::to_string(&c - cases));
        ValueTree source = makePosition(0);
        if (c.source.index() == ValueVariant::kEmpty)
            source.removeProperty(name);
        else
            source.setProperty(name, c.source);
        // Targets use seed 1, so keeping the target's own value can be told apart from taking the
        // source's.
        ValueTree copied = makePosition(1);
        ValueTree throughChunk = makePosition(1);
        const ValueVariant own = copied.getProperty(name);
        EQParameterWrapper::copyBands(source, copied);
        EQParameterWrapper::bandsFromJson(throughChunk, EQParameterWrapper::bandsToJson(source));
        // value_or(own) turns the cases marked none into the target's untouched value.
        EXPECT_TRUE(copied.getProperty(name) == c.stored.value_or(own));
        EXPECT_TRUE(throughChunk.getProperty(name) == c.stored.value_or(own));
        // Every other band property is the source's.
        EXPECT_TRUE(EQParameterWrapper::bandsToJson(copied) == EQParameterWrapper::bandsToJson(throughChunk));
    }
}

} // namespace eq_parameter_wrapper_test
