// Editor data in a state holding more than the script engine does, with the editor open: a text
// past the engine's size bound (the other bounds take the same way; ScriptJsonTest has each). The
// load goes on, the script gets what fits, a line names the part left out, and the engine's stack
// is as it was, so the next call of the editor reaches the script. The data arrives as every state
// load hands it over: in the plug-in's "meta" node with the notification that tells the editor
// (setMeta's, without its copy, and not as 16 MiB of state text, which takes seconds to parse under
// the sanitizers); on the GUI thread, and from another one, which the editor hears of in a job of
// the main thread.

#include "platform/DispatchQueue.h"
#include "script/SizeLimitError.h"
#include "tests/toolkit_multiwindow/scripthost/PluginGuiSquirrelFixture.h"
#include "toolkit_multiwindow/PluginObserver.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace Toolkit::test {
namespace plugin_gui_squirrel_large_data_test {

using halvo::script::SizeLimitError;

const std::string kEditorScript =
    "class Parameter { constructor(i) {} }\n"
    "function setScaleFactor(s) {}\n"
    "function init() {}\n"
    "page := -1; junk := \"none\"; ticks := 0;\n"
    "function loadData(d) {\n"
    "    ::page = d.page;\n"
    "    ::junk = d.junk == null ? \"null\" : typeof d.junk + \" \" + d.junk.len();\n"
    "}\n"
    "function tick() { ::ticks++; }\n";

// The page and one oversized member.
nlohmann::json metaWithJunk(nlohmann::json junk) {
    return {{"gui", {{"page", 3}, {"junk", std::move(junk)}}}};
}

class PluginGuiSquirrelLargeDataTest : public PluginGuiSquirrelFixture,
                                       public testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        PluginGuiSquirrelFixture::SetUp();
        plugin = halvo::test::FakePluginKit::create(halvo::test::FakePluginConfig{});
        ASSERT_TRUE(gui->setScript(reinterpret_cast<const unsigned char*>(kEditorScript.data()),
                                   static_cast<std::uint32_t>(kEditorScript.size()), false));
        ASSERT_TRUE(gui->create(plugin, nullptr));
    }
};

// The parameter: whether the state is set from another thread than the GUI thread.
TEST_P(PluginGuiSquirrelLargeDataTest, ATextPastTheSizeBoundIsLeftOutAndTheEditorGoesOn) {
    nlohmann::json& meta = plugin->metaNode();
    meta = metaWithJunk(std::string(SizeLimitError::kMaxStringBytes + 1, 'x'));
    const auto load = [&] { plugin->notifyObservers(GuiDataLoaded, &meta); };
    HSQUIRRELVM v = gui->engine();
    const SQInteger top = sq_gettop(v);
    testing::internal::CaptureStdout();
    if (GetParam()) {
        std::thread(load).join();
        platform::drainMainQueue();
    } else {
        load();
    }
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "Editor data dropped: junk: a text of 16777217 bytes; a script text holds at most 16777216, left "
        "out\n");
    EXPECT_EQ(sq_gettop(v), top);
    EXPECT_EQ(rootText("page"), "3");
    EXPECT_EQ(rootText("junk"), "null");
    // The next call of the editor.
    gui->tick();
    EXPECT_EQ(rootText("ticks"), "1");
    EXPECT_EQ(sq_gettop(v), top);
}

INSTANTIATE_TEST_SUITE_P(Threads, PluginGuiSquirrelLargeDataTest, testing::Values(false, true));

} // namespace plugin_gui_squirrel_large_data_test
} // namespace Toolkit::test
