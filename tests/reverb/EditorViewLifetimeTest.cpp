// The host may delete the view the scripts reach as "os" in the middle of a script call (it closes
// the editor while a file panel is open, or a native ends it). The editor waits for the call to
// return; whatever the rest of the call asks of the window layer fails as a script error instead
// of reaching the freed view. Under AddressSanitizer a use of the freed view fails the run.

#include "EditorScriptFixture.h"

#include "platform/PanelRunner.h"
#include "script/SquirrelApi.h"
#include "toolkit_multiwindow/scripthost/WindowLayerLink.h"

#include <gtest/gtest.h>

#include <string>

namespace editor_view_lifetime_test {

namespace {

class EditorViewLifetimeTest : public halvo::test::EditorScriptFixture {
  protected:
    static EditorViewLifetimeTest*& current() {
        static EditorViewLifetimeTest* test = nullptr;
        return test;
    }

    ~EditorViewLifetimeTest() override {
        platform::PanelRunner::setRunner({});
        current() = nullptr;
    }

    // The root native "closeView": the host deletes the view, as when it closes the editor.
    void bindCloseView() {
        current() = this;
        HSQUIRRELVM v = editor->engine();
        sq_pushroottable(v);
        sq_pushstring(v, "closeView", -1);
        sq_newclosure(
            v,
            [](HSQUIRRELVM) -> SQInteger {
                current()->view.reset();
                return 0;
            },
            0);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }

    // Runs `body` inside the editor's next tick. The view is gone by the end of the tick, and with
    // it the editor.
    void tickRunning(const std::string& body) {
        run("executeLater(function() { " + body + " });");
        editor->tick();
        editor = nullptr;
        EXPECT_EQ(view, nullptr);
    }

    bool reportedClosedWindow() const {
        return capture->text().find(Toolkit::WindowLayerLink::kWindowGone) != std::string::npos;
    }
};

TEST_P(EditorViewLifetimeTest, ANativeThatDeletesTheViewLeavesLaterWindowCallsFailingCleanly) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    bindCloseView();
    tickRunning("::before := os.getCursorX(); closeView(); ::after := os.getCursorX();");
    EXPECT_TRUE(reportedClosedWindow()) << capture->text();
}

TEST_P(EditorViewLifetimeTest, AViewClosedWhileAFilePanelIsOpenLeavesTheObserverFailingCleanly) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    int panels = 0;
    platform::PanelRunner::setRunner([this, &panels](const platform::PanelRequest&) {
        ++panels;
        view.reset();
        return platform::PanelAnswer{};
    });
    run("addObserver(80, null, function() {\n"
        "    getOpenFileName(\"Open\", \"\", \"/tmp\");\n"
        "    ::after := getCursorX();\n"
        "});");
    tickRunning("sendNotification(80);");
    EXPECT_EQ(panels, 1);
    EXPECT_TRUE(reportedClosedWindow()) << capture->text();
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorViewLifetimeTest, testing::Values(1.0));

} // namespace

} // namespace editor_view_lifetime_test
