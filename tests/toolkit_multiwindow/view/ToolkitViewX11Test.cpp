// The window layer on a real X server: runs against the private Xvfb of the x11 fixture (CTest
// label "x11"); skipped without it. The host embeds the editor in its own window and drives the run
// loop; the user's input comes through XTest.

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "support/FakePluginGui.h"
#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaView.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"

#include "platform/appkit/NSWindow.h"

#include "platform/appkit/X11Fixture.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace halvo::test {
namespace toolkit_view_x11_test {
namespace {

using platform::NSWindow;
using platform::Ref;

constexpr int kFlagClosable = 0x02;
constexpr int kFlagTransparent = 0x40;

// A child of window 0 at (x, y) screen points, width × height pixels.
FakePluginGui::Window childWindow(int flags, int width, int height, int x, int y) {
    FakePluginGui::Window w;
    w.parent = 0;
    w.flags = flags;
    w.width = width;
    w.height = height;
    w.x = x;
    w.y = y;
    return w;
}

class ToolkitViewX11Test : public X11HostFixture {
  protected:
    void SetUp() override {
        X11HostFixture::SetUp();
        // Smaller than the host's 800 x 600 pixels: window 0 takes the editor's size.
        gui.windows[0].width = 600;
        gui.windows[0].height = 400;
    }

    void TearDown() override {
        view.reset();
        parent.reset();
        X11HostFixture::TearDown();
    }

    // Attaches the editor to the host's window and waits until window 0 shows its first frame.
    void open() {
        parent = NSWindow::windowWithNativeParent(hostWindow);
        ASSERT_TRUE(parent);
        view = std::make_unique<ToolkitViewCocoa>(&gui, nullptr);
        ASSERT_NE(view->attach(parent->contentView()), nullptr);
        editor = nativeOf(0);
        ASSERT_NE(editor, 0u);
        ASSERT_TRUE(hostLoop.runUntil([&] { return gui.paints > 0; }));
        settle();
    }

    Window nativeOf(int id) const {
        const auto* cocoa = view->viewFor(id);
        return cocoa != nullptr ? backend->nativeWindowOf(cocoa->window()) : 0;
    }

    // One more turn of the host's loop, then everything we sent has reached the server.
    void settle() {
        int turns = 0;
        hostLoop.runUntil([&] { return ++turns > 1; });
        XSync(static_cast<Display*>(backend->nativeDisplay()), False);
    }

    std::vector<std::string> callsOf(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> found;
        for (const auto& call : gui.calls)
            if (std::any_of(prefixes.begin(), prefixes.end(),
                            [&](const std::string& p) { return call.rfind(p, 0) == 0; }))
                found.push_back(call);
        return found;
    }

    // The editor takes the keyboard the way a user gives it: a click into window 0.
    void focusEditor() {
        clickAt(editor, 2, 2);
        ASSERT_TRUE(waitForFocus(editor));
        ASSERT_TRUE(hostLoop.runUntil([&] { return !gui.callsStartingWith("mouseUp(").empty(); }));
        gui.clearCalls();
    }

    FakePluginGui gui;
    Ref<NSWindow> parent;
    std::unique_ptr<ToolkitViewCocoa> view;
    Window editor = 0;
};

TEST_F(ToolkitViewX11Test, WindowZeroIsAChildOfTheHostWindowAtTheEditorsPixelSize) {
    open();
    Window root = 0, parentOf = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(host, editor, &root, &parentOf, &children, &count);
    if (children)
        XFree(children);
    EXPECT_EQ(parentOf, hostWindow);
    XWindowAttributes attributes{};
    XGetWindowAttributes(host, editor, &attributes);
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 600) << "pixels at 2x";
    EXPECT_EQ(attributes.height, 400);
    EXPECT_EQ(view->getWidth(), 300) << "points";
    EXPECT_EQ(view->getHeight(), 200);
    EXPECT_EQ(gui.callsStartingWith("setWindowScale(0,"), std::vector<std::string>{"setWindowScale(0,2)"});
}

TEST_F(ToolkitViewX11Test, ScreenshotShowsTheEditorsQuadrantsInTheirColours) {
    open();
    const Visual* visual = DefaultVisual(host, DefaultScreen(host));
    // Probes near every corner and on both sides of the quadrant borders.
    const struct {
        int x, y;
    } probes[] = {{3, 3}, {596, 3}, {3, 396}, {596, 396}, {299, 199}, {300, 199}, {299, 200}, {300, 200}};
    for (const auto& p : probes) {
        const std::uint32_t rgba = FakePluginGui::quadrantColour(p.x, p.y, 600, 400);
        const std::vector<int> expected{int(rgba & 0xFF), int((rgba >> 8) & 0xFF), int((rgba >> 16) & 0xFF)};
        EXPECT_EQ(channels(visual, probe(editor, p.x, p.y)), expected) << "pixel " << p.x << ", " << p.y;
    }
}

TEST_F(ToolkitViewX11Test, ClickReachesTheEditorInPixels) {
    open();
    gui.clearCalls();
    clickAt(editor, 41, 21);
    ASSERT_TRUE(hostLoop.runUntil([&] { return !gui.callsStartingWith("mouseUp(").empty(); }));
    EXPECT_EQ(callsOf({"mouseDown(", "mouseUp("}),
              (std::vector<std::string>{"mouseDown(0,41,21,1)", "mouseUp(0,41,21,1)"}));
    EXPECT_EQ(view->getLastMouseX(), 20) << "points, truncated";
    EXPECT_EQ(view->getLastMouseY(), 10);
}

TEST_F(ToolkitViewX11Test, KeysReachTheEditorAsVirtualKeysAndText) {
    open();
    focusEditor();
    typeKey(XK_a);
    typeKey(XK_2, {XK_Shift_L});
    ASSERT_TRUE(hostLoop.runUntil([&] { return gui.callsStartingWith("keyUp(").size() >= 2; }));
    EXPECT_EQ(
        callsOf({"keyDown(", "textInput("}),
        (std::vector<std::string>{"keyDown(0,65)", "textInput(0,a)", "keyDown(0,50)", "textInput(0,@)"}));

    // Ctrl is Command: Ctrl+S comes once as a key equivalent, which the editor takes.
    gui.clearCalls();
    gui.handleKeys = true;
    typeKey(XK_s, {XK_Control_L});
    ASSERT_TRUE(hostLoop.runUntil([&] { return !gui.callsStartingWith("keyUp(0,83)").empty(); }));
    EXPECT_EQ(callsOf({"keyDown(", "textInput("}), std::vector<std::string>{"keyDown(0,83)"});
    EXPECT_FALSE(gui.callsStartingWith("modifiersChanged(0)").empty());
}

TEST_F(ToolkitViewX11Test, CapsLockTurnsOnlyLettersToCapitals) {
    open();
    focusEditor();
    typeKey(XK_Caps_Lock);
    typeKey(XK_a);
    typeKey(XK_a, {XK_Shift_L});
    typeKey(XK_2);
    typeKey(XK_2, {XK_Shift_L});
    typeKey(XK_Caps_Lock); // the server's lock state outlives the test
    ASSERT_TRUE(hostLoop.runUntil([&] { return gui.callsStartingWith("keyUp(0,50)").size() >= 2; }));
    // As on a Mac, Shift does not undo Caps Lock, and digits and signs stay as they are.
    EXPECT_EQ(
        callsOf({"keyDown(", "textInput("}),
        (std::vector<std::string>{"keyDown(0,65)", "textInput(0,A)", "keyDown(0,65)", "textInput(0,A)",
                                  "keyDown(0,50)", "textInput(0,2)", "keyDown(0,50)", "textInput(0,@)"}));
}

TEST_F(ToolkitViewX11Test, ClosingAChildPanelReachesCloseWindow) {
    gui.windows[1] = childWindow(kFlagClosable, 240, 160, 100, 100);
    open();
    const Window panel = nativeOf(1);
    ASSERT_NE(panel, 0u);
    gui.clearCalls();
    sendDeleteWindow(panel);
    ASSERT_TRUE(hostLoop.runUntil([&] { return !gui.callsStartingWith("closeWindow(").empty(); }));
    EXPECT_EQ(gui.callsStartingWith("closeWindow("), std::vector<std::string>{"closeWindow(1)"});
    EXPECT_TRUE(gui.callsStartingWith("windowDestroyed(").empty())
        << "the window stays until the editor ends it";
    EXPECT_NE(view->viewFor(1), nullptr);
}

TEST_F(ToolkitViewX11Test, DropOfTwoFilesReachesTheEditorAsLines) {
    gui.windows[0].dragDrop = true;
    open();
    gui.clearCalls();
    int rootX = 0, rootY = 0;
    rootPosition(editor, 41, 21, rootX, rootY);
    const auto result = dropUris(editor, rootX, rootY, "file:///a/x.wav\r\nfile:///b/y%20z.wav\r\n");
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(result.accepted);
    // The point in the editor's pixels, as the XDND position gave it.
    EXPECT_EQ(callsOf({"dragEnter(", "dragDrop("}),
              (std::vector<std::string>{"dragEnter(0,41,21,0,/a/x.wav\n/b/y z.wav)",
                                        "dragDrop(0,41,21,0,/a/x.wav\n/b/y z.wav)"}));
}

TEST_F(ToolkitViewX11Test, TransparentChildWindowHasAnAlphaVisualAndCarriesAlpha) {
    gui.windows[1] = childWindow(kFlagTransparent, 200, 100, 50, 50);
    gui.windows[1].transparentCorner = true;
    gui.windows[2] = childWindow(0, 200, 100, 300, 50);
    open();
    const Window transparent = nativeOf(1), opaque = nativeOf(2);
    ASSERT_NE(transparent, 0u);
    ASSERT_NE(opaque, 0u);
    ASSERT_TRUE(hostLoop.runUntil([&] { return gui.callsStartingWith("paint(").size() >= 3; }));
    settle();
    XWindowAttributes attributes{};
    XGetWindowAttributes(host, transparent, &attributes);
    EXPECT_EQ(attributes.depth, 32);
    XGetWindowAttributes(host, opaque, &attributes);
    EXPECT_EQ(attributes.depth, DefaultDepth(host, DefaultScreen(host))) << "opaque windows keep the default";

    // ARGB words, premultiplied: the cleared corner is all zero, the quadrants opaque.
    EXPECT_EQ(probe(transparent, 0, 0), 0u);
    EXPECT_EQ(probe(transparent, 10, 10), 0xFFFF0000u) << "red";
    EXPECT_EQ(probe(transparent, 10, 90), 0xFF0000FFu) << "blue";
    EXPECT_EQ(probe(transparent, 190, 90), 0xFFFFFFFFu) << "white";
}

} // namespace
} // namespace toolkit_view_x11_test
} // namespace halvo::test
