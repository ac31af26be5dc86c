#include "toolkit_multiwindow/scripthost/ToolkitScriptApi.h"

#include "support/RecordingOSInterface.h"
#include "tests/script/sqrat/SqratHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Toolkit::test {
namespace toolkit_script_api_os_test {
namespace {

using halvo::test::RecordingOSInterface;

// "os" over a recording window system, with "OSRect" bound as the editor binds it, and a user
// pointer in the root slot "pixels" (scripts get those only from natives).
class ToolkitScriptApiOSTest : public testing::Test {
  protected:
    void SetUp() override {
        ToolkitScriptApi::bindOSInterface(h.vm(), &os);
        ToolkitScriptApi::bindOSRect(h.vm());
        HSQUIRRELVM v = h.vm();
        sq_pushroottable(v);
        sq_pushstring(v, "pixels", -1);
        sq_pushuserpointer(v, pixels);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }

    RecordingOSInterface os;
    Sqrat::test::SqratHarness h;
    unsigned char pixels[16] = {};
};

TEST_F(ToolkitScriptApiOSTest, EveryMethodReachesTheWindowSystemThroughTheObjectAndItsRootWrapper) {
    os.cursorX = 12;
    os.cursorY = -7;
    os.modifiers = 9;
    os.screenWidth = 2560;
    os.screenHeight = 1440;
    os.windowScreenX = 100;
    os.windowScreenY = 200;
    os.windowScale = 1.5f;
    os.systemScale = 2.5f;
    os.clipboard = "hello";
    os.createResult = true;
    struct Case {
        const char* call; // without the object
        const char* result;
        const char* recorded;
    };
    const Case cases[] = {
        {"getCursorX()", "12", "getCursorX"},
        {"getCursorY()", "-7", "getCursorY"},
        {"setCursorPosition(3, 4.9)", "null", "setCursorPosition 3 4"},
        {"setCursor(1.9, true)", "null", "setCursor 1 1"},
        {"setCursorImage(2, ::pixels, 16, 16.5, 1, 2)", "null", "setCursorImage 2 ptr 16 16 1 2"},
        {"setCursorImage(2, null, 0, 0, 0, 0)", "null", "setCursorImage 2 null 0 0 0 0"},
        {"grabMouse(1)", "null", "grabMouse 1"},
        {"releaseMouse(-1.7)", "null", "releaseMouse -1"},
        {"grabKeyboard(false)", "null", "grabKeyboard 0"},
        {"releaseKeyboard(1)", "null", "releaseKeyboard 1"},
        {"createWindow(5)", "true", "createWindow 5"},
        {"destroyWindow(5)", "null", "destroyWindow 5"},
        {"windowGeometryChanged(5)", "null", "windowGeometryChanged 5"},
        {"windowVisibleChanged(5)", "null", "windowVisibleChanged 5"},
        {"setDragDropEnabled(1, \"no\")", "null", "setDragDropEnabled 1 true"},
        {"setDragDropEnabled(1, 0)", "null", "setDragDropEnabled 1 false"},
        {"startDrag(1, 1, 42, ::pixels, 8, 9, 1, 2)", "null", "startDrag 1 1 42 ptr 8 9 1 2"},
        {"startDrag(1, 0, \"/a\\n/b\", null, 0, 0, 0, 0)", "null", "startDrag 1 0 /a\n/b null 0 0 0 0"},
        {"getModifiers()", "9", "getModifiers"},
        {"getScreenWidth(0)", "2560", "getScreenWidth 0"},
        {"getScreenHeight(0)", "1440", "getScreenHeight 0"},
        {"getWindowScreenX(1)", "100", "getWindowScreenX 1"},
        {"getWindowScreenY(1)", "200", "getWindowScreenY 1"},
        {"getWindowScale(1)", "1.5", "getWindowScale 1"},
        {"getSystemScale()", "2.5", "getSystemScale"},
        {"raiseWindow(3)", "null", "raiseWindow 3"},
        {"updateWindow(1, 0, -4, 640, 480.9)", "null", "updateWindow 1 0 -4 640 480"},
        {"setWindowAlpha(1, 1)", "null", "setWindowAlpha 1 1"},
        {"setWindowAlpha(1, 0.25)", "null", "setWindowAlpha 1 0.25"},
        {"setClipboardText(12.5)", "null", "setClipboardText 12.5"},
        {"getClipboardText()", "12.5", "getClipboardText"},
        {"openUrl(\"https://example.com/\")", "null", "openUrl https://example.com/"},
    };
    for (const char* prefix : {"os.", "", "::"}) {
        for (const Case& c : cases) {
            os.calls.clear();
            const std::string expression = std::string(prefix) + c.call;
            EXPECT_EQ(h.eval<std::string>("\"\" + " + expression), c.result) << expression;
            EXPECT_EQ(os.calls, std::vector<std::string>{c.recorded}) << expression;
        }
        os.clipboard = "hello";
    }
}

TEST_F(ToolkitScriptApiOSTest, ScreenWorkAreaIsANewRectangleOwnedByTheScript) {
    os.workArea = {-10, 20, 1910, 1060};
    EXPECT_EQ(h.errorOf("::area := os.getScreenWorkArea(2); ::again := getScreenWorkArea(2);"), "");
    EXPECT_EQ(h.eval<int>("::area.left"), -10);
    EXPECT_EQ(h.eval<int>("::area.top"), 20);
    EXPECT_EQ(h.eval<int>("::area.right"), 1910);
    EXPECT_EQ(h.eval<int>("::area.bottom"), 1060);
    // A copy: changing one leaves the other and the window system alone.
    EXPECT_EQ(h.errorOf("::area.left = 5;"), "");
    EXPECT_EQ(h.eval<int>("::again.left"), -10);
    EXPECT_EQ(os.workArea.left, -10);
    EXPECT_TRUE(h.eval<bool>("::area instanceof ::OSRect"));
    // Scripts may make their own.
    EXPECT_EQ(h.eval<int>("OSRect().right"), 0);
}

TEST_F(ToolkitScriptApiOSTest, AnAbsentClipboardTextIsEmpty) {
    os.clipboardAbsent = true;
    EXPECT_EQ(h.eval<std::string>("getClipboardText()"), "");
}

TEST_F(ToolkitScriptApiOSTest, MisuseFromScriptsIsAScriptError) {
    const char* misuses[] = {
        "os.setCursor(\"a\", 1)",
        "os.setCursor(1)",
        "os.setCursor(1, 2, 3)",
        "setCursor(1)",
        "os.getScreenWidth([])",
        "os.setCursorImage(1, 5, 1, 1, 1, 1)",
        "os.setWindowAlpha(1, \"x\")",
        "os.getCursorX(1)",
        "getroottable()[\"Toolkit::OSInterface\"].getCursorX()",
        "getroottable()[\"Toolkit::OSInterface\"]()",
        "os.getCursorX.call(OSRect())",
        "os.getCursorX.call(null)",
        "OSRect().left = \"x\"",
        "OSRect().nothing",
    };
    for (const char* misuse : misuses) {
        os.calls.clear();
        EXPECT_NE(h.errorOf(std::string(misuse) + ";"), "") << misuse;
        EXPECT_TRUE(os.calls.empty()) << misuse;
    }
    EXPECT_NE(h.errorOf("getroottable()[\"Toolkit::OSInterface\"].getCursorX();")
                  .find("This function isn't static"),
              std::string::npos);
}

// Every method with every kind of value in every argument, one too few and one too many: script
// errors or answers, never a crash (the ASan tree runs this too).
TEST_F(ToolkitScriptApiOSTest, EveryMethodSurvivesEveryKindOfArgument) {
    const char* kinds[] = {"null", "[]", "{}", "\"x\"", "1.5", "true", "-1", "::pixels", "OSRect()"};
    for (const ToolkitScriptApi::WrappedMethod& method : ToolkitScriptApi::osMethods()) {
        const std::string call = std::string("::os.") + method.name;
        for (const char* kind : kinds) {
            for (int count : {method.argumentCount - 1, method.argumentCount, method.argumentCount + 1}) {
                if (count < 0)
                    continue;
                std::string arguments;
                for (int i = 0; i < count; ++i)
                    arguments += std::string(i > 0 ? ", " : "") + kind;
                h.errorOf(call + "(" + arguments + ");");
                EXPECT_NE(h.errorOf(call + ".call(OSRect()" + (count > 0 ? ", " : "") + arguments + ");"), "")
                    << call;
            }
        }
    }
    os.cursorX = 3;
    EXPECT_EQ(h.eval<int>("getCursorX()"), 3);
}

TEST(ToolkitScriptApiOSStandaloneTest, WorkAreaWithoutTheRectangleClassIsAScriptError) {
    RecordingOSInterface os;
    Sqrat::test::SqratHarness h;
    ToolkitScriptApi::bindOSInterface(h.vm(), &os);
    EXPECT_NE(h.errorOf("os.getScreenWorkArea(1);"), "");
}

TEST(ToolkitScriptApiWrapperTest, FiftyWrapperLinesInBindingOrder) {
    const std::vector<std::string> osLines = {
        "function getCursorX() { return ::os.getCursorX(); }\n",
        "function getCursorY() { return ::os.getCursorY(); }\n",
        "function setCursorPosition(a, b) { return ::os.setCursorPosition(a, b); }\n",
        "function setCursor(a, b) { return ::os.setCursor(a, b); }\n",
        "function setCursorImage(a, b, c, d, e, f) { return ::os.setCursorImage(a, b, c, d, e, f); }\n",
        "function grabMouse(a) { return ::os.grabMouse(a); }\n",
        "function releaseMouse(a) { return ::os.releaseMouse(a); }\n",
        "function grabKeyboard(a) { return ::os.grabKeyboard(a); }\n",
        "function releaseKeyboard(a) { return ::os.releaseKeyboard(a); }\n",
        "function createWindow(a) { return ::os.createWindow(a); }\n",
        "function destroyWindow(a) { return ::os.destroyWindow(a); }\n",
        "function windowGeometryChanged(a) { return ::os.windowGeometryChanged(a); }\n",
        "function windowVisibleChanged(a) { return ::os.windowVisibleChanged(a); }\n",
        "function setDragDropEnabled(a, b) { return ::os.setDragDropEnabled(a, b); }\n",
        "function startDrag(a, b, c, d, e, f, g, h) { return ::os.startDrag(a, b, c, d, e, f, g, h); }\n",
        "function getModifiers() { return ::os.getModifiers(); }\n",
        "function getScreenWidth(a) { return ::os.getScreenWidth(a); }\n",
        "function getScreenHeight(a) { return ::os.getScreenHeight(a); }\n",
        "function getScreenWorkArea(a) { return ::os.getScreenWorkArea(a); }\n",
        "function getWindowScreenX(a) { return ::os.getWindowScreenX(a); }\n",
        "function getWindowScreenY(a) { return ::os.getWindowScreenY(a); }\n",
        "function getWindowScale(a) { return ::os.getWindowScale(a); }\n",
        "function getSystemScale() { return ::os.getSystemScale(); }\n",
        "function raiseWindow(a) { return ::os.raiseWindow(a); }\n",
        "function updateWindow(a, b, c, d, e) { return ::os.updateWindow(a, b, c, d, e); }\n",
        "function setWindowAlpha(a, b) { return ::os.setWindowAlpha(a, b); }\n",
        "function setClipboardText(a) { return ::os.setClipboardText(a); }\n",
        "function getClipboardText() { return ::os.getClipboardText(); }\n",
        "function openUrl(a) { return ::os.openUrl(a); }\n",
    };
    const std::vector<std::string> notifierLines = {
        "function postNotification(a) { return ::notifier.postNotification(a); }\n",
    };
    const std::vector<std::string> dspLines = {
        "function getProductText() { return ::dsp.getProductText(); }\n",
        "function getManufacturerText() { return ::dsp.getManufacturerText(); }\n",
        "function getVersionText() { return ::dsp.getVersionText(); }\n",
        "function getSampleRate() { return ::dsp.getSampleRate(); }\n",
        "function getParameterCount() { return ::dsp.getParameterCount(); }\n",
        "function getParameterId(a) { return ::dsp.getParameterId(a); }\n",
        "function getParameterIndex(a) { return ::dsp.getParameterIndex(a); }\n",
        "function getParameterIndexFromHostIndex(a) { return ::dsp.getParameterIndexFromHostIndex(a); }\n",
        "function getParameterName(a) { return ::dsp.getParameterName(a); }\n",
        "function getParameterDefaultValue(a) { return ::dsp.getParameterDefaultValue(a); }\n",
        "function getParameterValue(a) { return ::dsp.getParameterValue(a); }\n",
        "function setParameterValue(a, b) { return ::dsp.setParameterValue(a, b); }\n",
        "function getParameterMappedValue(a) { return ::dsp.getParameterMappedValue(a); }\n",
        "function setParameterMappedValue(a, b) { return ::dsp.setParameterMappedValue(a, b); }\n",
        "function setParameterEditing(a, b) { return ::dsp.setParameterEditing(a, b); }\n",
        "function isParameterEditing(a) { return ::dsp.isParameterEditing(a); }\n",
        "function isParameterAutomatable(a) { return ::dsp.isParameterAutomatable(a); }\n",
        "function getParameterFormat(a) { return ::dsp.getParameterFormat(a); }\n",
        "function getHostName() { return ::dsp.getHostName(); }\n",
        "function getPluginFormat() { return ::dsp.getPluginFormat(); }\n",
    };
    struct Object {
        const char* name;
        const std::vector<ToolkitScriptApi::WrappedMethod>& methods;
        const std::vector<std::string>& lines;
    };
    const Object objects[] = {{"os", ToolkitScriptApi::osMethods(), osLines},
                              {"notifier", ToolkitScriptApi::notifierMethods(), notifierLines},
                              {"dsp", ToolkitScriptApi::pluginMethods(), dspLines}};
    std::size_t total = 0;
    for (const Object& o : objects) {
        std::string expected;
        for (const std::string& line : o.lines)
            expected += line;
        EXPECT_EQ(ToolkitScriptApi::wrapperScript(o.name, o.methods), expected) << o.name;
        EXPECT_EQ(o.methods.size(), o.lines.size()) << o.name;
        total += o.methods.size();
    }
    EXPECT_EQ(ToolkitScriptApi::osMethods().size(), 29u);
    EXPECT_EQ(ToolkitScriptApi::notifierMethods().size(), 1u);
    EXPECT_EQ(ToolkitScriptApi::pluginMethods().size(), 20u);
    EXPECT_EQ(total, 50u);
}

TEST(ToolkitScriptApiWrapperTest, AFailingWrapperScriptThrowsItsObjectsText) {
    struct Case {
        const char* script;
        const char* text;
    };
    const Case cases[] = {
        {"function broken( {", ToolkitScriptApi::kOSWrapperFailure},
        {"throw \"no\";", ToolkitScriptApi::kNotifierWrapperFailure},
        {"::missing.call();", ToolkitScriptApi::kPluginWrapperFailure},
    };
    for (const Case& c : cases) {
        Sqrat::test::SqratHarness h;
        const SQInteger top = sq_gettop(h.vm());
        try {
            ToolkitScriptApi::runRootWrappers(h.vm(), c.script, c.text);
            ADD_FAILURE() << "no throw: " << c.script;
        } catch (const char* thrown) {
            EXPECT_EQ(thrown, c.text);
        }
        EXPECT_EQ(sq_gettop(h.vm()), top);
    }
    EXPECT_STREQ(ToolkitScriptApi::kOSWrapperFailure,
                 "Method to root function script execution for class Toolkit::OSInterface failed!");
    EXPECT_STREQ(ToolkitScriptApi::kNotifierWrapperFailure,
                 "Method to root function script execution for class Toolkit::INotifier failed!");
    EXPECT_STREQ(ToolkitScriptApi::kPluginWrapperFailure,
                 "Method to root function script execution for class AudioPluginBase failed!");
}

// A root table that refuses new slots makes the real wrapper run fail.
TEST(ToolkitScriptApiWrapperTest, BindingThrowsTheTextWhenItsWrappersCannotBeDefined) {
    RecordingOSInterface os;
    Sqrat::test::SqratHarness h;
    ASSERT_EQ(h.errorOf("::locked := { _newslot = function(k, v) { throw \"locked\"; } };"), "");
    HSQUIRRELVM v = h.vm();
    sq_pushroottable(v);
    sq_pushstring(v, "locked", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setdelegate(v, -2)));
    sq_pop(v, 1);
    try {
        ToolkitScriptApi::bindOSInterface(h.vm(), &os);
        ADD_FAILURE() << "no throw";
    } catch (const char* thrown) {
        EXPECT_STREQ(thrown, ToolkitScriptApi::kOSWrapperFailure);
    }
}

} // namespace
} // namespace toolkit_script_api_os_test
} // namespace Toolkit::test
