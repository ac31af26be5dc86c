// The executable's side of the link seam: a maker set by a test wins over the shared kit.
// Also the tests of the seam and of the factory's open and close.

#include "AuScriptedHost.h"
#include "AuTestPlugins.h"

#include "platform/audiounit/ComponentEntry.h"
#include "toolkit_multiwindow/PluginFactories.h"
#include "toolkit_multiwindow/wrappers/au/AuEntryPoints.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace halvo::test::au {

namespace au_plugin_seam_test {

struct Seam {
    std::mutex mutex;
    std::optional<std::pair<FakePluginConfig, AuPluginOptions>> next;
    FinalAuTestPlugin* last = nullptr;
};

Seam& seam() {
    static Seam instance;
    return instance;
}

} // namespace au_plugin_seam_test

using au_plugin_seam_test::seam;

void setNextPlugin(FakePluginConfig config, AuPluginOptions options) {
    const std::lock_guard lock(seam().mutex);
    seam().next.emplace(std::move(config), std::move(options));
}

FinalAuTestPlugin* lastTestPlugin() {
    const std::lock_guard lock(seam().mutex);
    return seam().last;
}

} // namespace halvo::test::au

AudioPluginBase* createPluginInstance() {
    using namespace halvo::test::au;
    std::optional<std::pair<halvo::test::FakePluginConfig, AuPluginOptions>> next;
    {
        const std::lock_guard lock(seam().mutex);
        next.swap(seam().next);
        seam().last = nullptr;
    }
    if (!next)
        return halvo::test::FakePluginKit::create();
    if (next->first.throwOnCreate)
        throw std::runtime_error("Test plug-in refused to be made");
    auto* plugin = new FinalAuTestPlugin(std::move(next->first), std::move(next->second));
    plugin->init();
    const std::lock_guard lock(seam().mutex);
    seam().last = plugin;
    return plugin;
}

namespace au_plugin_seam_test {

using namespace halvo::test;
using namespace halvo::test::au;

TEST(AuPluginSeam, TestPluginIsMadeOnceThenTheKitAgain) {
    setNextPlugin({}, {{0x6F6C6463}, false});
    {
        AuHostUnit unit;
        ASSERT_EQ(unit.status, noErr);
        EXPECT_EQ(unit.wrapper().plugin(), lastTestPlugin());
    }
    AuHostUnit plain;
    ASSERT_EQ(plain.status, noErr);
    EXPECT_EQ(lastTestPlugin(), nullptr);
    EXPECT_EQ(plain.wrapper().plugin(), FakePluginKit::last());
}

TEST(AuFactory, AFailingPluginNeverCrossesTheOpen) {
    const int createdBefore = FakePluginKit::created();
    const int destroyedBefore = FakePluginKit::destroyed();
    const long objectsBefore = platform::au::liveCFObjectCount();
    FakePluginConfig config;
    config.throwOnCreate = true;
    FakePluginKit::configure(config);
    AuHostUnit unit;
    FakePluginKit::configure({});
    EXPECT_EQ(unit.status, kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(unit.instance, nullptr);
    EXPECT_EQ(FakePluginKit::created(), createdBefore);
    EXPECT_EQ(FakePluginKit::destroyed(), destroyedBefore);
    EXPECT_EQ(platform::au::liveCFObjectCount(), objectsBefore);
}

TEST(AuFactory, CloseStopsAndDestroysThePlugin) {
    const int destroyedBefore = FakePluginKit::destroyed();
    {
        AuHostUnit unit;
        ASSERT_EQ(unit.status, noErr);
        ASSERT_EQ(unit.initialize(), noErr);
        EXPECT_TRUE(unit.wrapper().plugin()->isStarted());
    }
    EXPECT_EQ(FakePluginKit::destroyed(), destroyedBefore + 1);
}

TEST(AuFactory, ComponentManagerEntryOpensAnswersVersionAndCloses) {
    AudioComponent component = AuHostUnit::component();
    AudioComponentInstance instance = nullptr;
    // A Component Manager instance record of its own, reached through the storage slot.
    ASSERT_EQ(AudioComponentInstanceNew(component, &instance), noErr);
    ComponentParameters open{0, sizeof(long), kComponentOpenSelect, {reinterpret_cast<long>(instance)}};
    ASSERT_EQ(OstrellTarrowReverbVemoEntry(&open, nullptr), noErr);
    auto* unit = static_cast<halvo::au::AUWrapper*>(GetComponentInstanceStorage(instance));
    ASSERT_NE(unit, nullptr);
    ComponentParameters version{0, 0, kComponentVersionSelect, {0}};
    EXPECT_EQ(OstrellTarrowReverbVemoEntry(&version, unit), static_cast<long>(unit->plugin()->getVersion()));
    ComponentParameters canDo{0, sizeof(long), kComponentCanDoSelect, {kComponentVersionSelect}};
    EXPECT_EQ(OstrellTarrowReverbVemoEntry(&canDo, unit), 1);
    ComponentParameters close{0, 0, kComponentCloseSelect, {0}};
    EXPECT_EQ(OstrellTarrowReverbVemoEntry(&close, unit), noErr);
    SetComponentInstanceStorage(instance, nullptr);
    AudioComponentInstanceDispose(instance);
}

} // namespace au_plugin_seam_test
