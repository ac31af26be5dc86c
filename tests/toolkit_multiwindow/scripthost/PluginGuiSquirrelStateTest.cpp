#include "tests/toolkit_multiwindow/scripthost/PluginGuiSquirrelFixture.h"

#include "toolkit_multiwindow/scripthost/ScriptBlob.h"

#include <string>

namespace Toolkit::test {
namespace plugin_gui_squirrel_state_test {

using PluginGuiSquirrelStateTest = PluginGuiSquirrelFixture;

void runText(HSQUIRRELVM v, const std::string& text) {
    ASSERT_TRUE(
        SQ_SUCCEEDED(sq_compilebuffer(v, text.data(), static_cast<SQInteger>(text.size()), "run", SQTrue)));
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_pop(v, 1);
}

std::string pluginState(PluginInterface& plugin) {
    char* state = nullptr;
    const int length = plugin.getState(&state);
    std::string text(state != nullptr ? state : "", state != nullptr ? static_cast<std::size_t>(length) : 0);
    plugin.freeState(state);
    return text;
}

TEST_F(PluginGuiSquirrelStateTest, SaveHandsOutTheStateAndLoadAppliesIt) {
    start("blob := save();\nsize := userDataSize(blob);\nfirst := load(blob);\n", true);
    const std::string state = pluginState(*plugin);
    EXPECT_EQ(rootText("size"), std::to_string(state.size() + ScriptBlob::kLengthBytes));
    EXPECT_EQ(rootText("first"), "true");
}

TEST_F(PluginGuiSquirrelStateTest, AStaleBlobStillAppliesTheStateItWasTakenFrom) {
    start("kept := null;\nfunction take() { kept = save(); }\nfunction tick() { applied := load(kept); }\n",
          true);
    const float before = plugin->getParameterValue(0);
    runText(gui->engine(), "take();");
    plugin->setParameterValue(0, 0.9f);
    EXPECT_FLOAT_EQ(plugin->getParameterValue(0), 0.9f);
    sq_collectgarbage(gui->engine());
    gui->tick();
    EXPECT_EQ(rootText("applied"), "true");
    EXPECT_FLOAT_EQ(plugin->getParameterValue(0), before);
}

TEST_F(PluginGuiSquirrelStateTest, LoadRefusesValuesThatAreNoBlobs) {
    start("refused := 0;\n"
          "foreach (value in [null, 5, \"text\", {}, closeSentinel(), userDataPointer(closeSentinel())])\n"
          "  try { load(value); } catch (e) { refused++; }\n"
          "try { load(); } catch (e) { refused++; }\n",
          true);
    EXPECT_EQ(rootText("refused"), "7");
}

TEST_F(PluginGuiSquirrelStateTest, ABrokenStateTextGivesFalse) {
    start("x := 1;", true);
    HSQUIRRELVM v = gui->engine();
    sq_pushroottable(v);
    sq_pushstring(v, "broken", -1);
    const std::string junk = "{not a state";
    ScriptBlob::push(v, junk.data(), junk.size());
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    runText(v, "result := load(broken);");
    EXPECT_EQ(rootText("result"), "false");
}

TEST_F(PluginGuiSquirrelStateTest, DroppedSavesLeaveTheEngineHeapFlat) {
    start("function saveMany(n) { for (var i = 0; i < n; i++) save(); }\n", true);
    HSQUIRRELVM v = gui->engine();
    runText(v, "saveMany(100);");
    sq_collectgarbage(v);
    std::size_t before = 0;
    sq_getheapbytes(v, &before, nullptr);
    runText(v, "saveMany(10000);");
    sq_collectgarbage(v);
    std::size_t after = 0;
    sq_getheapbytes(v, &after, nullptr);
    EXPECT_EQ(after, before);
}

TEST_F(PluginGuiSquirrelStateTest, WithoutAPluginTheStateNativesAreAbsent) {
    start("var missing = 0;\n"
          "try { save(); } catch (e) { missing++; }\n"
          "try { load(null); } catch (e) { missing++; }\n"
          "absent := missing;");
    EXPECT_EQ(rootText("absent"), "2");
}

// "reinit" saves the editor data, leaves the plug-in and rebuilds; the old engine stays open until
// the call that asked for it has returned.
TEST_F(PluginGuiSquirrelStateTest, ReinitFromAScriptCallRebuildsAfterTheCallReturns) {
    static int rebuilds = 0;
    rebuilds = 0;
    start("sentinel := closeSentinel();\n"
          "function saveData() { mark(\"saveData\"); return { page = 6 }; }\n"
          "function tick() { var a = reinit(); var b = reinit(); mark(\"returned \" + a + \" \" + b); }\n",
          true);
    plugin->addObserver(gui, SaveGuiData);
    plugin->addObserver(gui, GuiDataLoaded);
    plugin->setMeta(nlohmann::json::object());
    gui->setRebuild([](PluginGuiSquirrel& editor) {
        ++rebuilds;
        openEngine(editor,
                   "generation := " + std::to_string(rebuilds) +
                       ";\nsentinel := closeSentinel();\nfunction tick() { mark(\"new tick\"); }\n",
                   editor.plugin());
        return true;
    });
    gui->tick();
    EXPECT_EQ(rebuilds, 2);
    // Both replaced engines close once the tick is over, not before the script returned.
    ASSERT_EQ((events()), (std::vector<std::string>{"saveData", "returned true true", "closed", "closed"}));
    EXPECT_EQ(rootText("generation"), "2");
    events().clear();
    gui->tick();
    EXPECT_EQ((events()), (std::vector<std::string>{"new tick"}));
    EXPECT_NE(pluginState(*plugin).find("\"page\":6"), std::string::npos);
}

TEST_F(PluginGuiSquirrelStateTest, AFailingRebuildAnswersFalse) {
    start("function tick() { mark(\"reinit \" + reinit()); }\n", true);
    gui->setRebuild([](PluginGuiSquirrel&) { return false; });
    gui->tick();
    EXPECT_EQ((events()), (std::vector<std::string>{"reinit false"}));
}

TEST_F(PluginGuiSquirrelStateTest, ReinitOutsideAnEditorCallIsAScriptError) {
    start("refused := false;\ntry { reinit(); } catch (e) { refused = true; }\n", true);
    EXPECT_EQ(rootText("refused"), "true");
}

} // namespace plugin_gui_squirrel_state_test
} // namespace Toolkit::test
