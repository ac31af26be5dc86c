// Editor data in a state holding more than the script engine does: an object past its member
// bound, a text past its size bound (ScriptJsonTest has the array), arriving with the editor open. The
// load goes on, the script gets what fits, a line names each part left out, and the engine's stack
// is as it was, so the next call of the editor reaches the script. The data comes as the plug-in's
// "meta" node through setMeta, the step of every state load that tells the editor (parsing these
// as state text would take seconds under the sanitizers); one comes from another thread, which the
// editor hears of in a job of the main thread.

#include "platform/DispatchQueue.h"
#include "script/SizeLimitError.h"
#include "tests/toolkit_multiwindow/scripthost/PluginGuiSquirrelFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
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

nlohmann::json objectPastTheBound() {
    // Names of one length, made in ascending order: each goes in at the end without a search.
    nlohmann::json object = nlohmann::json::object();
    auto& members = object.get_ref<nlohmann::json::object_t&>();
    for (std::size_t i = 0; i < SizeLimitError::kMaxTableEntries + 1; ++i)
        members.emplace_hint(members.end(), "m" + std::to_string(1000000 + i), 0);
    return object;
}
nlohmann::json textPastTheBound() {
    return std::string(SizeLimitError::kMaxStringBytes + 1, 'x');
}

constexpr const char* kTextReport =
    "Editor data dropped: junk: a text of 16777217 bytes; a script text holds at most 16777216, left out\n";

struct Case {
    const char* what;
    nlohmann::json (*junk)();
    bool fromAnotherThread;
    // What the script then holds as "junk", and the line that names what was left out.
    const char* arrived;
    const char* report;
};

const Case kCases[] = {
    {"an object past the member bound", &objectPastTheBound, false, "table 262144",
     "Editor data dropped: junk: an object of 262145 members; a script table holds at most 262144, cut to "
     "its first 262144\n"},
    {"a text past the size bound", &textPastTheBound, false, "null", kTextReport},
    {"a text past the size bound, from another thread", &textPastTheBound, true, "null", kTextReport},
};

class PluginGuiSquirrelLargeDataTest : public PluginGuiSquirrelFixture,
                                       public testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        PluginGuiSquirrelFixture::SetUp();
        plugin = halvo::test::FakePluginKit::create(halvo::test::FakePluginConfig{});
        ASSERT_TRUE(gui->setScript(reinterpret_cast<const unsigned char*>(kEditorScript.data()),
                                   static_cast<std::uint32_t>(kEditorScript.size()), false));
        ASSERT_TRUE(gui->create(plugin, nullptr));
    }
};

TEST_P(PluginGuiSquirrelLargeDataTest, TheLoadGoesOnWithWhatFitsAndTheEditorWithIt) {
    const Case& c = GetParam();
    const nlohmann::json meta = metaWithJunk(c.junk());
    HSQUIRRELVM v = gui->engine();
    const SQInteger top = sq_gettop(v);
    testing::internal::CaptureStdout();
    bool loaded = false;
    if (c.fromAnotherThread) {
        std::thread([&] { loaded = plugin->setMeta(meta); }).join();
        platform::drainMainQueue();
    } else {
        loaded = plugin->setMeta(meta);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(sq_gettop(v), top);
    EXPECT_EQ(rootText("page"), "3");
    EXPECT_EQ(rootText("junk"), c.arrived);
    // The next call of the editor.
    gui->tick();
    EXPECT_EQ(rootText("ticks"), "1");
    EXPECT_EQ(sq_gettop(v), top);
}

INSTANTIATE_TEST_SUITE_P(Parts, PluginGuiSquirrelLargeDataTest, testing::ValuesIn(kCases));

} // namespace plugin_gui_squirrel_large_data_test
} // namespace Toolkit::test
