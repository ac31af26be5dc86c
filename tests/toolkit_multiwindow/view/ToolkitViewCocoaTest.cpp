#include "ViewFixture.h"

#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaWindow.h"

#include "platform/appkit/NSScreen.h"
#include "platform/appkit/NSWindowDelegate.h"
#include "platform/appkit/NSWorkspace.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace toolkit_view_cocoa_test {

namespace {

using namespace platform;
using halvo::test::FakePluginGui;

class ToolkitViewCocoaTest : public halvo::test::ViewFixture {
  protected:
    void addChild(int id, int parent, int width = 200, int height = 100) {
        auto& w = gui.windows[id];
        w.parent = parent;
        w.width = width;
        w.height = height;
        w.x = 100;
        w.y = 100;
        w.flags = 0x02;
        w.title = "child";
    }
};

TEST_F(ToolkitViewCocoaTest, SizesCrossInPointsOnATwoTimesScreen) {
    gui.windows[0].minWidth = 400;
    gui.windows[0].maxHeight = 1200;
    open();
    EXPECT_EQ(view->getWidth(), 400);
    EXPECT_EQ(view->getHeight(), 300);
    EXPECT_EQ(view->getMinWidth(), 200);
    EXPECT_EQ(view->getMaxHeight(), 600);
    EXPECT_EQ(cocoaView(0)->frame().size, (NSSize{400, 300}));
    EXPECT_EQ(cocoaView(0)->superview(), host->contentView());
    EXPECT_EQ(gui.callsStartingWith("setWindowScale"), std::vector<std::string>{"setWindowScale(0,2)"});
    EXPECT_FLOAT_EQ(view->getWindowScale(0), 2.0f);
}

TEST_F(ToolkitViewCocoaTest, ZeroOrNegativeSizesGiveAOneByOnePointView) {
    const struct { int width, height; } cases[] = {{0, 600}, {800, 0}, {-20, -20}, {1, 1}};
    for (const auto& c : cases) {
        gui.windows[0].width = c.width;
        gui.windows[0].height = c.height;
        open();
        EXPECT_EQ(cocoaView(0)->frame().size, (NSSize{1, 1})) << c.width << " x " << c.height;
        EXPECT_GE(view->getWidth(), 0);
        view.reset();
    }
}

TEST_F(ToolkitViewCocoaTest, DetachDestroysChildrenFirstAndTheEditorHearsOnlyTheCloses) {
    addChild(1, 0);
    addChild(2, 1);
    gui.windowOrder = {0, 1, 2};
    gui.windows[0].parent = -1;
    open();
    ASSERT_EQ(view->viewsById.size(), 3u);
    EXPECT_TRUE(panel(1)->isVisible());
    EXPECT_EQ(panel(1)->level(), 4);
    EXPECT_EQ(panel(1)->title(), "child");
    gui.clearCalls();
    view->detach();
    EXPECT_EQ(gui.callsStartingWith("closeWindow"),
              (std::vector<std::string>{"closeWindow(2)", "closeWindow(1)"}));
    EXPECT_TRUE(gui.callsStartingWith("windowDestroyed").empty());
    EXPECT_TRUE(view->windowsByView.empty());
    EXPECT_FALSE(view->attached);
    EXPECT_TRUE(host->contentView()->subviews().empty());
}

TEST_F(ToolkitViewCocoaTest, DetachEndsForSelfParentsAndCycles) {
    // Window 0 naming itself (the editor's default answer 0) counts as parentless.
    gui.windows[0].parent = 0;
    open();
    view->detach();
    EXPECT_TRUE(view->windowsByView.empty());

    // A cycle 1 <-> 2 has no leaf: the windows go all the same.
    addChild(1, 0);
    addChild(2, 0);
    view->attach(host->contentView());
    ASSERT_EQ(view->viewsById.size(), 3u);
    gui.windows[1].parent = 2;
    gui.windows[2].parent = 1;
    gui.windows[0].parent = 1;
    view->detach();
    EXPECT_TRUE(view->windowsByView.empty());
}

TEST_F(ToolkitViewCocoaTest, CreateWindowFailures) {
    view = std::make_unique<ToolkitViewCocoa>(&gui, nullptr);
    EXPECT_FALSE(view->createWindow(0)) << "before attach";
    view->attach(host->contentView());
    addChild(5, 7);
    EXPECT_FALSE(view->createWindow(5)) << "parent not recorded";
    EXPECT_EQ(view->viewFor(5), nullptr);
    EXPECT_FALSE(view->createWindow(0)) << "already recorded";
    EXPECT_EQ(view->viewsById.size(), 1u);
}

TEST_F(ToolkitViewCocoaTest, WorkAreaAndScreenQueries) {
    open();
    const auto area = view->getScreenWorkArea(0);
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 25);
    EXPECT_EQ(area.right, 1680);
    EXPECT_EQ(area.bottom, 1000);
    EXPECT_EQ(view->getScreenWidth(0), 1680);
    EXPECT_EQ(view->getScreenHeight(0), 1050);
    const auto none = view->getScreenWorkArea(42);
    EXPECT_EQ(none.left | none.top | none.right | none.bottom, 0);
    gui.windows[9].x = 77;
    gui.windows[9].y = 88;
    EXPECT_EQ(view->getWindowScreenX(9), 77);
    EXPECT_EQ(view->getWindowScreenY(9), 88);
    EXPECT_FLOAT_EQ(view->getSystemScale(), 2.0f);
}

TEST_F(ToolkitViewCocoaTest, ChildPanelTakesPositionStyleAndSize) {
    addChild(1, 0, 300, 100);
    gui.windows[1].flags = 0x02 | 0x10 | 0x20 | 0x40;
    gui.windows[1].alpha = 0.5f;
    open();
    NSWindow* w = panel(1);
    EXPECT_EQ(w->frame(), NSMakeRect(100, 1050 - 100 - 50, 150, 50));
    EXPECT_EQ(w->styleMask(), kNSWindowStyleMaskTitled | kNSWindowStyleMaskNonactivatingPanel |
                                  kNSWindowStyleMaskClosable | kNSWindowStyleMaskResizable);
    EXPECT_DOUBLE_EQ(w->alphaValue(), 0.5);
    EXPECT_FALSE(w->isOpaque());
    EXPECT_FALSE(cocoaView(1)->isOpaque());
    EXPECT_EQ(view->getWindowScreenX(1), 100);
    EXPECT_EQ(view->getWindowScreenY(1), 100);

    gui.windows[1].width = 400;
    gui.windows[1].x = 10;
    gui.clearCalls();
    view->windowGeometryChanged(1);
    EXPECT_EQ(w->frame(), NSMakeRect(10, 1050 - 100 - 50, 200, 50));
    EXPECT_TRUE(gui.callsStartingWith("setWindowGeometry").empty()) << "the echo is not passed back";
}

TEST_F(ToolkitViewCocoaTest, UserResizeOfAPanelReportsPixelsAndResizesTheView) {
    addChild(1, 0, 200, 100);
    open();
    gui.clearCalls();
    panel(1)->setFrame(NSMakeRect(100, 900, 120, 60), false);
    EXPECT_EQ(gui.callsStartingWith("setWindowGeometry").back(), "setWindowGeometry(1,100,90,240,120)");
    EXPECT_EQ(cocoaView(1)->frame().size, (NSSize{120, 60}));
}

TEST_F(ToolkitViewCocoaTest, BackingScaleChangedIgnoresUnusableScales) {
    open();
    gui.clearCalls();
    for (float bad :
         {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        view->backingScaleChanged(host.get(), bad);
    EXPECT_TRUE(gui.callsStartingWith("setWindowScale").empty());
    view->backingScaleChanged(host.get(), 1.5f);
    EXPECT_EQ(gui.callsStartingWith("setWindowScale"), std::vector<std::string>{"setWindowScale(0,1.5)"});
}

TEST_F(ToolkitViewCocoaTest, GrabsAndTheirRelease) {
    addChild(1, 0);
    open();
    view->grabKeyboard(0);
    EXPECT_TRUE(host->isKeyWindow());
    view->grabMouse(0);
    view->releaseMouse(0);
    EXPECT_EQ(view->mouseGrabWindowId, -1);
    EXPECT_TRUE(host->isKeyWindow()) << "a keyboard grab keeps the key window";
    view->releaseKeyboard(0);
    EXPECT_EQ(view->keyboardGrabWindowId, -1);
    EXPECT_FALSE(host->isKeyWindow());

    // A destroyed window holds no grab.
    view->grabMouse(1);
    view->grabKeyboard(1);
    view->destroyWindow(1);
    EXPECT_EQ(view->mouseGrabWindowId, -1);
    EXPECT_EQ(view->keyboardGrabWindowId, -1);
}

TEST_F(ToolkitViewCocoaTest, PanelCloseButtonReachesCloseWindowAndKeepsTheRecord) {
    addChild(1, 0);
    open();
    panel(1)->performClose();
    EXPECT_EQ(gui.callsStartingWith("closeWindow"), std::vector<std::string>{"closeWindow(1)"});
    EXPECT_NE(view->viewFor(1), nullptr);
}

TEST_F(ToolkitViewCocoaTest, PanelLevelsFollowTheApplication) {
    addChild(1, 0);
    addChild(2, 0);
    open();
    auto& app = NSApplication::sharedApplication();
    app.deactivate();
    EXPECT_EQ(panel(1)->level(), 0);
    EXPECT_EQ(panel(2)->level(), 0);
    app.activate();
    EXPECT_EQ(panel(1)->level(), 4);
    EXPECT_EQ(panel(2)->level(), 4);
}

TEST_F(ToolkitViewCocoaTest, PanelResizeClampsToLimitsInPoints) {
    // Limits are pixels on the 2x screen; a maximum of 0 or less means none.
    const struct {
        int minW, maxW;
        double proposed, expected;
    } cases[] = {
        {400, 1600, 150, 200}, {400, 1600, 900, 800}, {400, 1600, 500, 500}, {1000, 800, 450, 500},
        {1000, 800, 600, 400}, {1000, 800, 500, 400}, {400, 0, 5000, 5000},  {400, -1, 100, 200},
    };
    addChild(1, 0);
    open();
    NSWindow* w = panel(1);
    for (const auto& c : cases) {
        gui.windows[1].minWidth = c.minW;
        gui.windows[1].maxWidth = c.maxW;
        gui.windows[1].minHeight = 0;
        gui.windows[1].maxHeight = 0;
        const NSSize result = w->delegate()->windowWillResize(w, {c.proposed, 77});
        EXPECT_DOUBLE_EQ(result.width, c.expected) << c.minW << " .. " << c.maxW << " at " << c.proposed;
        EXPECT_DOUBLE_EQ(result.height, 77);
    }
}

TEST_F(ToolkitViewCocoaTest, TitlesAndIdListsAreBounded) {
    addChild(1, 0);
    gui.unterminatedTitles = true;
    gui.reportedIdCount = 100000;
    gui.windowOrder = {0, 1};
    for (int id = 2; id < 300; ++id)
        gui.windowOrder.push_back(id);
    open();
    EXPECT_EQ(panel(1)->title(), std::string(255, 'x'));
    EXPECT_EQ(view->viewsById.size(), 2u) << "only the first 256 ids are read, whatever the count says";
}

TEST_F(ToolkitViewCocoaTest, ClipboardAndUrls) {
    open();
    view->setClipboardText("caf\xc3\xa9");
    const char* first = view->getClipboardText();
    EXPECT_STREQ(first, "caf\xc3\xa9");

    std::vector<std::vector<std::string>> launched;
    NSWorkspace::sharedWorkspace().setLauncher([&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return true;
    });
    view->openUrl("https://example.org/a");
    view->openUrl("not a url");
    view->openUrl(nullptr);
    NSWorkspace::sharedWorkspace().setLauncher(nullptr);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].back(), "https://example.org/a");
}

TEST_F(ToolkitViewCocoaTest, DragDropRegistrationFollowsTheFlag) {
    gui.windows[0].dragDrop = true;
    open();
    EXPECT_EQ(cocoaView(0)->registeredDraggedTypes().size(), 2u);
    view->setDragDropEnabled(0, false);
    EXPECT_TRUE(cocoaView(0)->registeredDraggedTypes().empty());
}

TEST_F(ToolkitViewCocoaTest, DestructionEndsTheEditorAndClearsTheOwnerPointer) {
    open();
    ToolkitView* owner = view.get();
    view->ownerRef = &owner;
    view.reset();
    EXPECT_EQ(owner, nullptr);
    EXPECT_TRUE(gui.destroyed);
    EXPECT_EQ(gui.calls.front(), "create()");
}

} // namespace

} // namespace toolkit_view_cocoa_test
