/*
 * Tests how PluginGuiSquirrel's create runs an editor script, reports to a fake plug-in and binds
 * the script API, and how it handles missing functions, broken scripts and reinit. Scripts report
 * through print, so each test captures stdout during create or tick and compares the text. The
 * fixture sets the script once per gui (setScript refuses a second one), swaps in a fake plug-in
 * built from a config, and reads that plug-in's call log. Its callInt helper calls root-table
 * script functions in the live engine to check what the script was given.
 */
#include "script/sqrat/Exception.h"
#include "tests/support/RecordingOSInterface.h"
#include "tests/toolkit_multiwindow/scripthost/PluginGuiSquirrelFixture.h"
#include "toolkit_multiwindow/PluginObserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Toolkit::test {
namespace plugin_gui_squirrel_create_test {

// The editor script of most tests: it reports through print, which create routes to stdout.
const std::string kEditorScript =
    "class Parameter { index = 0; constructor(i) { index = i; } }\n"
    "print(\"top\\n\");\n"
    "function setScaleFactor(s) { print(\"scale \" + s + \"\\n\"); return s; }\n"
    "function init() { print(\"init\\n\"); }\n"
    "function loadData(d) { print(\"load \" + d.page + \"\\n\"); }\n"
    "function sendNotification(w) { print(\"word \" + w + \"\\n\"); }\n";

// Adds helpers on top of PluginGuiSquirrelFixture, which supplies gui, plugin and rootText; tests
// that need a fresh gui call TearDown and SetUp themselves.
class PluginGuiSquirrelCreateTest : public PluginGuiSquirrelFixture {
  public:
    // Keeps the text in `script`, so a later test step can tell whether a script was already set
    // and skip a second setScript, which would return false.
    void useScript(const std::string& text) {
        script = text;
        // ASSERT_TRUE here ends only this helper on failure, not the calling test.
        ASSERT_TRUE(gui->setScript(reinterpret_cast<const unsigned char*>(script.data()),
                                   static_cast<std::uint32_t>(script.size()), false));
    }

    // Each call replaces `plugin` with a new fake built from `config`; an empty config gives the
    // fake's defaults.
    void usePlugin(halvo::test::FakePluginConfig config = {}) {
        plugin = halvo::test::FakePluginKit::create(std::move(config));
    }

    // create, with what it wrote to stdout.
    bool createCapturing(PluginInterface* withPlugin, std::string& out) {
        // gtest allows one stdout capture at a time, so every path below must end this capture.
        testing::internal::CaptureStdout();
        bool created = false;
        try {
            created = gui->create(withPlugin, &os);
        } catch (...) {
            // Ends the capture before rethrowing so a throwing create (as with no editor script)
            // still returns stdout and later captures can start.
            out = testing::internal::GetCapturedStdout();
            throw;
        }
        // When create returns normally, `out` holds the script's print output, e.g. "top\nload
        // 3\nscale 2\ninit\n".
        out = testing::internal::GetCapturedStdout();
        return created;
    }

    // The plug-in queries, in order ("registerSquirrel", ...).
    std::vector<std::string> queries() const {
        // The fake logs every call as text; only entries that start with "query " are kept, with
        // that prefix removed, e.g. "query guiCreate" becomes "guiCreate".
        std::vector<std::string> out;
        for (const std::string& call : plugin->calls())
            if (call.rfind("query ", 0) == 0)
                out.push_back(call.substr(6));
        return out;
    }

    // params[id].index, or -1.
    SQInteger indexOf(const char* id) const { return callInt("indexOf", id); }
    // Calls the script's count(), which adds index + 1 for every declared parameter; with four
    // parameters at 0..3 it gives 1+2+3+4 = 10.
    SQInteger sum() const { return callInt("count", nullptr); }

    // Returns the integer result of root function `name`, or -1 if the function is missing, the
    // call fails or the result is not an integer.
    SQInteger callInt(const char* name, const char* argument) const {
        HSQUIRRELVM v = gui->engine();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        SQInteger n = -1;
        // sq_get pops the key and pushes the closure, which is then called with the root table as
        // `this`.
        if (SQ_SUCCEEDED(sq_get(v, -2))) {
            sq_pushroottable(v);
            // With a null argument the call passes only `this`, so the count is 1 instead of 2.
            if (argument != nullptr)
                sq_pushstring(v, argument, -1);
            // The result is pushed because retval is SQTrue; errors are raised through the VM's
            // handler because raiseerror is SQTrue.
            if (SQ_SUCCEEDED(sq_call(v, argument != nullptr ? 2 : 1, SQTrue, SQTrue)))
                sq_getinteger(v, -1, &n);
        }
        // Restoring the saved top drops the root table, closure and result in one step on every
        // path.
        sq_settop(v, top);
        return n;
    }

    std::string script;
    // Stands in for the OS; tests set its systemScale and clipboard before create, and the script
    // reads them back.
    halvo::test::RecordingOSInterface os;
};

// Expected order: the script's top level, loadData with the meta's "gui" object (page 3),
// setScaleFactor with the system scale, then init.
TEST_F(PluginGuiSquirrelCreateTest, RunsTheStepsInOrderWithAPlugin) {
    useScript(kEditorScript);
    usePlugin();
    plugin->setMeta(nlohmann::json{{"gui", {{"page", 3}}}});
    os.systemScale = 2.0f;
    std::string out;
    ASSERT_TRUE(createCapturing(plugin, out));
    EXPECT_EQ(out, "top\nload 3\nscale 2\ninit\n");
    EXPECT_EQ(queries(), (std::vector<std::string>{"registerSquirrel", "guiCreate"}));
    ASSERT_NE(gui->engine(), nullptr);
    EXPECT_NE(rootText("params"), "");
    EXPECT_NE(rootText("dsp"), "");
    EXPECT_NE(rootText("Speaker"), "");
    EXPECT_NE(rootText("save"), "");
}

TEST_F(PluginGuiSquirrelCreateTest, QuerySizesAndObserverOrderAroundTheParameters) {
    // Each parameter tries a value change (heard now if its code is registered) and a save (heard
    // through "saveData" only once the editor-data codes are registered).
    useScript("class Parameter { constructor(i) { dsp.setParameterValue(i, 0.75); save(); } }\n"
              "function setScaleFactor(s) {}\n"
              "function init() { print(\"init\\n\"); }\n"
              "function sendNotification(w) { print(\"word \" + (w >> 16) + \"\\n\"); }\n"
              "function saveData() { print(\"saveData\\n\"); return {}; }\n");
    halvo::test::FakePluginConfig config;
    config.parameters.resize(1);
    // These codes are checked at each query; the probe lines below show which ones were registered
    // by then.
    config.observerCodesProbedAtQueries = {ParameterEditChanged, ParameterValueChanged, ScriptNotification,
                                           SaveGuiData, GuiDataLoaded};
    // One configured parameter plus the framework's bypass gives two constructor runs and two
    // value changes; sendNotification prints w >> 16, which is 2 for both.
    usePlugin(config);
    std::string out;
    ASSERT_TRUE(createCapturing(plugin, out));
    // Two parameters: the configured one and the framework's bypass.
    // Heard during the parameters: value changes only. The save is heard by the probe at guiCreate.
    EXPECT_EQ(out, "word 2\nword 2\ninit\nsaveData\n");
    std::vector<std::string> probes;
    for (const std::string& call : plugin->calls())
        if (call.rfind("observers ", 0) == 0)
            probes.push_back(call);
    // At registerSquirrel three codes are registered, and guiCreate adds two more, so the saves
    // made while the parameters are built reach saveData only through the probe at guiCreate.
    EXPECT_EQ(probes, (std::vector<std::string>{"observers registerSquirrel: 1 2 256",
                                                "observers guiCreate: 1 2 256 257 258"}));
    EXPECT_EQ(plugin->lastQuerySize("registerSquirrel"), 0);
    EXPECT_EQ(plugin->lastQuerySize("guiCreate"), 8);
    // -1 means guiDestroy was never sent; it is sent only once destroy runs.
    EXPECT_EQ(plugin->lastQuerySize("guiDestroy"), -1);
    gui->destroy();
    gui = nullptr;
    EXPECT_EQ(plugin->lastQuerySize("guiDestroy"), PluginGuiSquirrel::kEngineHandleSize);
}

TEST_F(PluginGuiSquirrelCreateTest, RecreationTellsThePluginBeforeTheOldEngineGoes) {
    useScript(kEditorScript);
    usePlugin();
    std::string out;
    ASSERT_TRUE(createCapturing(plugin, out));
    // Detaches gui from the plug-in before the second create, which must send guiDestroy for the
    // first engine before announcing the new one.
    plugin->removeObserver(gui, -1);
    ASSERT_TRUE(createCapturing(plugin, out));
    EXPECT_EQ(queries(), (std::vector<std::string>{"registerSquirrel", "guiCreate", "guiDestroy",
                                                   "registerSquirrel", "guiCreate"}));
}

TEST_F(PluginGuiSquirrelCreateTest, ObserverCodesReachTheScript) {
    useScript(kEditorScript);
    usePlugin();
    std::string out;
    ASSERT_TRUE(createCapturing(plugin, out));
    testing::internal::CaptureStdout();
    std::int32_t index = 1;
    // The value-change payload is an int32 index; the data-loaded payload below is a json whose
    // "gui" object goes to loadData.
    plugin->notifyObservers(ParameterValueChanged, &index);
    nlohmann::json meta{{"gui", {{"page", 7}}}};
    plugin->notifyObservers(GuiDataLoaded, &meta);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("word "), std::string::npos) << out;
    EXPECT_NE(out.find("load 7\n"), std::string::npos) << out;
}

TEST_F(PluginGuiSquirrelCreateTest, DeclaresEveryParameterToTheScript) {
    struct Case {
        std::vector<std::string> ids;
        bool fails;
    };
    // The third case has an id with quotes, which makes the parameter script fail; create reports
    // this and still returns true.
    const Case cases[] = {
        {{}, false},
        {{"gain", "mix", "size"}, false},
        {{"gain", "say \"hi\""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids.size());
        // Ends the previous round: it detaches gui and destroys the old fake before a new one is
        // built.
        if (gui->engine() != nullptr && plugin != nullptr)
            plugin->removeObserver(gui, -1);
        if (plugin != nullptr)
            plugin->destroy();
        halvo::test::FakePluginConfig config;
        config.parameters.clear();
        for (const std::string& id : c.ids)
            config.parameters.push_back({id, id, "", true, 0.5f});
        plugin = nullptr;
        usePlugin(config);
        // The script is set only in the first round, since setScript refuses a second one; count
        // and indexOf are added for the checks below.
        if (script.empty())
            useScript(kEditorScript +
                      "acc := {n = 0};\n"
                      "function count() { foreach (k, p in params) acc.n += p.index + 1; "
                      "return acc.n; }\n"
                      "function indexOf(id) { return (id in params) ? params[id].index : -1; }\n");
        std::string out;
        ASSERT_TRUE(createCapturing(plugin, out)) << out;
        const bool reported = out.find("Parameter script execution error!\n") != std::string::npos;
        EXPECT_EQ(reported, c.fails) << out;
        // The init still runs after a broken parameter script.
        EXPECT_NE(out.find("init\n"), std::string::npos);
        if (!c.fails) {
            // The framework adds parameters of its own; every one is declared under its id.
            const int count = plugin->getParameterCount();
            // The framework adds one parameter (the bypass), so there is one more parameter than
            // configured ids.
            ASSERT_EQ(count, static_cast<int>(c.ids.size()) + 1);
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(indexOf(plugin->getParameterId(i)), i) << plugin->getParameterId(i);
            EXPECT_EQ(sum(), count * (count + 1) / 2);
        }
    }
}

TEST_F(PluginGuiSquirrelCreateTest, WithoutAPluginOnlyTheEditorPartsAreBound) {
    useScript(kEditorScript +
              "function has(n) { return (n in getroottable()) ? \"y\" : \"n\"; }\n"
              "print(has(\"gui\") + has(\"os\") + has(\"Presets\") + has(\"OSRect\") + "
              "has(\"userDataSize\") + \"/\" + has(\"ParameterFormat\") + has(\"notifier\") + "
              "has(\"Speaker\") + has(\"dsp\") + has(\"save\") + has(\"load\") + \"/\" + "
              "has(\"getPostedNotifications\") + \"\\n\");\n"
              "try { getPostedNotifications(); print(\"bound\\n\"); } catch (e) "
              "{ print(\"unbound\\n\"); }\n");
    os.systemScale = 1.5f;
    std::string out;
    ASSERT_TRUE(createCapturing(nullptr, out));
    // The five editor names are bound and the six plug-in names are not; getPostedNotifications
    // exists but throws when called, which prints "unbound".
    EXPECT_NE(out.find("yyyyy/nnnnnn/y\n"), std::string::npos) << out;
    EXPECT_NE(out.find("unbound\n"), std::string::npos) << out;
    EXPECT_NE(out.find("scale 1.5\ninit\n"), std::string::npos) << out;
}

TEST_F(PluginGuiSquirrelCreateTest, AMissingInitIsReportedAndCreationGoesOn) {
    useScript("function setScaleFactor(s) { return s; }\n");
    usePlugin();
    std::string out;
    EXPECT_TRUE(createCapturing(plugin, out));
    EXPECT_NE(out.find("Script error: Function init() not found!\n"), std::string::npos) << out;
    EXPECT_EQ(queries().back(), "guiCreate");
}

TEST_F(PluginGuiSquirrelCreateTest, AFailingEditorScriptAnswersFalseAndLeavesNoEngine) {
    // Each round rebuilds the fixture with TearDown and SetUp, because a gui accepts only one
    // script.
    for (const char* broken : {"throw \"no\";\n", "function ( {\n"}) {
        SCOPED_TRACE(broken);
        TearDown();
        SetUp();
        useScript(broken);
        usePlugin();
        std::string out;
        EXPECT_FALSE(createCapturing(plugin, out));
        EXPECT_NE(out.find("Script execution error!\n"), std::string::npos) << out;
        EXPECT_EQ(gui->engine(), nullptr);
        EXPECT_TRUE(queries().empty());
        // No observer is left behind: a notification reaches nothing.
        std::int32_t index = 0;
        // False shows that the failed create left no observer registered with the plug-in.
        EXPECT_FALSE(plugin->notifyObservers(ParameterValueChanged, &index));
    }
}

TEST_F(PluginGuiSquirrelCreateTest, WithoutEditorScriptTheMissingScaleFunctionThrows) {
    usePlugin();
    std::string out;
    // With no script there is no setScaleFactor, so create throws after registerSquirrel and
    // before guiCreate.
    EXPECT_THROW(createCapturing(plugin, out), Sqrat::Exception);
    // The engine is stored and the plug-in's API bound; "guiCreate" was not sent.
    EXPECT_NE(gui->engine(), nullptr);
    EXPECT_EQ(queries(), (std::vector<std::string>{"registerSquirrel"}));
}

TEST_F(PluginGuiSquirrelCreateTest, ReinitTwiceInOneCallRebuildsTwice) {
    useScript(kEditorScript +
              "function tick() { print(\"reinit \" + reinit() + \" \" + reinit() + \"\\n\"); }\n");
    usePlugin();
    std::string out;
    ASSERT_TRUE(createCapturing(plugin, out)) << out;
    testing::internal::CaptureStdout();
    gui->tick();
    out = testing::internal::GetCapturedStdout();
    // Both reinit() calls run before print, so two full rebuilds print before "reinit true true";
    // each rebuild sends guiDestroy, registerSquirrel and guiCreate.
    EXPECT_EQ(out, "top\nscale 1\ninit\ntop\nscale 1\ninit\nreinit true true\n");
    EXPECT_NE(gui->engine(), nullptr);
    EXPECT_EQ(queries(),
              (std::vector<std::string>{"registerSquirrel", "guiCreate", "guiDestroy", "registerSquirrel",
                                        "guiCreate", "guiDestroy", "registerSquirrel", "guiCreate"}));
    testing::internal::CaptureStdout();
    // The rebuilt engine has its own tick, so a second tick rebuilds twice again.
    gui->tick();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("reinit true true\n"), std::string::npos);
}

TEST_F(PluginGuiSquirrelCreateTest, ReinitFromInitDuringCreation) {
    useScript("class Parameter { constructor(i) {} }\n"
              "function setScaleFactor(s) { return s; }\n"
              "function init() {\n"
              "  if (getClipboardText() == \"again\") { setClipboardText(\"\"); print(\"inner \" + reinit() "
              "+ \"\\n\"); }\n"
              "  print(\"init\\n\");\n"
              "}\n");
    usePlugin();
    // init clears the clipboard before calling reinit, so the rebuilt engine's init does not call
    // reinit again; its "init" prints before the outer "inner true".
    os.clipboard = "again";
    std::string out;
    ASSERT_TRUE(createCapturing(plugin, out));
    EXPECT_EQ(out, "init\ninner true\ninit\n");
    ASSERT_NE(gui->engine(), nullptr);
    // The rebuilt engine announced itself; the replaced one did not.
    EXPECT_EQ(queries(),
              (std::vector<std::string>{"registerSquirrel", "guiDestroy", "registerSquirrel", "guiCreate"}));
    testing::internal::CaptureStdout();
    // The call must reach the rebuilt engine; that engine's setScaleFactor prints nothing, so any
    // output here would be an error message.
    gui->setScaleFactor(1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(PluginGuiSquirrelCreateTest, ReinitWithAFailingScriptLeavesNoEngine) {
    useScript(kEditorScript + "if (getClipboardText() == \"fail\") throw \"broken\";\n"
                              "function tick() { print(\"reinit \" + reinit() + \"\\n\"); }\n");
    usePlugin();
    std::string out;
    ASSERT_TRUE(createCapturing(plugin, out));
    // The first create ran with the clipboard not set to "fail", so only the rebuild throws at top
    // level, making reinit return false and drop the engine.
    os.clipboard = "fail";
    testing::internal::CaptureStdout();
    gui->tick();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Script execution error!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("reinit false\n"), std::string::npos) << out;
    EXPECT_EQ(gui->engine(), nullptr);
    gui->tick();
    // With no engine left, both tick and the hit test must still work; the hit test answers -1.
    EXPECT_EQ(gui->getParameterIndexAt(0, 1, 1), -1);
}

TEST_F(PluginGuiSquirrelCreateTest, EachEngineStartsClean) {
    // Engines opened and closed in turn often land at the same address.
    useScript(kEditorScript + "print(gui.platformId() + \" \" + typeof os.getSystemScale() + \"\\n\");\n");
    std::string out;
    // Create is called twenty times on one gui with no plug-in, and every engine must bind gui and
    // os afresh.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(createCapturing(nullptr, out));
        ASSERT_NE(out.find("mac float\n"), std::string::npos) << round << ": " << out;
    }
}

TEST_F(PluginGuiSquirrelCreateTest, SetScriptOnlyWhenNoneIsHeld) {
    static const unsigned char kOther[] = "print(1);";
    useScript(kEditorScript);
    // sizeof - 1 leaves out the terminating NUL; the call fails because a script is already held.
    EXPECT_FALSE(gui->setScript(kOther, sizeof kOther - 1, false));
    EXPECT_FALSE(PluginGuiSquirrel(nullptr, 0, false).setScript(nullptr, 0, false));
}

} // namespace plugin_gui_squirrel_create_test
} // namespace Toolkit::test
