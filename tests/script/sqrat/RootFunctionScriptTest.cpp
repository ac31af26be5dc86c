#include "SqratHarness.h"

#include "script/sqrat/Class.h"
#include "script/sqrat/RootFunctionScript.h"
#include "script/sqrat/RootTable.h"

#include <gtest/gtest.h>

#include <string>

namespace Sqrat::test {
namespace root_function_script_test {
namespace {

TEST(RootFunctionScriptTest, WrapperTextsForNoneToEightArguments) {
    struct Case {
        int count;
        const char* text;
    };
    const Case cases[] = {
        {0, "function getCursorX() { return ::os.getCursorX(); }\n"},
        {1, "function getCursorX(a) { return ::os.getCursorX(a); }\n"},
        {2, "function getCursorX(a, b) { return ::os.getCursorX(a, b); }\n"},
        {3, "function getCursorX(a, b, c) { return ::os.getCursorX(a, b, c); }\n"},
        {8,
         "function getCursorX(a, b, c, d, e, f, g, h) { return ::os.getCursorX(a, b, c, d, e, f, g, h); }\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeRootFunctionScript("os", "getCursorX", c.count), c.text) << c.count;
    EXPECT_EQ(makeRootFunctionScript("gui", "nodeToString", "(a, b)"),
              "function nodeToString(a, b) { return ::gui.nodeToString(a, b); }\n");
    EXPECT_EQ(makeRootFunctionScript("plugin", "loadBitmapAsync", RootFunctionScript::argumentList(3)),
              "function loadBitmapAsync(a, b, c) { return ::plugin.loadBitmapAsync(a, b, c); }\n");
    EXPECT_EQ(RootFunctionScript::argumentList(7), "(a, b, c, d, e, f, g)");
    EXPECT_THROW(RootFunctionScript::argumentList(9), Exception);
    EXPECT_THROW(RootFunctionScript::argumentList(-1), Exception);
}

struct Window {
    int width = 640;
    int area(int h) const { return width * h; }
    int sum8(int a, int b, int c, int d, int e, int f, int g, int h) const {
        return a + b + c + d + e + f + g + h;
    }
};

TEST(RootFunctionScriptTest, TheRunnerDefinesRootFunctionsThatForwardToTheObject) {
    SqratHarness h;
    HSQUIRRELVM v = h.vm();
    Window window;
    Class<Window> cls(v, "Window");
    cls.Func("area", &Window::area).Func("sum8", &Window::sum8);
    RootTable(v).Bind("Window", cls).SetInstance("win", &window);
    const std::string wrappers =
        makeRootFunctionScript("win", "area", 1) + makeRootFunctionScript("win", "sum8", 8);
    RootFunctionScript::run(v, wrappers, "Method to root function script execution for class Window failed!");
    EXPECT_EQ(sq_gettop(v), 0);
    EXPECT_EQ(h.eval<int>("area(2)"), 1280);
    EXPECT_EQ(h.eval<int>("sum8(1, 2, 3, 4, 5, 6, 7, 8)"), 36);
    // A wrapper called with too few arguments reaches the native with too few.
    EXPECT_EQ(h.errorOf("area();"), "wrong number of parameters");
}

TEST(RootFunctionScriptTest, AFailingScriptThrowsTheCallersText) {
    SqratHarness h;
    HSQUIRRELVM v = h.vm();
    const char* kFailure = "Method to root function script execution for class PluginGuiSquirrel failed!";
    for (const char* text : {"function broken( { }\n", "throw \"at run time\";\n"}) {
        try {
            RootFunctionScript::run(v, text, kFailure);
            ADD_FAILURE() << text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), kFailure);
        }
        EXPECT_EQ(sq_gettop(v), 0);
    }
}

} // namespace
} // namespace root_function_script_test
} // namespace Sqrat::test
