#include "tests/toolkit_multiwindow/scripthost/PluginGuiSquirrelFixture.h"

#include "platform/DispatchQueue.h"

#include <atomic>
#include <string>
#include <thread>

namespace Toolkit::test {
namespace plugin_gui_squirrel_stress_test {

// Editor data saved and loaded by threads other than the GUI thread while it runs the script.
using PluginGuiSquirrelStressTest = PluginGuiSquirrelFixture;

TEST_F(PluginGuiSquirrelStressTest, SavesFromAnotherThreadStoreTheCachedDataWithoutEnteringTheEngine) {
    start("calls := 0;\nfunction saveData() { calls++; return { page = calls }; }\n"
          "function tick() {}\n",
          true);
    nlohmann::json first;
    EXPECT_TRUE(gui->notify(SaveGuiData, &first)); // the GUI thread refreshes the cache
    EXPECT_EQ(first.dump(), "{\"gui\":{\"page\":1}}");

    std::atomic<bool> done{false};
    int mismatches = 0;
    std::thread saver([&] {
        for (int i = 0; i < 1000; ++i) {
            nlohmann::json node;
            gui->notify(SaveGuiData, &node);
            // Whatever the last refresh said: a page the script has handed out.
            if (!node.contains("gui") || node["gui"]["page"].get<int>() < 1)
                ++mismatches;
        }
        done = true;
    });
    int ticks = 0;
    while (!done.load() || ticks < PluginGuiSquirrel::kTicksPerDataRefresh) {
        gui->tick();
        ++ticks;
    }
    saver.join();
    EXPECT_EQ(mismatches, 0);
    // Only the GUI thread asked the script: once by hand, once per 60 ticks.
    EXPECT_EQ(rootText("calls"), std::to_string(gui->dataRefreshCount()));
    EXPECT_EQ(gui->dataRefreshCount(), 1 + ticks / PluginGuiSquirrel::kTicksPerDataRefresh);
    nlohmann::json last;
    std::thread([&] { gui->notify(SaveGuiData, &last); }).join();
    EXPECT_EQ(last["gui"], gui->cachedGuiData());
}

TEST_F(PluginGuiSquirrelStressTest, ALoadOnAnotherThreadReachesLoadDataOnTheGuiThread) {
    platform::drainMainQueue();
    start("loaded := \"\";\nfunction loadData(d) { loaded += d.page + \";\"; }", true);
    nlohmann::json node{{"gui", {{"page", 9}}}};
    std::thread([&] { EXPECT_TRUE(gui->notify(GuiDataLoaded, &node)); }).join();
    EXPECT_EQ(rootText("loaded"), "");
    EXPECT_EQ(gui->cachedGuiData().dump(), "{\"page\":9}");
    platform::drainMainQueue();
    EXPECT_EQ(rootText("loaded"), "9;");
}

} // namespace plugin_gui_squirrel_stress_test
} // namespace Toolkit::test
