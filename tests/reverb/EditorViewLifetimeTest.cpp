// The host may delete the view the scripts reach as "os" in the middle of a script call (it closes
// the editor while a file panel is open, or a native ends it). The editor waits for the call to
// return; whatever the rest of the call asks of the window layer fails as a script error instead
// of reaching the freed view. Under AddressSanitizer a use of the freed view fails the run.
// Every kind of way into the script is tried, each driven as the host drives it: the view's tick
// timer and its drawing through the run loop, a picture handed over from the decoder, a job the
// main thread runs, a parameter notification, a menu pick, keys and a resize of the host's window.

#include "EditorScriptFixture.h"

#include "platform/PanelRunner.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSRunLoop.h"
#include "reverb/PluginParameters.h"
#include "script/SquirrelApi.h"
#include "tests/support/PollUntil.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "toolkit_multiwindow/scripthost/WindowLayerLink.h"
#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaView.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <thread>

namespace editor_view_lifetime_test {

namespace {

class EditorViewLifetimeTest : public halvo::test::EditorScriptFixture {
  protected:
    // What outlives a view must not be kept alive by assets held for the next test.
    EditorViewLifetimeTest() : EditorScriptFixture(AssetCaches::perEditor) {}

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

    // `hook` makes one way into the script call closeView() and then ask the window layer once
    // more; `drive` does what the host does until that entry runs. The view and the editor are
    // gone afterwards, and the late window call failed cleanly.
    void closeFromInside(const std::string& hook, const std::function<void()>& drive) {
        ASSERT_TRUE(opened()) << creationError << capture->text();
        bindCloseView();
        run(hook);
        drive();
        EXPECT_EQ(view, nullptr) << "the entry never ran";
        editor = nullptr;
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
        EXPECT_TRUE(reportedClosedWindow()) << capture->text();
    }
    static std::string closing() { return "closeView(); ::after := os.getCursorX();"; }
    void frame() {
        clock.advance(1.0 / 60.0);
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
    }
    platform::NSPoint inHostWindow(double ux, double uy) const {
        return view->viewFor(0)->convertPointToView({ux, uy}, nullptr);
    }
};

TEST_P(EditorViewLifetimeTest, TheTickTimer) {
    closeFromInside("executeLater(function() { " + closing() + " });", [this] { frame(); });
}

TEST_P(EditorViewLifetimeTest, DrawingTheWindow) {
    closeFromInside("::paint := function(windowId) { " + closing() + " };", [this] {
        view->updateWindow(0, 0, 0, 20, 20);
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
    });
}

TEST_P(EditorViewLifetimeTest, APictureHandedOverByTheDecoder) {
    // A missing file is answered too, with an empty picture.
    closeFromInside("::setLoadedBitmap := function(id, bitmap) { " + closing() +
                        " };\n"
                        "loadBitmapAsync(77, \"no-such-picture.png\", 1.0);",
                    [this] {
                        ASSERT_TRUE(halvo::test::pollUntil([this] {
                            platform::NSRunLoop::mainRunLoop().runUntilIdle();
                            return view == nullptr;
                        }));
                    });
}

TEST_P(EditorViewLifetimeTest, AJobTheMainThreadRuns) {
    // Editor data arriving off the main thread reaches the script as a job of the main thread.
    closeFromInside("::loadData := function(data) { " + closing() + " };", [this] {
        nlohmann::json meta = {{"gui", {{"page", 1}}}};
        std::thread([&] { editor->notify(Toolkit::GuiDataLoaded, &meta); }).join();
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
    });
}

TEST_P(EditorViewLifetimeTest, AParameterNotification) {
    closeFromInside("::sendNotification := function(word) { " + closing() + " };", [this] {
        plugin->setParameterValue(halvo::tarrow::PluginParameters::kDryWet, 0.25f);
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
    });
}

TEST_P(EditorViewLifetimeTest, AMenuPick) {
    closeFromInside("showPopupMenu(pluginWidget, [MenuItem(\"Close\", function() { " + closing() +
                        " })], 100, 120);",
                    [this] {
                        const std::string menu = "openMenuLayers.top().menus[0]";
                        const double x = std::stod(evaluate(menu + ".x + " + menu + ".width / 2.0"));
                        const double y = std::stod(
                            evaluate(menu + ".y + (" + menu + ".rowTops[0] + " + menu + ".rowTops[1]) / 2.0"));
                        for (const auto type : {platform::NSEventType::MouseMoved, platform::NSEventType::LeftMouseDown,
                                                platform::NSEventType::LeftMouseUp}) {
                            if (view == nullptr)
                                break;
                            headless->injectMouse(host.get(), type, inHostWindow(x, y));
                        }
                    });
}

TEST_P(EditorViewLifetimeTest, AKeyTheKeyHandlerLeavesToTheTextInput) {
    closeFromInside("::keyDown := function(windowId, key) { " + closing() + " return false; };", [this] {
        host->makeFirstResponder(view->viewFor(0));
        headless->injectKey(host.get(), true, 0, u"a", u"a");
    });
}

TEST_P(EditorViewLifetimeTest, AResizeOfTheHostsWindow) {
    closeFromInside("::setWindowGeometry := function(windowId, x, y, width, height) { " + closing() + " };",
                    [this] {
                        host->setContentSize({900, 640});
                        platform::NSRunLoop::mainRunLoop().runUntilIdle();
                    });
}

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
