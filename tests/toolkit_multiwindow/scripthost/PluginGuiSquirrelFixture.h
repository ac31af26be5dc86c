#pragma once

// An editor object over an engine the test opens itself (the editor's own creation is elsewhere):
// standard libraries, the "gui" object and the root natives bound, a test script run, and the
// engine handed to the editor. Prints of the engine are collected.

#include "tests/script/ScriptHarness.h"
#include "tests/support/FakePlugin.h"
#include "toolkit_multiwindow/scripthost/PluginGuiSquirrel.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace Toolkit::test {

class PluginGuiSquirrelFixture : public testing::Test {
  public:
    static std::string& printed() {
        static std::string text;
        return text;
    }
    static std::vector<std::string>& events() {
        static std::vector<std::string> list;
        return list;
    }

    static void capturePrint(HSQUIRRELVM, const SQChar* format, ...) {
        va_list args;
        va_start(args, format);
        halvo::script::test::appendPrinted(printed(), format, args);
        va_end(args);
    }

    // mark(text): appends text to events().
    static SQInteger mark(HSQUIRRELVM v) {
        events().push_back(sq_gettop(v) >= 2 ? sqText(v, 2) : std::string());
        return 0;
    }
    // testPointer(): a user pointer with a known address.
    static SQInteger testPointer(HSQUIRRELVM v) {
        sq_pushuserpointer(v, reinterpret_cast<SQUserPointer>(kTestPointer));
        return 1;
    }
    // closeSentinel(): a userdata that marks "closed" when the engine releases it.
    static SQInteger closeSentinel(HSQUIRRELVM v) {
        sq_newuserdata(v, 1);
        sq_setreleasehook(v, -1, [](SQUserPointer, SQInteger) -> SQInteger {
            events().push_back("closed");
            return 0;
        });
        return 1;
    }

    static constexpr std::uintptr_t kTestPointer = 0x1234;

    void SetUp() override {
        printed().clear();
        events().clear();
        gui = new PluginGuiSquirrel(nullptr, 0, false);
    }
    void TearDown() override {
        if (gui != nullptr) {
            // Tests hand the editor nodes of their own; only a plug-in's outlives the test body.
            gui->setMetaNode(nullptr);
            gui->destroy();
        }
        gui = nullptr;
        if (plugin != nullptr)
            plugin->destroy();
        plugin = nullptr;
    }

    // A new engine running `script`, adopted by `editor`; the plug-in (may be null) attached.
    static HSQUIRRELVM openEngine(PluginGuiSquirrel& editor, const std::string& script,
                                  PluginInterface* withPlugin) {
        HSQUIRRELVM v = sq_open(1024, 1 << 20, 1 << 20);
        sq_setprintfunc(v, &capturePrint);
        halvo::script::test::registerStdLibs(v);
        editor.adoptEngine(v, withPlugin, nullptr);
        editor.bindGuiObject(v);
        if (withPlugin != nullptr)
            PluginGuiSquirrel::bindStateNatives(v);
        PluginGuiSquirrel::bindUserDataNatives(v);
        sq_pushroottable(v);
        for (auto [name, f] : {std::pair{"mark", &mark}, std::pair{"testPointer", &testPointer},
                               std::pair{"closeSentinel", &closeSentinel}}) {
            sq_pushstring(v, name, -1);
            sq_newclosure(v, f, 0);
            sq_newslot(v, -3, SQFalse);
        }
        sq_pop(v, 1);
        const SQInteger top = sq_gettop(v);
        EXPECT_TRUE(SQ_SUCCEEDED(
            sq_compilebuffer(v, script.data(), static_cast<SQInteger>(script.size()), "test.nut", SQTrue)));
        sq_pushroottable(v);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue))) << printed();
        sq_settop(v, top);
        return v;
    }

    HSQUIRRELVM start(const std::string& script, bool withPlugin = false) {
        if (withPlugin && plugin == nullptr)
            plugin = halvo::test::FakePluginKit::create(halvo::test::FakePluginConfig{});
        return openEngine(*gui, script, withPlugin ? plugin : nullptr);
    }

    // The text form of root slot `name` of the editor's engine ("" when missing).
    std::string rootText(const char* name) const { return rootTextOf(gui->engine(), name); }

    static std::string rootTextOf(HSQUIRRELVM v, const char* name) {
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        std::string out;
        if (SQ_SUCCEEDED(sq_get(v, -2)))
            out = sqText(v, -1);
        sq_settop(v, top);
        return out;
    }

    static std::string sqText(HSQUIRRELVM v, SQInteger idx) {
        sq_tostring(v, idx);
        const SQChar* s = nullptr;
        sq_getstring(v, -1, &s);
        std::string out = s != nullptr ? s : "";
        sq_pop(v, 1);
        return out;
    }

    PluginGuiSquirrel* gui = nullptr;
    halvo::test::FinalFakePlugin* plugin = nullptr;
};

} // namespace Toolkit::test
