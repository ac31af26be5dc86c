#pragma once
// The plug-in's script objects as the editor binds them: a plug-in from the factory over this
// build's init preset, in a folder root of its own, registered into a fresh engine through its
// answer to "registerSquirrel". The engine's prints stay captured (the registration hands them to
// the log), and a few script helpers print values the way the tables expect them.

#include "PluginTestSupport.h"

#include "script/SquirrelApi.h"
#include "tests/script/ScriptHarness.h"

#include <memory>
#include <string>

namespace halvo::test {

// show(v): arrays as "[a, b]", null as "null", everything else in its text form.
// say(v): prints show(v) and a newline. attempt(f): show(f()), or "error: <text>" when f raises.
inline constexpr char kPluginScriptHelpers[] = R"(
function show(v) {
    if (typeof v == "array") {
        var s = "[";
        foreach (i, e in v) {
            if (i > 0)
                s += ", ";
            s += show(e);
        }
        return s + "]";
    }
    if (v == null)
        return "null";
    return "" + v;
}
function say(v) { print(show(v) + "\n"); }
function attempt(f) {
    try {
        return show(f());
    } catch (e) {
        return "error: " + e;
    }
}
)";

class PluginScriptFixture : public PluginFolderTest {
  protected:
    void SetUp() override {
        installPreset();
        plugin = makePlugin();
        engine = std::make_unique<script::test::ScriptHarness>();
        ASSERT_TRUE(registerInto(*engine));
    }

    void TearDown() override {
        // The editor closes its engine before the host destroys the plug-in.
        engine.reset();
        plugin.reset();
    }

    // Binds the plug-in into `harness`'s engine and gives the engine back its capturing print.
    bool registerInto(script::test::ScriptHarness& harness) {
        const SQPRINTFUNCTION capture = sq_getprintfunc(harness.vm());
        const bool answered = plugin->queryProperty("registerSquirrel", harness.vm(), 0);
        sq_setprintfunc(harness.vm(), capture);
        harness.run(kPluginScriptHelpers);
        return answered;
    }

    // What `source` printed, followed by "error: <text>" when it ended in an uncaught error.
    std::string run(const std::string& source) { return runIn(*engine, source); }

    static std::string runIn(script::test::ScriptHarness& harness, const std::string& source) {
        const script::test::ScriptRun result = harness.run(source);
        std::string out = result.printed;
        if (!result.compileError.empty())
            out += "compile error: " + result.compileError;
        if (!result.error.empty())
            out += "error: " + result.error;
        return out;
    }

    tarrow::Plugin& reverbPlugin() { return reverb(*plugin); }

    PluginPointer plugin;
    std::unique_ptr<script::test::ScriptHarness> engine;
};

} // namespace halvo::test
