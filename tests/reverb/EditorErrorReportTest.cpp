// Every root function the editor object calls, replaced by one that fails inside an anonymous
// function (directly, and through the script library's callbacks): the error report prints the
// call stack with the anonymous frames' fallback names, and reads only live memory (these tests run
// under AddressSanitizer too).

#include "EditorScriptFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace editor_error_report_test {

namespace {

using Toolkit::PluginGuiSquirrel;

// Names one root function of the editor script and a call that makes the editor invoke it; the
// arguments are fixed sample values, with window id 0 for the calls that take one.
struct Entry {
    const char* name;
    std::function<void(PluginGuiSquirrel&)> call;
};

// Built once on the first call as a function-local static and shared by every parameter of the
// suite; the test walks it in order.
const std::vector<Entry>& entries() {
    static const std::vector<Entry> all = {
        {"paint", [](PluginGuiSquirrel& e) { e.paint(0); }},
        {"mouseDown", [](PluginGuiSquirrel& e) { e.mouseDown(0, 10, 10, 1); }},
        {"mouseUp", [](PluginGuiSquirrel& e) { e.mouseUp(0, 10, 10, 1); }},
        {"mouseMove", [](PluginGuiSquirrel& e) { e.mouseMove(0, 10, 10); }},
        {"mouseWheel", [](PluginGuiSquirrel& e) { e.mouseWheel(0, 10, 10, 0.0f, 1.0f); }},
        {"mouseLeave", [](PluginGuiSquirrel& e) { e.mouseLeave(0); }},
        {"keyDown", [](PluginGuiSquirrel& e) { e.keyDown(0, halvo::test::keys::kKeyLeft); }},
        {"keyUp", [](PluginGuiSquirrel& e) { e.keyUp(0, halvo::test::keys::kKeyLeft); }},
        {"textInput", [](PluginGuiSquirrel& e) { e.textInput(0, "a"); }},
        {"modifiersChanged", [](PluginGuiSquirrel& e) { e.modifiersChanged(0); }},
        {"tick", [](PluginGuiSquirrel& e) { e.tick(); }},
        {"dragEnter", [](PluginGuiSquirrel& e) { e.dragEnter(0, 10, 10, 0, "/tmp/a.wav"); }},
        {"dragMove", [](PluginGuiSquirrel& e) { e.dragMove(0, 10, 10); }},
        {"dragLeave", [](PluginGuiSquirrel& e) { e.dragLeave(0); }},
        {"dragDrop", [](PluginGuiSquirrel& e) { e.dragDrop(0, 10, 10, 0, "/tmp/a.wav"); }},
        {"getDragDropEnabled", [](PluginGuiSquirrel& e) { e.getDragDropEnabled(0); }},
        {"getParameterIndexAt", [](PluginGuiSquirrel& e) { e.getParameterIndexAt(0, 10, 10); }},
        {"closeWindow", [](PluginGuiSquirrel& e) { e.closeWindow(0); }},
        {"setWindowGeometry", [](PluginGuiSquirrel& e) { e.setWindowGeometry(0, 0, 0, 960, 670); }},
        {"setWindowScale", [](PluginGuiSquirrel& e) { e.setWindowScale(0, 1.0f); }},
        {"setScaleFactor", [](PluginGuiSquirrel& e) { e.setScaleFactor(1.0f); }},
        {"windowDestroyed", [](PluginGuiSquirrel& e) { e.windowDestroyed(7); }},
        {"getPixels", [](PluginGuiSquirrel& e) { e.getPixels(0); }},
        {"getWidth", [](PluginGuiSquirrel& e) { e.getWidth(0); }},
        {"getHeight", [](PluginGuiSquirrel& e) { e.getHeight(0); }},
        {"getMinWidth", [](PluginGuiSquirrel& e) { e.getMinWidth(0); }},
        {"getMinHeight", [](PluginGuiSquirrel& e) { e.getMinHeight(0); }},
        {"getMaxWidth", [](PluginGuiSquirrel& e) { e.getMaxWidth(0); }},
        {"getMaxHeight", [](PluginGuiSquirrel& e) { e.getMaxHeight(0); }},
        {"getBytesPerRow", [](PluginGuiSquirrel& e) { e.getBytesPerRow(0); }},
        {"getWindowIds",
         [](PluginGuiSquirrel& e) {
             // Sized to kMaxWindowIds so the call has room for every id it may write.
             std::vector<int> ids(PluginGuiSquirrel::kMaxWindowIds);
             e.getWindowIds(ids.data());
         }},
        {"getParentWindowId", [](PluginGuiSquirrel& e) { e.getParentWindowId(0); }},
        {"getWindowFlags", [](PluginGuiSquirrel& e) { e.getWindowFlags(0); }},
        {"getWindowTitle",
         [](PluginGuiSquirrel& e) {
             // Sized to kMaxTitleBytes so the call has room for the title text it may write.
             std::vector<char> title(PluginGuiSquirrel::kMaxTitleBytes);
             e.getWindowTitle(0, title.data());
         }},
        {"getWindowAlpha", [](PluginGuiSquirrel& e) { e.getWindowAlpha(0); }},
        {"getWindowX", [](PluginGuiSquirrel& e) { e.getWindowX(0); }},
        {"getWindowY", [](PluginGuiSquirrel& e) { e.getWindowY(0); }},
        {"isWindowVisible", [](PluginGuiSquirrel& e) { e.isWindowVisible(0); }},
        {"sendNotification",
         [](PluginGuiSquirrel& e) {
             // The notification carries a pointer to this local, which lives until notify returns.
             std::int32_t id = 5;
             e.notify(Toolkit::ScriptNotification, &id);
         }},
    };
    return all;
}

// How the replacement reaches its anonymous function, and the named frame that shows on the way.
struct Route {
    // Also names the route in the thrown text, so each report can be told apart.
    const char* name;
    const char* body; // MARK stands for the thrown text
    // Frame expected after the anonymous one; null for the direct route, where only the anonymous
    // frame is checked.
    const char* namedFrame;
};

// Three of the four routes throw from inside a library callback, which puts a named frame after
// the anonymous one in the call stack.
const Route kRoutes[] = {
    {"direct", "throw MARK;", nullptr},
    {"map", "map([1], function(x) { throw MARK; });", "*FUNCTION [map()]"},
    {"filter", "filter([1], function(x) { throw MARK; });", "*FUNCTION [filter()]"},
    {"FunctionList", "var list = FunctionList(); list.add(function() { throw MARK; }); list.call();",
     "*FUNCTION [call()]"},
};

// Puts the quoted mark where each MARK stands: with mark "m", "throw MARK;" becomes "throw
// \"m\";". The search goes on from at + mark.size(), inside the text just put in.
std::string replaced(std::string body, const std::string& mark) {
    for (size_t at = body.find("MARK"); at != std::string::npos; at = body.find("MARK", at + mark.size()))
        body.replace(at, 4, "\"" + mark + "\"");
    return body;
}

class EditorErrorReportTest : public halvo::test::EditorScriptFixture {};

// For every entry and every route, the root function is replaced, called once, and the last error
// report in the capture is checked.
TEST_P(EditorErrorReportTest, EveryEntryReportsAThrowingAnonymousFunctionWithItsCallStack) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    for (const Entry& entry : entries()) {
        const std::string name = entry.name;
        // Keeps the script's own function, or null when the root table has no such slot, so that
        // it can be put back after the routes.
        run("::savedEntry := (\"" + name + "\" in ::getroottable()) ? ::" + name + " : null;");
        for (const Route& route : kRoutes) {
            const std::string mark = "failed in " + name + " by " + route.name;
            // The new slot replaces the function; function(...) accepts whatever arguments the
            // editor passes.
            run("::" + name + " := function(...) { " + replaced(route.body, mark) + " };");
            entry.call(*editor);
            const std::string text = capture->text();
            // rfind picks the latest report with this mark, so reports left in the capture by
            // earlier entries or routes cannot satisfy this one.
            const size_t report = text.rfind("AN ERROR HAS OCCURRED [" + mark + "]");
            ASSERT_NE(report, std::string::npos) << mark << "\n" << text;
            const std::string after = text.substr(report);
            const size_t anonymous = after.find("*FUNCTION [unknown()]");
            EXPECT_NE(anonymous, std::string::npos) << mark << "\n" << after;
            if (route.namedFrame != nullptr) {
                // Searched from the anonymous frame's position, so the named frame must come after
                // it in the stack text; when the anonymous frame is missing the search starts at
                // npos and fails as well.
                EXPECT_NE(after.find(route.namedFrame, anonymous), std::string::npos) << mark << "\n"
                                                                                      << after;
            }
            EXPECT_NE(after.find("LOCALS"), std::string::npos) << mark;
        }
        // Puts the saved function back, or deletes the slot when there was none, so later entries
        // run against the script as it was.
        run("if (::savedEntry == null) delete ::" + name + "; else ::" + name + " := ::savedEntry;");
    }
}

// One backing scale only.
INSTANTIATE_TEST_SUITE_P(Scales, EditorErrorReportTest, testing::Values(1.0));

} // namespace

} // namespace editor_error_report_test
