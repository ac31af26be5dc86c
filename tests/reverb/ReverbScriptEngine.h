#pragma once
// An editor engine over a real plug-in with the plug-in's own script objects bound as the editor's
// creation binds them: the standard libraries, "gui", then "impulse_vm", "eq_parameter_wrapper"
// and "interplugin_vm" with their root wrappers. The editor observes the plug-in's script
// notifications, so "ImpulseModelChanged" reaches the script's "sendNotification". Prints and
// script errors are collected per run. GUI (test) thread only.

#include "reverb/ImpulseViewModelScriptApi.h"
#include "reverb/InterPluginScriptApi.h"
#include "reverb/Plugin.h"
#include "tests/script/ScriptHarness.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "toolkit_multiwindow/scripthost/PluginGuiSquirrel.h"

#include <cstdarg>
#include <string>

namespace halvo::test {

class ReverbScriptEngine {
  public:
    explicit ReverbScriptEngine(tarrow::Plugin& plugin)
        : editor(new Toolkit::PluginGuiSquirrel(nullptr, 0, false)) {
        HSQUIRRELVM v = sq_open(1024, 1 << 20, 1 << 20);
        sq_setprintfunc(v, &ReverbScriptEngine::capturePrint);
        script::test::registerStdLibs(v);
        editor->adoptEngine(v, &plugin, nullptr);
        editor->bindGuiObject(v);
        tarrow::registerImpulseViewModelApi(plugin, v);
        tarrow::registerInterPluginApi(plugin, v);
        plugin.addObserver(editor, Toolkit::ScriptNotification);
    }
    // The editor leaves the plug-in's observers and closes its engine.
    ~ReverbScriptEngine() { editor->destroy(); }
    ReverbScriptEngine(const ReverbScriptEngine&) = delete;
    ReverbScriptEngine& operator=(const ReverbScriptEngine&) = delete;

    HSQUIRRELVM vm() const { return editor->engine(); }

    // Runs `source` with the root table as `this`: what it printed, then "error: <text>" when it
    // raised (or "compile error" when it did not compile).
    std::string run(const std::string& source) {
        printed().clear();
        HSQUIRRELVM v = vm();
        const SQInteger top = sq_gettop(v);
        std::string out;
        if (SQ_FAILED(sq_compilebuffer(v, source.data(), static_cast<SQInteger>(source.size()), "test.nut",
                                       SQFalse))) {
            sq_settop(v, top);
            return "compile error";
        }
        sq_pushroottable(v);
        const bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse));
        out = printed();
        if (!ok) {
            sq_getlasterror(v);
            sq_tostring(v, -1);
            const SQChar* text = nullptr;
            sq_getstring(v, -1, &text);
            out += std::string("error: ") + (text != nullptr ? text : "");
        }
        sq_settop(v, top);
        return out;
    }

  private:
    static std::string& printed() {
        static std::string text;
        return text;
    }
    static void capturePrint(HSQUIRRELVM, const SQChar* format, ...) {
        va_list args;
        va_start(args, format);
        script::test::appendPrinted(printed(), format, args);
        va_end(args);
    }

    Toolkit::PluginGuiSquirrel* editor; // deletes itself in destroy
};

} // namespace halvo::test
