#include "ViewFixture.h"

#include "toolkit_multiwindow/view/DraggingSourceClass.h"

#include "platform/NSPasteboard.h"
#include "platform/appkit/CGEventTap.h"
#include "platform/appkit/NSCursor.h"
#include "platform/appkit/NSRunLoop.h"
#include "platform/appkit/ObjcClass.h"
#include "platform/appkit/ObjcObject.h"

#include <cmath>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace ostrell_tarrow_reverb_vemo_cocoa_view_test {

namespace {

using namespace platform;
using halvo::test::FakePluginGui;

class CocoaViewTest : public halvo::test::ViewFixture {
  protected:
    void addChild(int id, int x, int y, int width, int height) {
        auto& w = gui.windows[id];
        w.parent = 0;
        w.width = width;
        w.height = height;
        w.x = x;
        w.y = y;
    }
    void key(int id, bool down, std::uint16_t keyCode, std::u16string chars, std::u16string plain,
             std::uint64_t flags = 0) {
        headless->injectKey(panel(id), down, keyCode, std::move(chars), std::move(plain), flags);
    }
    // The host's device pixel at (x, y), rows from the top, as bytes R, G, B, A in a word.
    std::uint32_t hostPixel(int x, int y) const {
        std::uint32_t word = 0;
        std::memcpy(&word,
                    host->backingPixels() + (static_cast<std::size_t>(y) * host->backingWidth() + x) * 4, 4);
        return word;
    }
};

// --- mouse ---

TEST_F(CocoaViewTest, ClicksReachTheEditorInPixelsAndLastMouseInPoints) {
    open();
    click(0, {10, 5});
    EXPECT_EQ(gui.callsStartingWith("mouse"),
              (std::vector<std::string>{"mouseDown(0,20,10,1)", "mouseUp(0,20,10,1)"}));
    EXPECT_EQ(view->getLastMouseX(), 10);
    EXPECT_EQ(view->getLastMouseY(), 5);
    EXPECT_EQ(view->lastMouseWindowId, 0);
}

TEST_F(CocoaViewTest, ButtonsAndControlClick) {
    open();
    const struct {
        NSEventType down, up;
        std::uint64_t flags;
        int button;
    } cases[] = {
        {NSEventType::LeftMouseDown, NSEventType::LeftMouseUp, 0, 1},
        {NSEventType::LeftMouseDown, NSEventType::LeftMouseUp, kNSEventModifierFlagControl, 2},
        {NSEventType::LeftMouseDown, NSEventType::LeftMouseUp, 0, 1},
        {NSEventType::RightMouseDown, NSEventType::RightMouseUp, 0, 2},
        {NSEventType::OtherMouseDown, NSEventType::OtherMouseUp, 0, 4},
    };
    for (const auto& c : cases) {
        gui.clearCalls();
        headless->injectMouse(host.get(), c.down, inWindow(0, {1, 1}), c.flags);
        // The release counts as the press did, whatever is held by then.
        headless->injectMouse(host.get(), c.up, inWindow(0, {1, 1}));
        const auto b = std::to_string(c.button);
        EXPECT_EQ(gui.callsStartingWith("mouse"),
                  (std::vector<std::string>{"mouseDown(0,2,2," + b + ")", "mouseUp(0,2,2," + b + ")"}));
    }
}

TEST_F(CocoaViewTest, MouseGrabRoutesClicksButNotTheWheel) {
    // Window 3 at screen (100, 800), 200 x 100 pixels = 100 x 50 points, over window 0's view.
    addChild(3, 100, 800, 200, 100);
    host = NSWindow::windowWithNativeParent(headless->createHostWindow({1680, 1050}));
    open();
    click(0, {3, 4});
    view->grabMouse(3);
    gui.clearCalls();
    // Screen point (110, 810) from the top: 10 points into window 3 both ways.
    const NSPoint base{110, 1050 - 810};
    headless->injectMouse(host.get(), NSEventType::LeftMouseDown, base);
    EXPECT_EQ(gui.callsStartingWith("mouseDown"), std::vector<std::string>{"mouseDown(3,20,20,1)"});
    EXPECT_EQ(view->getLastMouseX(), 3) << "not updated for another window";
    EXPECT_EQ(view->getLastMouseY(), 4);
    EXPECT_EQ(view->lastMouseWindowId, 3);
    headless->injectMouse(host.get(), NSEventType::LeftMouseUp, base);
    headless->injectScroll(host.get(), base, 0, 1, false);
    EXPECT_EQ(gui.callsStartingWith("mouseWheel").size(), 1u);
    EXPECT_EQ(gui.callsStartingWith("mouseWheel")[0].rfind("mouseWheel(0,", 0), 0u);
}

TEST_F(CocoaViewTest, WheelDeltas) {
    open();
    headless->injectScroll(host.get(), inWindow(0, {10, 5}), 10, -20, true);
    headless->injectScroll(host.get(), inWindow(0, {10, 5}), 1, -3, false);
    EXPECT_EQ(
        gui.callsStartingWith("mouseWheel"),
        (std::vector<std::string>{"mouseWheel(0,20,10,0.1953125,-0.390625)", "mouseWheel(0,20,10,1,-3)"}));
}

TEST_F(CocoaViewTest, MouseDelegateTakesWindowZeroPressesFirst) {
    struct Delegate : ToolkitView::MouseInputDelegate {
        bool handleMouseInput(int action, int x, int y) override {
            actions.push_back({action, x, y});
            return consume;
        }
        std::vector<std::vector<int>> actions;
        bool consume = true;
    } delegate;
    open();
    view->mouseInputDelegate = &delegate;
    headless->injectMouse(host.get(), NSEventType::LeftMouseDown, inWindow(0, {10, 5}));
    headless->injectMouse(host.get(), NSEventType::LeftMouseDragged, inWindow(0, {11, 5}));
    headless->injectMouse(host.get(), NSEventType::LeftMouseUp, inWindow(0, {12, 5}));
    EXPECT_EQ(delegate.actions, (std::vector<std::vector<int>>{{0, 10, 5}, {1, 11, 5}, {2, 12, 5}}));
    EXPECT_TRUE(gui.callsStartingWith("mouse").empty());
    delegate.consume = false;
    click(0, {1, 1});
    EXPECT_EQ(gui.callsStartingWith("mouseDown").size(), 1u);
}

TEST_F(CocoaViewTest, DestroyingAWindowInsideItsOwnMouseHandler) {
    addChild(1, 100, 100, 200, 100);
    open();
    view->grabMouse(1);
    gui.onCall = [&](const std::string& call) {
        if (call.rfind("mouseDown(1,", 0) == 0)
            gui.os->destroyWindow(1);
    };
    Ref<NSWindow> panel1(panel(1));
    headless->injectMouse(panel1.get(), NSEventType::LeftMouseDown, {10, 10});
    headless->injectMouse(panel1.get(), NSEventType::LeftMouseUp, {10, 10});
    gui.onCall = nullptr;
    EXPECT_EQ(view->viewFor(1), nullptr);
    EXPECT_EQ(view->mouseGrabWindowId, -1);
    EXPECT_TRUE(gui.callsStartingWith("windowDestroyed").empty());
    EXPECT_TRUE(gui.callsStartingWith("mouseUp(1").empty()) << "the orphaned view finds no owner";
}

TEST_F(CocoaViewTest, DestroyingAWindowInsideItsOwnKeyTickOrDropHandler) {
    const char* handlers[] = {"keyDown(0,", "tick()", "dragEnter(0,"};
    for (const char* handler : handlers) {
        gui.windows[0].dragDrop = true;
        open();
        host->makeFirstResponder(cocoaView(0));
        view->grabKeyboard(0);
        const std::string prefix = handler;
        gui.onCall = [&](const std::string& call) {
            if (call.rfind(prefix, 0) == 0 && view->viewFor(0) != nullptr)
                gui.os->destroyWindow(0);
        };
        key(0, true, 0, u"a", u"a");
        view->lastTickTime -= 1.0;
        clock.advance(1.0 / 60.0);
        NSRunLoop::mainRunLoop().runUntilIdle();
        NSPasteboard& board = NSPasteboard::pasteboardWithName(kNSPasteboardNameDrag);
        board.declareTypes({kNSPasteboardTypeString});
        board.setString("t", kNSPasteboardTypeString);
        headless->injectDragMove(host.get(), {1, 299}, board);
        headless->injectDragExit();
        gui.onCall = nullptr;
        EXPECT_EQ(view->viewFor(0), nullptr) << handler;
        EXPECT_EQ(view->keyboardGrabWindowId, -1) << handler;
        EXPECT_TRUE(gui.callsStartingWith("windowDestroyed").empty()) << handler;
        view.reset();
        gui.clearCalls();
    }
}

TEST_F(CocoaViewTest, AViewThatGoesAwayUnaskedIsReportedDestroyed) {
    gui.windows[1] = {};
    gui.windows[1].parent = 0;
    gui.windows[1].width = 20;
    gui.windows[1].height = 20;
    open();
    cocoaView(1)->removeFromSuperview();
    EXPECT_EQ(gui.callsStartingWith("windowDestroyed"), std::vector<std::string>{"windowDestroyed(1)"});
    EXPECT_EQ(view->viewFor(1), nullptr);
}

TEST_F(CocoaViewTest, ModifiersVisibilityAlphaAndScaleReports) {
    addChild(1, 100, 100, 200, 100);
    open();
    int seen = -1;
    gui.onCall = [&](const std::string& call) {
        if (call.rfind("mouseDown", 0) == 0)
            seen = gui.os->getModifiers();
    };
    headless->injectMouse(host.get(), NSEventType::LeftMouseDown, inWindow(0, {1, 1}),
                          kNSEventModifierFlagOption | kNSEventModifierFlagControl);
    gui.onCall = nullptr;
    EXPECT_EQ(seen, 2 | 4);
    EXPECT_EQ(view->getModifiers(), 0) << "no current event";

    gui.windows[1].visible = false;
    view->windowVisibleChanged(1);
    EXPECT_FALSE(panel(1)->isVisible());
    view->raiseWindow(1);
    EXPECT_FALSE(panel(1)->isVisible());
    gui.windows[1].visible = true;
    view->raiseWindow(1);
    EXPECT_TRUE(panel(1)->isVisible());
    view->setWindowAlpha(1, 0.25f);
    EXPECT_DOUBLE_EQ(panel(1)->alphaValue(), 0.25);

    gui.clearCalls();
    host->setBackingScaleFactor(1.0);
    EXPECT_EQ(gui.callsStartingWith("setWindowScale"), std::vector<std::string>{"setWindowScale(0,1)"});
    EXPECT_EQ(view->getWidth(), 800);
}

TEST_F(CocoaViewTest, ModifierWatchPassesItsOwnFlags) {
    open();
    EXPECT_TRUE(cocoaView(0)->hasEventTap());
    click(0, {1, 1});
    gui.clearCalls();
    headless->injectFlagsChanged(nullptr, kNSEventModifierFlagShift | kNSEventModifierFlagCommand);
    EXPECT_EQ(gui.callsStartingWith("modifiersChanged"), std::vector<std::string>{"modifiersChanged(0)"});
    EXPECT_EQ(view->modifiers, 1 | 8);
    headless->injectFlagsChanged(nullptr, kNSEventModifierFlagShift | kNSEventModifierFlagCommand);
    EXPECT_EQ(gui.callsStartingWith("modifiersChanged").size(), 1u) << "no change, no call";
    headless->injectFlagsChanged(nullptr, 0);
    EXPECT_EQ(view->modifiers, 0);
    cocoaView(0)->flagsChanged(nullptr);
    EXPECT_EQ(gui.callsStartingWith("modifiersChanged").size(), 2u) << "nil reads as no modifiers";
}

TEST_F(CocoaViewTest, CursorIds) {
    open();
    const struct {
        int id;
        NSCursor::Kind kind;
    } shown[] = {
        {0, NSCursor::Kind::Arrow},         {1, NSCursor::Kind::Arrow},
        {2, NSCursor::Kind::ResizeUp},      {3, NSCursor::Kind::Crosshair},
        {4, NSCursor::Kind::Arrow},         {5, NSCursor::Kind::IBeam},
        {6, NSCursor::Kind::ResizeUpDown},  {7, NSCursor::Kind::ResizeLeftRight},
        {8, NSCursor::Kind::Crosshair},     {9, NSCursor::Kind::Crosshair},
        {10, NSCursor::Kind::Crosshair},    {11, NSCursor::Kind::Arrow},
        {12, NSCursor::Kind::ResizeUpDown}, {13, NSCursor::Kind::ResizeLeftRight},
        {14, NSCursor::Kind::PointingHand}, {15, NSCursor::Kind::OperationNotAllowed},
        {16, NSCursor::Kind::PointingHand}, {17, NSCursor::Kind::Arrow},
        {18, NSCursor::Kind::OpenHand},     {19, NSCursor::Kind::ClosedHand},
        {20, NSCursor::Kind::DragCopy},     {21, NSCursor::Kind::Arrow},
        {22, NSCursor::Kind::DragLink},
    };
    for (const auto& c : shown) {
        view->setCursor(0, c.id);
        EXPECT_FALSE(NSCursor::isHidden()) << c.id;
        ASSERT_NE(NSCursor::currentCursor(), nullptr);
        EXPECT_EQ(NSCursor::currentCursor()->kind(), c.kind) << c.id;
    }
    for (int hidden : {-1, 23, 1000}) {
        view->setCursor(0, 0);
        view->setCursor(0, hidden);
        EXPECT_TRUE(NSCursor::isHidden()) << hidden;
    }
    NSCursor::unhide();
}

TEST_F(CocoaViewTest, CustomCursorKeepsTheBytesInOrder) {
    open();
    const std::uint8_t pixels[2 * 1 * 4] = {255, 0, 0, 255, 0, 0, 255, 128};
    view->setCursorImage(0, pixels, 2, 1, 1, 0);
    const NSCursor* cursor = NSCursor::currentCursor();
    ASSERT_EQ(cursor->kind(), NSCursor::Kind::Image);
    ASSERT_NE(cursor->image()->bitmap(), nullptr);
    EXPECT_EQ(std::memcmp(cursor->image()->bitmap()->bitmapData(), pixels, sizeof pixels), 0)
        << "red stays red";
    EXPECT_EQ(cursor->hotSpot(), (NSPoint{1, 0}));
    EXPECT_EQ(cursor->image()->size(), (NSSize{2, 1}));
    // The same pointer again only shows the cursor.
    NSCursor::hide();
    view->setCursorImage(0, pixels, 2, 1, 0, 0);
    EXPECT_FALSE(NSCursor::isHidden());
    EXPECT_EQ(NSCursor::currentCursor(), cursor);
}

// --- tick ---

TEST_F(CocoaViewTest, TickCatchesUpAtMostTwice) {
    open();
    const double base = 20000.0;
    const struct {
        double elapsed;
        int ticks;
        bool timeTaken;
    } cases[] = {
        {0.008, 0, false}, {0.020, 1, true}, {0.040, 2, true},  {1.0, 2, true},
        {-0.5, 0, true},   {1e300, 2, true}, {-1e300, 0, true},
    };
    for (const auto& c : cases) {
        view->lastTickTime = base;
        clock.set(base + c.elapsed);
        const int before = gui.ticks;
        cocoaView(0)->tick(nullptr);
        EXPECT_EQ(gui.ticks - before, c.ticks) << c.elapsed;
        EXPECT_EQ(view->lastTickTime, c.timeTaken ? base + c.elapsed : base) << c.elapsed;
    }
}

TEST_F(CocoaViewTest, TheRunLoopDrivesTheTickOfWindowZeroOnly) {
    addChild(1, 100, 100, 200, 100);
    open();
    EXPECT_TRUE(cocoaView(0)->hasTickTimer());
    EXPECT_FALSE(cocoaView(1)->hasTickTimer());
    const int before = gui.ticks;
    for (int i = 0; i < 6; ++i) {
        clock.advance(1.0 / 60.0);
        NSRunLoop::mainRunLoop().runUntilIdle();
    }
    EXPECT_GE(gui.ticks - before, 5);
    EXPECT_LE(gui.ticks - before, 7);
    view->detach();
    EXPECT_FALSE(cocoaView(0) != nullptr);
}

// --- keys ---

TEST_F(CocoaViewTest, TypingALetterGivesKeyDownThenText) {
    open();
    host->makeFirstResponder(cocoaView(0));
    key(0, true, 0, u"a", u"a");
    key(0, false, 0, u"a", u"a");
    EXPECT_EQ(gui.callsStartingWith("key"), (std::vector<std::string>{"keyDown(0,65)", "keyUp(0,65)"}));
    EXPECT_EQ(gui.callsStartingWith("textInput"), std::vector<std::string>{"textInput(0,a)"});
}

TEST_F(CocoaViewTest, KeyEdgeCases) {
    open();
    host->makeFirstResponder(cocoaView(0));
    const struct {
        std::uint16_t keyCode;
        std::u16string chars, plain;
        std::uint64_t flags;
        std::vector<std::string> expected;
    } cases[] = {
        {19, u"@", u"@", kNSEventModifierFlagShift, {"keyDown(0,50)", "textInput(0,@)"}},
        {87, u"5", u"5", 0, {"keyDown(0,101)", "textInput(0,5)"}},
        {51, u"\x7f", u"\x7f", 0, {"keyDown(0,8)"}},
        {76, u"\x03", u"\x03", 0, {"keyDown(0,13)", "textInput(0,\x03)"}},
        {33, u"", u"", 0, {"keyDown(0,0)", "textInput(0,)"}},
        {0, u"\u00e9", u"ab", 0, {"keyDown(0,0)", "textInput(0,\xc3\xa9)"}},
        // One press, one keyDown; shortcuts type nothing.
        {1, u"s", u"s", kNSEventModifierFlagCommand, {"keyDown(0,83)"}},
        {1, u"\x13", u"s", kNSEventModifierFlagControl, {"keyDown(0,83)"}},
    };
    for (const auto& c : cases) {
        gui.clearCalls();
        key(0, true, c.keyCode, c.chars, c.plain, c.flags);
        std::vector<std::string> seen;
        for (const auto& call : gui.calls)
            if (call.rfind("keyDown", 0) == 0 || call.rfind("textInput", 0) == 0)
                seen.push_back(call);
        EXPECT_EQ(seen, c.expected) << "key code " << c.keyCode;
    }
}

TEST_F(CocoaViewTest, HandledKeyEquivalentIsNotTypedAgain) {
    open();
    gui.handleKeys = true;
    key(0, true, 1, u"s", u"s", kNSEventModifierFlagCommand);
    EXPECT_EQ(gui.callsStartingWith("keyDown"), std::vector<std::string>{"keyDown(0,83)"});
}

TEST_F(CocoaViewTest, KeyboardGrabSendsKeysToTheGrabbingWindow) {
    addChild(4, 100, 100, 200, 100);
    open();
    view->grabKeyboard(0);
    view->keyboardGrabWindowId = 4;
    key(0, true, 0, u"a", u"a");
    EXPECT_EQ(gui.callsStartingWith("keyDown"), std::vector<std::string>{"keyDown(4,65)"});
}

// --- frames ---

TEST_F(CocoaViewTest, FrameQuadrantsLandOnTheRightDevicePixels) {
    open();
    NSRunLoop::mainRunLoop().runUntilIdle();
    ASSERT_GE(gui.paints, 1);
    ASSERT_GE(host->backingWidth(), 800);
    ASSERT_GE(host->backingHeight(), 600);
    const struct {
        int x, y;
    } probes[] = {{0, 0}, {399, 299}, {400, 0}, {799, 299}, {0, 300}, {399, 599}, {400, 300}, {799, 599}};
    for (const auto& p : probes)
        EXPECT_EQ(hostPixel(p.x, p.y), FakePluginGui::quadrantColour(p.x, p.y, 800, 600))
            << p.x << ", " << p.y;
}

TEST_F(CocoaViewTest, OnlyTheDirtyRectangleIsDrawn) {
    open();
    NSRunLoop::mainRunLoop().runUntilIdle();
    std::memset(host->mutableBackingPixels(), 0,
                static_cast<std::size_t>(host->backingBytesPerRow()) *
                    static_cast<std::size_t>(host->backingHeight()));
    const int paints = gui.paints;
    // Pixels (10, 10) to (30, 30): points 5 to 15.
    view->updateWindow(0, 10, 10, 20, 20);
    NSRunLoop::mainRunLoop().runUntilIdle();
    EXPECT_EQ(gui.paints, paints + 1);
    EXPECT_EQ(hostPixel(10, 10), FakePluginGui::kRed);
    EXPECT_EQ(hostPixel(29, 29), FakePluginGui::kRed);
    EXPECT_EQ(hostPixel(9, 10), 0u);
    EXPECT_EQ(hostPixel(30, 30), 0u);
    EXPECT_EQ(hostPixel(700, 500), 0u);
}

TEST_F(CocoaViewTest, TransparentPixelsReplaceWhatLayBelow) {
    gui.windows[0].transparentCorner = true;
    open();
    std::memset(host->mutableBackingPixels(), 0x80,
                static_cast<std::size_t>(host->backingBytesPerRow()) *
                    static_cast<std::size_t>(host->backingHeight()));
    cocoaView(0)->setNeedsDisplay(true);
    NSRunLoop::mainRunLoop().runUntilIdle();
    EXPECT_EQ(hostPixel(0, 0), 0u);
    EXPECT_EQ(hostPixel(1, 0), FakePluginGui::kRed);
}

// --- drops ---

TEST_F(CocoaViewTest, DropsOfFilesAndText) {
    gui.windows[0].dragDrop = true;
    open();
    NSPasteboard& board = NSPasteboard::pasteboardWithName(kNSPasteboardNameDrag);
    const NSPoint at = inWindow(0, {10, 5});

    board.writeFileURLs(
        {NSURL::fileURLWithPath(NSString(u"/a/x.wav")), NSURL::fileURLWithPath(NSString(u"/b/y.wav"))});
    EXPECT_EQ(headless->injectDragMove(host.get(), at, board), kNSDragOperationCopy);
    EXPECT_TRUE(headless->injectDrop(host.get(), at, board));
    EXPECT_EQ(gui.callsStartingWith("drag"),
              (std::vector<std::string>{"dragEnter(0,20,10,0,/a/x.wav\n/b/y.wav)",
                                        "dragDrop(0,20,10,0,/a/x.wav\n/b/y.wav)"}));

    gui.clearCalls();
    board.declareTypes({kNSPasteboardTypeString});
    board.setString("hello", kNSPasteboardTypeString);
    gui.acceptDrops = false;
    EXPECT_EQ(headless->injectDragMove(host.get(), at, board), kNSDragOperationNone);
    headless->injectDragExit();
    EXPECT_EQ(gui.callsStartingWith("drag"),
              (std::vector<std::string>{"dragEnter(0,20,10,1,hello)", "dragLeave(0)"}));

    // Neither files nor text: refused without asking.
    gui.clearCalls();
    board.clearContents();
    EXPECT_EQ(cocoaView(0)->draggingEntered(nullptr), kNSDragOperationNone);
    EXPECT_TRUE(gui.callsStartingWith("drag").empty());
}

// --- drags out ---

TEST_F(CocoaViewTest, StartDragOfFilesAndText) {
    open();
    std::vector<std::uint8_t> pixels(64 * 32 * 4, 0);
    pixels[0] = 255;
    pixels[3] = 255;
    // Pointer at the view's point (100, 50): window base (100, 250), the host at the screen's origin.
    headless->setPointerLocation(inWindow(0, {100, 50}));
    view->startDrag(0, 0, "/a/x.wav|/b/y.wav", pixels.data(), 64, 32, 4, 2);
    ASSERT_EQ(headless->drags().size(), 1u);
    const auto& drag = headless->drags()[0];
    ASSERT_EQ(drag.items.size(), 2u);
    const char* paths[] = {"/a/x.wav", "/b/y.wav"};
    for (int i = 0; i < 2; ++i) {
        const auto& item = *drag.items[static_cast<std::size_t>(i)];
        ASSERT_TRUE(std::holds_alternative<NSURL>(item.item()));
        EXPECT_EQ(std::get<NSURL>(item.item()).fileSystemRepresentation(), paths[i]);
        EXPECT_EQ(item.imageComponents()->size(), (NSSize{32, 16})) << "64 x 32 pixels on a 2x screen";
        EXPECT_EQ(item.imageComponents(), drag.items[0]->imageComponents()) << "one image for all items";
        EXPECT_EQ(std::memcmp(item.imageComponents()->bitmap()->bitmapData(), pixels.data(), pixels.size()),
                  0);
        // The hot spot (4, 2) lies under the pointer: the frame starts 4 left and 2 above it.
        const NSRect frame = item.draggingFrame();
        EXPECT_NEAR(frame.origin.x, 96, 1e-9);
        EXPECT_NEAR(frame.origin.y + 16 - frame.size.height, 48, 1e-9);
    }
    ASSERT_TRUE(drag.source);

    view->startDrag(0, 1, "some text", pixels.data(), 64, 32, 0, 0);
    ASSERT_EQ(headless->drags().size(), 2u);
    ASSERT_EQ(headless->drags()[1].items.size(), 1u);
    EXPECT_EQ(std::get<std::string>(headless->drags()[1].items[0]->item()), "some text");
}

TEST_F(CocoaViewTest, StartDragWithNothingToShowDragsNothing) {
    open();
    std::vector<std::uint8_t> pixels(16, 0);
    view->startDrag(0, 2, "x", pixels.data(), 2, 2, 0, 0);
    view->startDrag(0, 0, "x", nullptr, 2, 2, 0, 0);
    view->startDrag(0, 0, "x", pixels.data(), 0, 2, 0, 0);
    view->startDrag(0, 1, "x", pixels.data(), 2, -1, 0, 0);
    view->startDrag(0, 1, nullptr, pixels.data(), 2, 2, 0, 0);
    view->startDrag(7, 1, "x", pixels.data(), 2, 2, 0, 0);
    EXPECT_TRUE(headless->drags().empty());
}

TEST(DraggingSourceClassTest, EachLoadRegistersItsOwnClassAnsweringCopy) {
    ObjcClass* first = nullptr;
    ObjcClass* second = nullptr;
    makeDraggingSourceClass(first);
    makeDraggingSourceClass(second);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->name(), second->name());
    EXPECT_EQ(first->name().rfind("NSDraggingSourceHelper_", 0), 0u);
    EXPECT_EQ(first->typesFor("draggingSession:sourceOperationMaskForDraggingContext:"), "c@:@@");
    auto source = ObjcClass::createInstance(draggingSourceClass());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->send("draggingSession:sourceOperationMaskForDraggingContext:"), 1);
}

} // namespace

} // namespace ostrell_tarrow_reverb_vemo_cocoa_view_test
