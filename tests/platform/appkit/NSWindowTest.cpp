#include "HeadlessFixture.h"

#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSNotificationCenter.h"
#include "platform/appkit/NSPanel.h"
#include "platform/appkit/NSScreen.h"
#include "platform/appkit/NSView.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/NSWindowDelegate.h"

#include <limits>
#include <string>
#include <vector>

namespace ns_window_test {

namespace {

using namespace platform;

class FlippedView : public NSView {
  public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
};

using WindowTest = halvo::test::HeadlessFixture;

TEST_F(WindowTest, ScreensGivePointsWithBottomLeftOriginAndTheScale) {
    const auto screens = NSScreen::screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0]->frame(), NSMakeRect(0, 0, 1680, 1050));
    EXPECT_EQ(screens[0]->visibleFrame(), NSMakeRect(0, 50, 1680, 975));
    EXPECT_DOUBLE_EQ(screens[0]->backingScaleFactor(), 2.0);
}

TEST_F(WindowTest, BackingPixelsArePointsTimesTheScale) {
    auto window = make<NSWindow>(NSMakeRect(100, 200, 400, 300), kNSWindowStyleMaskTitled,
                                 kNSBackingStoreBuffered, false);
    EXPECT_DOUBLE_EQ(window->backingScaleFactor(), 2.0);
    EXPECT_EQ(window->backingWidth(), 800);
    EXPECT_EQ(window->backingHeight(), 600);
    EXPECT_EQ(window->contentView()->frame(), NSMakeRect(0, 0, 400, 300));
    EXPECT_EQ(window->contentView()->convertSizeToBacking({1, 1}), (NSSize{2, 2}));
    window->setContentSize({200, 100});
    EXPECT_EQ(window->backingWidth(), 400);
    EXPECT_EQ(window->backingHeight(), 200);
}

TEST_F(WindowTest, ConversionsFollowFlippedAndUnflippedViews) {
    auto window = make<NSWindow>(NSMakeRect(100, 200, 400, 300), 0, kNSBackingStoreBuffered, false);
    auto flipped = make<FlippedView>(NSMakeRect(20, 30, 200, 100));
    window->contentView()->addSubview(flipped.get());
    const struct {
        NSPoint inWindow;
        NSPoint inView;
    } cases[] = {
        {{20, 130}, {0, 0}},     // the flipped view's top-left corner
        {{30, 125}, {10, 5}},    // y grows downwards inside it
        {{220, 30}, {200, 100}}, // its bottom-right corner
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flipped->convertPointFromView(c.inWindow, nullptr), c.inView);
        EXPECT_EQ(flipped->convertPointToView(c.inView, nullptr), c.inWindow);
    }
    EXPECT_EQ(flipped->convertRectToView(flipped->bounds(), nullptr), NSMakeRect(20, 30, 200, 100));
    const NSRect onScreen = window->convertRectToScreen(NSMakeRect(20, 30, 1, 1));
    EXPECT_EQ(onScreen.origin, (NSPoint{120, 230}));
    EXPECT_EQ(window->convertRectFromScreen(onScreen).origin, (NSPoint{20, 30}));
    EXPECT_EQ(window->contentView()->hitTest({30, 125}), flipped.get());
    EXPECT_EQ(window->contentView()->hitTest({5, 5}), window->contentView());
}

TEST_F(WindowTest, ForeignParentFollowsTheSizeOfItsSubviews) {
    const auto host = headless->createHostWindow({1000, 800});
    EXPECT_FALSE(NSWindow::windowWithNativeParent(0xdead));
    auto parent = NSWindow::windowWithNativeParent(host);
    ASSERT_TRUE(parent);
    EXPECT_TRUE(parent->isForeignParent());
    EXPECT_EQ(parent->contentView()->frame().size, (NSSize{1000, 800}));
    auto editor = make<FlippedView>(NSMakeRect(0, 0, 400, 300));
    parent->contentView()->addSubview(editor.get());
    EXPECT_EQ(editor->window(), parent.get());
    EXPECT_EQ(parent->backingWidth(), 800);
    EXPECT_EQ(parent->backingHeight(), 600);
    editor->setFrameSize({300, 200});
    EXPECT_EQ(parent->backingWidth(), 600);
    EXPECT_EQ(parent->backingHeight(), 400);
    parent->setBackingScaleFactor(0.0);
    parent->setBackingScaleFactor(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(parent->backingScaleFactor(), 2.0) << "unusable scales are ignored";
    parent->setBackingScaleFactor(1.5);
    EXPECT_EQ(parent->backingWidth(), 450);
}

TEST_F(WindowTest, HostsSpeakPointsUnlessTestsMakeThemSpeakPixels) {
    // A 2x screen changes nothing: a Cocoa host measures its views in points.
    EXPECT_DOUBLE_EQ(Backend::current().nativeUnitsPerPoint(), 1.0);
    const double ignored[] = {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    for (const double units : ignored) {
        headless->setNativeUnitsPerPoint(units);
        EXPECT_DOUBLE_EQ(Backend::current().nativeUnitsPerPoint(), 1.0) << units;
    }
    headless->setNativeUnitsPerPoint(2.0);
    EXPECT_DOUBLE_EQ(Backend::current().nativeUnitsPerPoint(), 2.0);
}

struct ClampingDelegate final : NSWindowDelegate {
    NSSize windowWillResize(NSWindow*, NSSize proposed) override {
        return {std::min(proposed.width, 500.0), std::min(proposed.height, 400.0)};
    }
};

TEST_F(WindowTest, WindowSystemResizesPassTheDelegateAndNotify) {
    auto panel =
        make<NSPanel>(NSMakeRect(10, 10, 200, 100), kNSWindowStyleMaskTitled | kNSWindowStyleMaskResizable,
                      kNSBackingStoreBuffered, false);
    auto delegate = make<ClampingDelegate>();
    panel->setDelegate(delegate.get());
    std::vector<std::string> seen;
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, "", panel.get(), [&](const NSNotification& n) { seen.push_back(n.name); });
    panel->nativeFrameChanged(NSMakeRect(20, 10, 900, 300));
    EXPECT_EQ(panel->frame(), NSMakeRect(20, 10, 500, 300));
    EXPECT_EQ(panel->contentView()->frame().size, (NSSize{500, 300}));
    EXPECT_EQ(seen, (std::vector<std::string>{kNSWindowDidMoveNotification, kNSWindowDidResizeNotification}));
    center.removeObserver(this);
}

TEST_F(WindowTest, CloseNotifiesAndHidesAndLevelsReachTheSurface) {
    auto panel =
        make<NSPanel>(NSMakeRect(10, 10, 200, 100), kNSWindowStyleMaskTitled, kNSBackingStoreBuffered, false);
    panel->setTitle("Menu");
    panel->setLevel(4);
    panel->setAlphaValue(0.5);
    panel->orderFront();
    const auto* state = headless->surfaceState(panel.get());
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->visible);
    EXPECT_EQ(state->title, "Menu");
    EXPECT_EQ(state->level, 4);
    EXPECT_DOUBLE_EQ(state->alpha, 0.5);
    int closes = 0;
    NSNotificationCenter::defaultCenter().addObserver(this, kNSWindowWillCloseNotification, panel.get(),
                                                      [&](const NSNotification&) { ++closes; });
    panel->performClose();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(state->visible);
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(WindowTest, ActivationPostsOnlyOnChange) {
    auto& app = NSApplication::sharedApplication();
    std::vector<std::string> seen;
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, kNSApplicationDidBecomeActiveNotification, nullptr,
                       [&](const NSNotification& n) { seen.push_back(n.name); });
    center.addObserver(this, kNSApplicationWillResignActiveNotification, nullptr,
                       [&](const NSNotification& n) { seen.push_back(n.name); });
    app.activate();
    app.deactivate();
    app.deactivate();
    app.activate();
    EXPECT_EQ(seen, (std::vector<std::string>{kNSApplicationWillResignActiveNotification,
                                              kNSApplicationDidBecomeActiveNotification}));
    center.removeObserver(this);
}

TEST_F(WindowTest, ObserverRemovedDuringDeliveryIsNotCalledAgain) {
    auto& center = NSNotificationCenter::defaultCenter();
    int first = 0, second = 0;
    int otherObserver = 0;
    center.addObserver(this, "ping", nullptr, [&](const NSNotification&) {
        ++first;
        center.removeObserver(&otherObserver);
    });
    center.addObserver(&otherObserver, "ping", nullptr, [&](const NSNotification&) { ++second; });
    center.postNotificationName("ping", nullptr);
    center.postNotificationName("ping", nullptr);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
    center.removeObserver(this);
}

TEST_F(WindowTest, KeyWindowAndFocusFollowMakeKeyAndResign) {
    auto window = make<NSWindow>(NSMakeRect(0, 0, 100, 100), 0, kNSBackingStoreBuffered, false);
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(NSApplication::sharedApplication().mainWindow(), window.get());
    EXPECT_TRUE(headless->surfaceState(window.get())->key);
    window->resignKeyWindow();
    EXPECT_FALSE(window->isKeyWindow());
    EXPECT_FALSE(headless->surfaceState(window.get())->key);
}

} // namespace
} // namespace ns_window_test
