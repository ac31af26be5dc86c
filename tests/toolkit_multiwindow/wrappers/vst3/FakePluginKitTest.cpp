// The kit that hands adapters a configured FakePlugin through the link seam.

#include "support/FakePlugin.h"
#include "toolkit_multiwindow/PluginFactories.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace halvo::test {
namespace {

TEST(FakePluginKitTest, BuildsTheConfiguredPlugin) {
    FakePluginConfig config;
    config.midiInputs = 2;
    config.latency = 32;
    FakePluginKit::configure(config);
    AudioPluginBase* plugin = createPluginInstance();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getNumMidiInputs(), 2);
    EXPECT_EQ(plugin->getLatency(), 32);
    EXPECT_EQ(plugin->getParameterCount(), 3); // two configured and "bypass"
    EXPECT_EQ(FakePluginKit::last(), plugin);
    const int destroyedBefore = FakePluginKit::destroyed();
    plugin->destroy();
    EXPECT_EQ(FakePluginKit::destroyed(), destroyedBefore + 1);
    EXPECT_EQ(FakePluginKit::last(), nullptr);
    FakePluginKit::configure({});
}

TEST(FakePluginKitTest, ThrowingCreationPropagates) {
    FakePluginConfig config;
    config.throwOnCreate = true;
    FakePluginKit::configure(config);
    EXPECT_THROW(createPluginInstance(), std::runtime_error);
    FakePluginKit::configure({});
}

TEST(FakePluginKitTest, AnswersConfiguredKeysAndRecordsWrites) {
    FakePluginConfig config;
    config.propertyAnswers["getMiddleC"] = {60, 0, 0, 0};
    FakePluginKit::configure(config);
    AudioPluginBase* plugin = createPluginInstance();
    int middleC = 48;
    EXPECT_TRUE(plugin->queryProperty("getMiddleC", &middleC, 4));
    EXPECT_EQ(middleC, 60);
    std::uint32_t colour = 0x00112233;
    EXPECT_FALSE(plugin->queryProperty("hostChannelColor", &colour, 4));
    auto* fake = FakePluginKit::last();
    EXPECT_EQ(fake->lastPropertyBytes("hostChannelColor"),
              (std::vector<std::uint8_t>{0x33, 0x22, 0x11, 0x00}));
    EXPECT_EQ(fake->countCalls("query getMiddleC"), 1);
    plugin->destroy();
    FakePluginKit::configure({});
}

TEST(FakePluginKitTest, CompatibleIdsTravelAsAVector) {
    FakePluginConfig config;
    config.compatibleIds = {0x74617266, 1};
    FakePluginKit::configure(config);
    AudioPluginBase* plugin = createPluginInstance();
    std::vector<std::uint32_t> ids{9, 9, 9};
    EXPECT_TRUE(plugin->queryProperty("compatiblePluginIDs", &ids, 0));
    EXPECT_EQ(ids, config.compatibleIds);
    plugin->destroy();
    FakePluginKit::configure({});
    plugin = createPluginInstance();
    EXPECT_FALSE(plugin->queryProperty("compatiblePluginIDs", &ids, 0)); // the framework empties it
    EXPECT_TRUE(ids.empty());
    plugin->destroy();
}

TEST(FakePluginKitTest, HandsOutAnEditorThatItsDestroyDeletes) {
    Toolkit::PluginGuiInterface* gui = createPluginGui();
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->getWidth(0), 400);
    EXPECT_EQ(gui->getHeight(0), 300);
    gui->destroy(); // the leak check of the sanitizer tree catches an editor left behind
}

} // namespace
} // namespace halvo::test
