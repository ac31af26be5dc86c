#include "HeadlessFixture.h"

#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSView.h"
#include "platform/appkit/NSWindow.h"

#include <string>
#include <vector>

namespace event_dispatch_test {

namespace {

using namespace platform;

// Records what reaches it, in its own (flipped) points.
class RecordingView : public NSView {
  public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() override { return true; }

    void mouseDown(NSEvent* e) override { record("down", e); }
    void mouseDragged(NSEvent* e) override { record("drag", e); }
    void mouseUp(NSEvent* e) override { record("up", e); }
    void rightMouseDown(NSEvent* e) override { record("rdown", e); }
    void otherMouseUp(NSEvent* e) override { record("oup", e); }
    void mouseMoved(NSEvent* e) override { record("move", e); }
    void mouseExited(NSEvent* e) override { record("exit", e); }
    void scrollWheel(NSEvent* e) override {
        record("wheel", e);
        wheel = {e->scrollingDeltaX(), e->scrollingDeltaY()};
        precise = e->hasPreciseScrollingDeltas();
    }
    void keyDown(NSEvent* e) override { record("keydown", e), keys.push_back(e->keyCode()); }
    void keyUp(NSEvent* e) override { record("keyup", e); }
    void flagsChanged(NSEvent* e) override { record("flags", e), lastFlags = e->modifierFlags(); }
    bool performKeyEquivalent(NSEvent* e) override {
        record("equivalent", e);
        return handleEquivalents;
    }

    void record(const char* what, NSEvent* e) {
        calls.push_back(what);
        if (e->isMouseEvent())
            points.push_back(convertPointFromView(e->locationInWindow(), nullptr));
        if (onEvent)
            onEvent();
    }

    std::vector<std::string> calls;
    std::vector<NSPoint> points;
    std::vector<int> keys;
    NSPoint wheel;
    bool precise = false;
    std::uint64_t lastFlags = 0;
    bool handleEquivalents = false;
    std::function<void()> onEvent;
};

class EventDispatchTest : public halvo::test::HeadlessFixture {
  protected:
    EventDispatchTest() {
        window = make<NSWindow>(NSMakeRect(100, 100, 400, 300), 0, kNSBackingStoreBuffered, false);
        view = make<RecordingView>(NSMakeRect(0, 0, 400, 300));
        window->contentView()->addSubview(view.get());
        window->setAcceptsMouseMovedEvents(true);
        view->addTrackingArea(make<NSTrackingArea>(view->bounds(), 0x263, view.get()));
    }
    Ref<NSWindow> window;
    Ref<RecordingView> view;
};

TEST_F(EventDispatchTest, MouseEventsReachTheViewInItsPoints) {
    // Window base coordinates have y upwards: (10, 295) is 5 points below the top.
    headless->injectMouse(window.get(), NSEventType::LeftMouseDown, {10, 295});
    headless->injectMouse(window.get(), NSEventType::LeftMouseDragged, {500, 500}); // outside: still the view
    headless->injectMouse(window.get(), NSEventType::LeftMouseUp, {20, 290});
    headless->injectMouse(window.get(), NSEventType::RightMouseDown, {1, 299});
    headless->injectMouse(window.get(), NSEventType::MouseMoved, {200, 150});
    headless->injectMouse(window.get(), NSEventType::MouseExited, {600, 150});
    EXPECT_EQ(view->calls, (std::vector<std::string>{"down", "drag", "up", "rdown", "move", "exit"}));
    ASSERT_EQ(view->points.size(), 5u) << "exits are tracking events, not mouse events";
    EXPECT_EQ(view->points[0], (NSPoint{10, 5}));
    EXPECT_EQ(view->points[2], (NSPoint{20, 10}));
    EXPECT_EQ(view->points[3], (NSPoint{1, 1}));
    EXPECT_EQ(window->firstResponder(), view.get());
    EXPECT_EQ(NSEvent::mouseLocation(), (NSPoint{700, 250})) << "the pointer follows injected events";
}

TEST_F(EventDispatchTest, WheelCarriesPreciseDeltas) {
    headless->injectScroll(window.get(), {10, 10}, 10, -20, true);
    ASSERT_EQ(view->calls, std::vector<std::string>{"wheel"});
    EXPECT_EQ(view->wheel, (NSPoint{10, -20}));
    EXPECT_TRUE(view->precise);
}

TEST_F(EventDispatchTest, KeysGoToTheFirstResponderAndCommandKeysAreOfferedAsEquivalentsFirst) {
    window->makeFirstResponder(view.get());
    const struct {
        std::uint64_t flags;
        bool handled;
        std::vector<std::string> expected;
    } cases[] = {
        {0, false, {"keydown", "keyup"}},
        {kNSEventModifierFlagCommand, false, {"equivalent", "keydown", "keyup"}},
        {kNSEventModifierFlagCommand, true, {"equivalent", "keyup"}}, // one press, one key down
    };
    for (const auto& c : cases) {
        view->calls.clear();
        view->handleEquivalents = c.handled;
        headless->injectKey(window.get(), true, 1, u"s", u"s", c.flags);
        headless->injectKey(window.get(), false, 1, u"s", u"s", c.flags);
        EXPECT_EQ(view->calls, c.expected) << "flags " << c.flags;
    }
}

TEST_F(EventDispatchTest, KeysFollowTheKeyWindow) {
    auto other = make<NSWindow>(NSMakeRect(0, 0, 50, 50), 0, kNSBackingStoreBuffered, false);
    window->makeFirstResponder(view.get());
    window->makeKeyAndOrderFront();
    headless->injectKey(other.get(), true, 0, u"a", u"a");
    EXPECT_EQ(view->keys, std::vector<int>{0});
    window->resignKeyWindow();
}

TEST_F(EventDispatchTest, FlagsChangedReachesTheResponder) {
    window->makeFirstResponder(view.get());
    headless->injectFlagsChanged(window.get(), kNSEventModifierFlagShift | kNSEventModifierFlagOption);
    EXPECT_EQ(view->calls, std::vector<std::string>{"flags"});
    EXPECT_EQ(view->lastFlags, kNSEventModifierFlagShift | kNSEventModifierFlagOption);
    EXPECT_EQ(NSEvent::currentModifierFlags(), kNSEventModifierFlagShift | kNSEventModifierFlagOption);
}

TEST_F(EventDispatchTest, CurrentEventIsTheOneBeingHandled) {
    int seenType = -1;
    view->onEvent = [&] {
        if (NSEvent* current = NSApplication::sharedApplication().currentEvent())
            seenType = static_cast<int>(current->type());
    };
    headless->injectMouse(window.get(), NSEventType::LeftMouseDown, {10, 10});
    EXPECT_EQ(seenType, static_cast<int>(NSEventType::LeftMouseDown));
    EXPECT_EQ(NSApplication::sharedApplication().currentEvent(), nullptr);
}

TEST_F(EventDispatchTest, WindowAndViewReleasedInsideTheirOwnHandlerLiveUntilItReturns) {
    // The handler drops every reference the test holds; the dispatch keeps both alive until it
    // returns (AddressSanitizer reports a use after free otherwise).
    RecordingView* raw = view.get();
    bool ran = false;
    view->onEvent = [&] {
        raw->removeFromSuperview();
        view.reset();
        window.reset();
        ran = true;
        raw->calls.push_back("still alive");
    };
    headless->injectMouse(raw->window(), NSEventType::LeftMouseDown, {10, 10});
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace event_dispatch_test
