// The note-expression and keyswitch registries as the plug-in interface answers them.

#include "TestPlugin.h"

#include "toolkit_multiwindow/LinearParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"
#include "toolkit_multiwindow/PanParameterFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace note_expression_and_keyswitch_test {

namespace {

using halvo::test::makeTestPlugin;
using Format = Toolkit::PluginUtility;

TEST(NoteExpressions, NothingRegisteredAnswersNeutrally) {
    auto plugin = makeTestPlugin();
    EXPECT_EQ(plugin->getNoteExpressionCount(), 0);
    EXPECT_EQ(plugin->getNoteExpressionTypeId(0), -1);
    EXPECT_EQ(plugin->getNoteExpressionTitle(0), nullptr);
    EXPECT_EQ(plugin->getNoteExpressionShortTitle(-1), nullptr);
    EXPECT_EQ(plugin->getNoteExpressionUnits(0), nullptr);
    EXPECT_EQ(plugin->getNoteExpressionDefault(0), 0.0f);
    EXPECT_EQ(plugin->getNoteExpressionFlags(0), 0u);
    EXPECT_EQ(plugin->getNoteExpressionValue(5, "1"), -1.0f);
    char text[8] = "xxxxxxx";
    plugin->getNoteExpressionString(5, 0.5f, text);
    EXPECT_STREQ(text, "");
}

TEST(NoteExpressions, TypesGetDefaultFormatsAndAreFoundByTypeId) {
    auto plugin = makeTestPlugin();
    plugin->addNoteExpression(0, "Volume", "Vol", "dB", 1, nullptr, 0.25f);
    plugin->addNoteExpression(1, "Pan", "Pan", "", 2, nullptr, 0.5f);
    plugin->addNoteExpression(2, "Tuning", "Tune", "st", 3, nullptr, 0.5f);
    plugin->addNoteExpression(9, "Other", "O", "", 4, nullptr, 0.0f);
    ASSERT_EQ(plugin->getNoteExpressionCount(), 4);
    EXPECT_EQ(plugin->getNoteExpressionTypeId(2), 2);
    EXPECT_STREQ(plugin->getNoteExpressionTitle(0), "Volume");
    EXPECT_STREQ(plugin->getNoteExpressionShortTitle(2), "Tune");
    EXPECT_STREQ(plugin->getNoteExpressionUnits(0), "dB");
    EXPECT_EQ(plugin->getNoteExpressionDefault(1), 0.5f);
    EXPECT_EQ(plugin->getNoteExpressionFlags(3), 4u);

    char text[Toolkit::PluginInterface::kUnsizedTextBufferSize];
    plugin->getNoteExpressionString(2, 1.0f, text); // tuning: -120 to 120 semitones
    EXPECT_STREQ(
        text,
        Format::LinearParameterFormat(-120.0f, 120.0f, 2, true, false, " st").toEditString(1.0f).c_str());
    EXPECT_FLOAT_EQ(plugin->getNoteExpressionValue(2, "0"), 0.5f);
    plugin->getNoteExpressionString(1, 0.5f, text);
    EXPECT_STREQ(text, Format::PanParameterFormat().toEditString(0.5f).c_str());
    plugin->getNoteExpressionString(0, 1.0f, text);
    EXPECT_STREQ(text, Format::makeLogarithmicVolumeFormat(0.0f, 4.0f)->toEditString(1.0f).c_str());
    EXPECT_EQ(plugin->getNoteExpressionValue(9, nullptr), -1.0f);

    // A bounded copy for callers that know their buffer.
    char small[3];
    EXPECT_GT(plugin->writeNoteExpressionString(2, 1.0f, small, sizeof small), 2);
    EXPECT_EQ(std::strlen(small), 2u);
}

TEST(NoteExpressions, ALaterTypeWithTheSameIdReplacesTheEarlierOne) {
    auto plugin = makeTestPlugin();
    auto format = std::make_shared<Format::LinearParameterFormat>(0.0f, 10.0f, 1, true, false, "");
    plugin->addNoteExpression(4, "First", "F", "", 0, nullptr, 0.0f);
    plugin->addNoteExpression(4, "Second", "S", "", 0, format, 0.0f);
    EXPECT_EQ(plugin->getNoteExpressionCount(), 2);
    EXPECT_STREQ(plugin->getNoteExpressionTitle(0), "Second");
    EXPECT_FLOAT_EQ(plugin->getNoteExpressionValue(4, "5"), 0.5f);
}

TEST(Keyswitches, AreListedInRegistrationOrder) {
    auto plugin = makeTestPlugin();
    EXPECT_EQ(plugin->getKeyswitchCount(), 0);
    EXPECT_EQ(plugin->getKeyswitchTypeId(0), -1);
    EXPECT_EQ(plugin->getKeyswitchTitle(0), nullptr);
    EXPECT_EQ(plugin->getKeyswitchShortTitle(0), nullptr);
    EXPECT_EQ(plugin->getKeyswitchMin(0), 0xFFFFFFFFu);
    EXPECT_EQ(plugin->getKeyswitchMax(0), 0xFFFFFFFFu);

    plugin->addKeyswitch(3, "Legato", "Leg", 24, 36);
    plugin->addKeyswitch(1, "Staccato", nullptr, 37, 38);
    ASSERT_EQ(plugin->getKeyswitchCount(), 2);
    EXPECT_EQ(plugin->getKeyswitchTypeId(0), 3);
    EXPECT_STREQ(plugin->getKeyswitchTitle(1), "Staccato");
    EXPECT_STREQ(plugin->getKeyswitchShortTitle(1), "");
    EXPECT_EQ(plugin->getKeyswitchMin(0), 24u);
    EXPECT_EQ(plugin->getKeyswitchMax(1), 38u);
}

} // namespace

} // namespace note_expression_and_keyswitch_test
