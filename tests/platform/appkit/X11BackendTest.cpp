// Runs against the private Xvfb of the x11 fixture (CTest label "x11"); skipped without it.

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "platform/NSPasteboard.h"
#include "platform/appkit/Backend.h"
#include "platform/appkit/CGDisplay.h"
#include "platform/appkit/CGEventTap.h"
#include "platform/appkit/CGImage.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSCursor.h"
#include "platform/appkit/NSDraggingItem.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSGraphicsContext.h"
#include "platform/appkit/NSNotificationCenter.h"
#include "platform/appkit/NSPanel.h"
#include "platform/appkit/NSRunLoop.h"
#include "platform/appkit/NSScreen.h"
#include "platform/appkit/NSView.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/X11Backend.h"
#include "support/AllocationCounter.h"

#include "platform/appkit/X11Fixture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace x11_backend_test {

namespace {

using namespace platform;
using halvo::test::answerSelectionRequest;
using halvo::test::openTestDisplay;
using halvo::test::waitForEvents;

// Window 0 of the editor: quadrants red, green / blue, white in device pixels, and a record of
// the events it gets.
class EditorView : public NSView {
  public:
    // Fills a w × h RGBA buffer, four bytes per pixel in R, G, B, A order, with full alpha. A
    // pixel is in the right or bottom half once x or y reaches half the size, so with 400 × 300
    // the top-left is red (255, 0, 0), top-right green, bottom-left blue and bottom-right white.
    EditorView(NSRect frame, int w, int h)
        : NSView(frame), width(w), height(h), pixels(std::size_t(w) * h * 4) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Integer halves: with w = 400 and h = 300, column 200 and row 150 are the first
                // of the right and bottom halves, which the blit test probes at (199, 149) and
                // (200, 150).
                const bool right = x >= w / 2, bottom = y >= h / 2;
                const std::uint8_t colour[4] = {
                    std::uint8_t((!bottom && !right) || (bottom && right) ? 255 : 0),
                    std::uint8_t((!bottom && right) || (bottom && right) ? 255 : 0),
                    std::uint8_t(bottom ? 255 : 0), 255};
                // The offset is computed in std::size_t, so a large w × h × 4 does not overflow
                // int.
                std::copy(colour, colour + 4, pixels.begin() + (std::size_t(y) * w + x) * 4);
            }
    }
    // A flipped view measures y downward from its top, so a click 20 pixels below the top at 2x is
    // recorded as y = 10.
    bool isFlipped() const override { return true; }
    // Accepting first responder lets the key tests make this view the target of key events.
    bool acceptsFirstResponder() override { return true; }

    // Draws the image one image unit per device pixel, whatever the backing scale.
    void drawRect(NSRect dirty) override {
        CGContext* cg = NSGraphicsContext::currentContext()->cgContext();
        // m.a and m.d are the current scales from user space to device space, for example 2 at 2x.
        // Their absolute values are taken, so the sign of the flip they carry does not matter.
        const auto m = cg->getUserSpaceToDeviceSpaceTransform();
        // Made once: the frame test counts what the stand-in allocates, not what the view does.
        if (!image)
            image = CGImage::create(width, height, 8, 32, width * 4, CGColorSpace::createDeviceRGB(), 0x4001,
                                    make<CGDataProvider>(pixels.data(), pixels.size()));
        // Saving and restoring the state keeps the clip, scale and blend mode from leaking into
        // later drawing in the same context.
        cg->saveGState();
        cg->clipToRect(dirty);
        // At 2x, the scale is (0.5, -0.5). After translating by -300, the image rectangle's y from
        // 0 to 300 maps onto view points 150 down to 0, so the 400 × 300 image covers the 200 ×
        // 150 point view exactly.
        cg->scaleCTM(1 / std::abs(m.a), -1 / std::abs(m.d));
        cg->translateCTM(0, -height);
        // Copy replaces the destination pixels with the image's pixels, with no blending against
        // what was drawn before.
        cg->setBlendMode(CGBlendMode::Copy);
        cg->drawImage(CGRectMake(0, 0, width, height), image.get());
        cg->restoreGState();
        // Counts frames. embed waits for the first one, and the allocation test expects exactly a
        // second one.
        ++draws;
    }

    // locationInWindow is in window coordinates. Converting from nullptr, the window, gives this
    // view's flipped points.
    void mouseDown(NSEvent* e) override {
        downs.push_back(convertPointFromView(e->locationInWindow(), nullptr));
        // An optional hook. The drag test uses it to start a dragging session while the mouse-down
        // event is current.
        if (onMouseDown)
            onMouseDown(e);
    }
    // Only counted. The click test waits for the release so that the press before it has surely
    // been recorded.
    void mouseUp(NSEvent*) override { ++ups; }
    // Records the key code, the text with modifiers, the text without them and the modifier flags
    // of each key.
    void keyDown(NSEvent* e) override {
        keys.push_back({e->keyCode(), e->characters(), e->charactersIgnoringModifiers(), e->modifierFlags()});
    }
    // Returning false leaves the event unhandled, so it still reaches keyDown. That is why the
    // Command+s key appears in both equivalents and keys.
    bool performKeyEquivalent(NSEvent* e) override {
        equivalents.push_back(e->keyCode());
        return false;
    }
    // Each change of the modifier keys alone is recorded here, not in keys.
    void flagsChanged(NSEvent* e) override { flags.push_back(e->modifierFlags()); }
    // Records the file paths offered on the dragging pasteboard and the drag location in view
    // points. Returning Copy makes the view accept the drag.
    NSDragOperation draggingEntered(NSDraggingInfo* info) override {
        for (const auto& url : info->draggingPasteboard().readFileURLs())
            dropped.push_back(url.fileSystemRepresentation());
        dropPoint = convertPointFromView(info->draggingLocation(), nullptr);
        return kNSDragOperationCopy;
    }
    // Keeps accepting as the drag moves, so the drop is not refused after entering.
    NSDragOperation draggingUpdated(NSDraggingInfo*) override { return kNSDragOperationCopy; }
    // The comma expression counts the drop and then returns true, which reports the drop as
    // performed.
    bool performDragOperation(NSDraggingInfo*) override { return ++drops, true; }

    // One recorded key event: the key code, the text as typed, the text without modifiers applied
    // and the modifier flags.
    struct Key {
        std::uint16_t code;
        std::u16string characters;
        std::u16string plain;
        std::uint64_t flags;
    };
    // The device pixel size of the image, and counters for frames drawn and mouse releases.
    int width, height, draws = 0, ups = 0;
    std::vector<std::uint8_t> pixels;
    // Stays empty until the first drawRect creates it.
    Ref<CGImage> image;
    std::vector<NSPoint> downs;
    std::vector<Key> keys;
    std::vector<int> equivalents;
    std::vector<std::uint64_t> flags;
    std::vector<std::string> dropped;
    // The location of the last drag entry, in view points.
    NSPoint dropPoint;
    int drops = 0;
    std::function<void(NSEvent*)> onMouseDown;
};

// Each test builds its own window 0 inside the fixture's host window. The test code runs on the
// host side, and the fixture supplies the host display, its loop and the input helpers.
class X11BackendTest : public halvo::test::X11HostFixture {
  protected:
    // Drops the references to the view and its window before the fixture's own teardown runs.
    void TearDown() override {
        view.reset();
        parent.reset();
        X11HostFixture::TearDown();
    }

    // Window 0 of 200 × 150 points (400 × 300 pixels at 2x) in the host's window.
    void embed() {
        // Creates the editor window as a native child of the host's X window. A null result fails
        // the test at once.
        parent = NSWindow::windowWithNativeParent(hostWindow);
        ASSERT_TRUE(parent);
        // The frame is in points. The pixel buffer is twice as large in each direction for the 2x
        // scale.
        view = make<EditorView>(NSMakeRect(0, 0, 200, 150), 400, 300);
        parent->contentView()->addSubview(view.get());
        // The X window id of window 0. Zero means the backend has no native window for it.
        child = backend->nativeWindowOf(parent.get());
        ASSERT_NE(child, 0u);
        // Waits for the first frame, so the probes and clicks below find the view drawn.
        ASSERT_TRUE(hostLoop.runUntil([&] { return view->draws > 0; }));
        // The frame's put has reached the server before the host looks.
        XSync(static_cast<Display*>(backend->nativeDisplay()), False);
    }

    // Both helpers take pixel coordinates relative to window 0's X window.
    std::uint32_t probe(int x, int y) { return X11HostFixture::probe(child, x, y); }
    void clickAt(int x, int y) { X11HostFixture::clickAt(child, x, y); }

    // Zero until embed has found the native window.
    Window child = 0;
    Ref<NSWindow> parent;
    Ref<EditorView> view;
};

// Checks the X window tree: window 0 sits at the host's origin at 2 × 200 by 2 × 150 pixels, and
// the backend's X connection is registered with the host loop.
TEST_F(X11BackendTest, EmbedsWindowZeroAsAChildOfTheHostWindowAtItsPixelSize) {
    embed();
    Window root, parentOf, *children = nullptr;
    unsigned count = 0;
    // XQueryTree allocates the list of children, which is freed at once since only the parent is
    // checked.
    XQueryTree(host, child, &root, &parentOf, &children, &count);
    if (children)
        XFree(children);
    EXPECT_EQ(parentOf, hostWindow);
    XWindowAttributes attributes{};
    XGetWindowAttributes(host, child, &attributes);
    EXPECT_EQ(attributes.width, 400);
    EXPECT_EQ(attributes.height, 300);
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(parent->contentView()->frame().size, (NSSize{200, 150}));
    EXPECT_FALSE(hostLoop.fds.empty()) << "the X connection is watched by the host";
}

// Reads pixels back from the server. channels splits each value by the default visual's colour
// masks, so the test holds whatever the visual's byte order is.
TEST_F(X11BackendTest, BlitShowsTheQuadrantColoursInTheVisualsOrder) {
    embed();
    Visual* visual = DefaultVisual(host, DefaultScreen(host));
    const struct {
        int x, y;
        std::vector<int> rgb;
    } probes[] = {
        {10, 10, {255, 0, 0}},       {390, 10, {0, 255, 0}},  {10, 290, {0, 0, 255}},
        {390, 290, {255, 255, 255}}, {199, 149, {255, 0, 0}}, {200, 150, {255, 255, 255}},
    };
    for (const auto& p : probes)
        EXPECT_EQ(channels(visual, probe(p.x, p.y)), p.rgb) << "pixel " << p.x << ", " << p.y;
}

// Counts allocations across one redraw and present.
TEST_F(X11BackendTest, RedrawingAndPresentingAFrameAllocatesNothing) {
    embed();
    view->pixels[0] = 1; // the next frame differs
    // The counter only covers work done after it is constructed, so the frame that embed drew is
    // not counted.
    halvo::test::AllocationCounter counter;
    view->setNeedsDisplay(true);
    parent->displayIfNeeded();
    // When the build does not count allocations, only the number of frames is checked.
    if (halvo::test::AllocationCounter::kCounting) {
        // Our frame path; the X library's reply buffers behind XSync are its own malloc calls.
        EXPECT_EQ(counter.operatorNewAllocations(), 0u);
        EXPECT_EQ(counter.operatorDeleteReleases(), 0u);
    }
    // One frame from embed and one from this redraw.
    EXPECT_EQ(view->draws, 2);
}

// A click at pixels (40, 20) must reach the view as points (20, 10), and must make window 0 the
// key window.
TEST_F(X11BackendTest, ClickArrivesAsMouseDownInViewPoints) {
    embed();
    clickAt(40, 20);
    ASSERT_TRUE(hostLoop.runUntil([&] { return view->ups > 0; }));
    ASSERT_EQ(view->downs.size(), 1u);
    EXPECT_EQ(view->downs[0], (NSPoint{20, 10})) << "pixels (40, 20) at 2x";
    EXPECT_TRUE(parent->isKeyWindow()) << "window 0 takes the focus on a click";
}

// Types a, Shift+2 and Ctrl+s and checks the Mac key codes, the texts and the modifier mapping of
// each.
TEST_F(X11BackendTest, KeysArriveAsMacStyleKeyEvents) {
    embed();
    parent->makeFirstResponder(view.get());
    parent->makeKeyAndOrderFront();
    // Keys sent before window 0 holds the X focus would go elsewhere, so the test waits for the
    // focus first.
    ASSERT_TRUE(waitForFocus(child));
    typeKey(XK_a);
    typeKey(XK_2, {XK_Shift_L});
    typeKey(XK_s, {XK_Control_L});
    ASSERT_TRUE(hostLoop.runUntil([&] { return view->keys.size() >= 3; }))
        << view->keys.size() << " keys, " << view->flags.size() << " flag changes";
    EXPECT_EQ(view->keys[0].code, 0);
    EXPECT_EQ(view->keys[0].characters, u"a");
    // Shift+2 gives "@" both with and without modifiers applied, since Shift still counts for the
    // text without modifiers.
    EXPECT_EQ(view->keys[1].code, 19) << "the Mac key code of 2";
    EXPECT_EQ(view->keys[1].characters, u"@");
    EXPECT_EQ(view->keys[1].plain, u"@");
    EXPECT_EQ(view->keys[2].code, 1);
    EXPECT_EQ(view->keys[2].characters, u"s") << "Command does not change the characters";
    EXPECT_EQ(view->keys[2].flags & kNSEventModifierFlagCommand, kNSEventModifierFlagCommand)
        << "Ctrl is Command";
    EXPECT_EQ(view->equivalents, std::vector<int>{1}) << "only the Command key went through key equivalents";
    EXPECT_FALSE(view->flags.empty()) << "Shift and Ctrl came as flags-changed events";
}

// Remaps an unused key of the host to dead acute, then types it before e and expects the view to
// receive é as a single text.
TEST_F(X11BackendTest, InputMethodComposesADeadKeyAndALetter) {
    // No input method server runs here: Xlib's own composes from the locale's table.
    // A spare key of the host's keyboard becomes a dead acute for the test.
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(host, &minCode, &maxCode);
    KeyCode spare = 0;
    // Scans from the highest key code down and stops at the first code whose symbols are all
    // NoSymbol. Zero remains if no code is free.
    for (int code = maxCode; code >= minCode && spare == 0; --code) {
        int perCode = 0;
        // Returns perCode symbols for the one code, in memory that must be released with XFree.
        KeySym* syms = XGetKeyboardMapping(host, static_cast<KeyCode>(code), 1, &perCode);
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && syms[i] == NoSymbol;
        XFree(syms);
        if (empty)
            spare = static_cast<KeyCode>(code);
    }
    ASSERT_NE(spare, 0);
    KeySym deadAcute = XK_dead_acute;
    // Gives the spare code a single symbol. The same call with NoSymbol undoes this later.
    XChangeKeyboardMapping(host, spare, 1, &deadAcute, 1);
    XSync(host, False);

    embed();
    parent->makeFirstResponder(view.get());
    parent->makeKeyAndOrderFront();
    // The results are kept in flags instead of asserted here. An early return would skip restoring
    // the host's keyboard mapping below.
    const bool focused = waitForFocus(child);
    // The mapping reaches our connection before the keys do.
    const bool mapped = hostLoop.runUntil([&] {
        return XKeysymToKeycode(static_cast<Display*>(backend->nativeDisplay()), XK_dead_acute) == spare;
    });
    // The dead key is pressed and released through XTest, because it has no keysym of its own for
    // typeKey to look up.
    XTestFakeKeyEvent(host, spare, True, CurrentTime);
    XTestFakeKeyEvent(host, spare, False, CurrentTime);
    typeKey(XK_e);
    // The dead key produces an event with empty text, so the wait is for the first key that
    // carries text.
    const bool typed = hostLoop.runUntil([&] {
        return std::any_of(view->keys.begin(), view->keys.end(),
                           [](const auto& k) { return k.characters != u""; });
    });
    // Restores the spare key to no symbol before any assertion can end the test.
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(host, spare, 1, &none, 1);
    XSync(host, False);
    ASSERT_TRUE(focused);
    ASSERT_TRUE(mapped);
    ASSERT_TRUE(typed) << view->keys.size() << " keys";
    std::u16string text;
    // Joins the text of every recorded key, so a stray character from the dead key would show up
    // in the result.
    for (const auto& k : view->keys)
        text += k.characters;
    EXPECT_EQ(text, u"\u00E9") << "one composed e with acute, nothing for the dead key";
}

// A titled, closable panel closed by a delete message from outside must post will-close and become
// hidden.
TEST_F(X11BackendTest, ClosingAChildPanelThroughTheWindowManagerNotifies) {
    embed();
    auto panel =
        make<NSPanel>(NSMakeRect(100, 100, 120, 80), kNSWindowStyleMaskTitled | kNSWindowStyleMaskClosable,
                      kNSBackingStoreBuffered, false);
    panel->orderFront();
    int closes = 0;
    // Observes only this panel's will-close. The block counts into a local, so the observer is
    // removed before the test returns.
    NSNotificationCenter::defaultCenter().addObserver(this, kNSWindowWillCloseNotification, panel.get(),
                                                      [&](const NSNotification&) { ++closes; });
    const Window panelWindow = backend->nativeWindowOf(panel.get());
    ASSERT_NE(panelWindow, 0u);
    // The delete is sent to the panel's own X window, found the same way as window 0's.
    sendDeleteWindow(panelWindow);
    EXPECT_TRUE(hostLoop.runUntil([&] { return closes > 0; }));
    EXPECT_FALSE(panel->isVisible());
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

// The editor's text is read by a second X client, which then takes the clipboard and offers its
// own text for the editor to read.
TEST_F(X11BackendTest, ClipboardRoundTripsWithAnotherClient) {
    auto& general = NSPasteboard::generalPasteboard();
    general.declareTypes({kNSPasteboardTypeString});
    general.setString("from the editor", kNSPasteboardTypeString);
    // One pass of the main run loop, without waiting, before another client asks for the text.
    NSRunLoop::mainRunLoop().runOnce(0);

    // Another program reads our text and then offers its own; it runs on a thread of its own
    // because our reads wait for its answer.
    std::atomic<bool> stop{false};
    std::string readBack;
    std::atomic<bool> owned{false};
    std::thread other([&] {
        // A separate connection, so the server treats the thread as another client.
        Display* d = openTestDisplay(displayName);
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False),
                   utf8 = XInternAtom(d, "UTF8_STRING", False), property = XInternAtom(d, "OTHER", False);
        // Asks the clipboard's owner for UTF-8 text, to be stored in the OTHER property of the
        // thread's window.
        XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
        XFlush(d);
        const std::string offered = "from another program";
        while (!stop) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                // A property of None means the owner refused the conversion. No ownership is taken
                // then, and the test times out.
                if (e.type == SelectionNotify && e.xselection.property != None) {
                    Atom type;
                    int format;
                    unsigned long items, after;
                    unsigned char* data = nullptr;
                    // Deletes the property as it reads it, up to 1024 32-bit units, which is 4096
                    // bytes.
                    XGetWindowProperty(d, w, property, 0, 1024, True, AnyPropertyType, &type, &format, &items,
                                       &after, &data);
                    if (data) {
                        readBack.assign(reinterpret_cast<char*>(data), items);
                        XFree(data);
                    }
                    // Takes the clipboard only after reading, so the editor's next read goes to
                    // this thread.
                    XSetSelectionOwner(d, clipboard, w, CurrentTime);
                    XFlush(d);
                    owned = true;
                } else if (e.type == SelectionRequest) {
                    // Serves the editor's requests while stringForType below waits for the answer.
                    answerSelectionRequest(d, e.xselectionrequest, utf8, offered);
                }
            }
            waitForEvents(d);
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    });
    // Once the thread owns the clipboard, stringForType blocks on a round trip that this thread
    // must answer.
    EXPECT_TRUE(hostLoop.runUntil([&] { return owned.load(); }));
    EXPECT_EQ(general.stringForType(kNSPasteboardTypeString), "from another program");
    // readBack is read only after join, which orders the thread's write before the check.
    stop = true;
    other.join();
    EXPECT_EQ(readBack, "from the editor");
}

// A text larger than one selection piece, different in every piece.
std::string largeText() {
    // Each line carries its number, so a piece that is repeated or missing changes the text.
    // Growing to at least 700 KiB gives about 11 pieces of 64 KiB.
    std::string text;
    for (int i = 0; text.size() < 700 * 1024; ++i)
        text += "line " + std::to_string(i) + " of a long clipboard text\n";
    return text;
}

// The thread owns the clipboard and answers with the incremental protocol: first the total size,
// then a piece each time the editor deletes the property.
TEST_F(X11BackendTest, ClipboardReceivesALargeTextInPieces) {
    const std::string offered = largeText();
    constexpr std::size_t kPiece = 64 * 1024;
    std::atomic<bool> stop{false}, owned{false}, ended{false};
    std::thread other([&] {
        Display* d = openTestDisplay(displayName);
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), incr = XInternAtom(d, "INCR", False);
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        XSync(d, False);
        owned = true;
        Window requestor = 0;
        Atom property = 0, type = 0;
        std::size_t sent = 0;
        bool started = false;
        // Stops on the flag from the test or once the empty closing piece has been written.
        while (!stop && !ended) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == SelectionRequest) {
                    // The size first, then a piece whenever the requestor has taken the last one.
                    const auto& r = e.xselectionrequest;
                    requestor = r.requestor;
                    property = r.property;
                    type = r.target;
                    // Watching the requestor's properties is how the thread learns that the editor
                    // has taken a piece.
                    XSelectInput(d, requestor, PropertyChangeMask);
                    const long size = static_cast<long>(offered.size());
                    // Format 32 data is passed as longs in Xlib. The single value is the total
                    // size in bytes.
                    XChangeProperty(d, requestor, property, incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = requestor;
                    reply.xselection.selection = r.selection;
                    reply.xselection.target = r.target;
                    reply.xselection.property = property;
                    reply.xselection.time = r.time;
                    XSendEvent(d, requestor, False, NoEventMask, &reply);
                    XFlush(d);
                    // Deletes seen before the INCR reply are ignored. The editor deleting the INCR
                    // property itself asks for the first piece.
                    started = true;
                } else if (e.type == PropertyNotify && started && e.xproperty.window == requestor &&
                           e.xproperty.atom == property && e.xproperty.state == PropertyDelete) {
                    // Each piece is at most 64 KiB. Once everything is sent, length is 0, and that
                    // empty write ends the transfer.
                    const std::size_t length = std::min(kPiece, offered.size() - sent);
                    XChangeProperty(d, requestor, property, type, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(offered.data() + sent),
                                    static_cast<int>(length));
                    XFlush(d);
                    sent += length;
                    ended = length == 0;
                }
            }
            waitForEvents(d);
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    });
    // Reading before the thread owns the clipboard would ask some other owner.
    ASSERT_TRUE(hostLoop.runUntil([&] { return owned.load(); }));
    const auto received = NSPasteboard::generalPasteboard().stringForType(kNSPasteboardTypeString);
    stop = true;
    other.join();
    // ended being true shows the editor deleted the last data piece and so asked for the closing
    // one.
    EXPECT_TRUE(ended) << "the empty piece was asked for";
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->size(), offered.size());
    EXPECT_TRUE(*received == offered);
}

// The editor owns a large text. A second client must get it as INCR and then in more than one
// piece that add up to the whole.
TEST_F(X11BackendTest, ClipboardSendsALargeTextInPieces) {
    const std::string text = largeText();
    auto& general = NSPasteboard::generalPasteboard();
    general.declareTypes({kNSPasteboardTypeString});
    general.setString(text, kNSPasteboardTypeString);
    NSRunLoop::mainRunLoop().runOnce(0);

    std::atomic<bool> done{false};
    std::string readBack;
    std::string firstType;
    int pieces = 0;
    std::thread other([&] {
        Display* d = openTestDisplay(displayName);
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        // Property change events on its own window tell the thread when each new piece has been
        // written.
        XSelectInput(d, w, PropertyChangeMask);
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False),
                   utf8 = XInternAtom(d, "UTF8_STRING", False), property = XInternAtom(d, "OTHER", False),
                   incr = XInternAtom(d, "INCR", False);
        XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
        XFlush(d);
        bool incremental = false;
        // Bounds the thread's loop, so a missing answer cannot keep it from being joined.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Reads and deletes the property, up to 16 Mi 32-bit units. It appends only 8-bit text
        // that is not of type INCR and returns the number of bytes appended. Deleting the property
        // is what asks the owner for the next piece.
        const auto take = [&](Atom& type) {
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, w, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &items,
                               &after, &data);
            std::size_t length = 0;
            if (data) {
                if (format == 8 && type != incr)
                    readBack.append(reinterpret_cast<char*>(data), items), length = items;
                XFree(data);
            }
            XFlush(d);
            return length;
        };
        while (!done && std::chrono::steady_clock::now() < deadline) {
            while (XPending(d) && !done) {
                XEvent e;
                XNextEvent(d, &e);
                Atom type = 0;
                // The first answer. Its type tells whether the text came whole or as INCR; only
                // INCR makes the loop wait for more.
                if (e.type == SelectionNotify && e.xselection.property != None) {
                    take(type);
                    char* name = XGetAtomName(d, type);
                    firstType = name ? name : "";
                    if (name)
                        XFree(name);
                    incremental = type == incr;
                    done = !incremental;
                } else if (e.type == PropertyNotify && incremental && e.xproperty.atom == property &&
                           e.xproperty.state == PropertyNewValue) {
                    // An empty piece ends the transfer and is not counted.
                    done = take(type) == 0;
                    pieces += done ? 0 : 1;
                }
            }
            waitForEvents(d);
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    });
    const bool finished = hostLoop.runUntil([&] { return done.load(); });
    // The thread is joined before any assertion, so the strings it writes are complete when they
    // are read.
    other.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(firstType, "INCR");
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(readBack.size(), text.size());
    EXPECT_TRUE(readBack == text);
}

// The tap callback. info is the vector passed at creation. Returning the event unchanged lets it
// continue.
CGEvent* recordFlags(void*, int, CGEvent* event, void* info) {
    static_cast<std::vector<std::uint64_t>*>(info)->push_back(event->flags());
    return event;
}

// A flags-changed tap must see modifier changes even while the focus is on the host's window
// instead of window 0.
TEST_F(X11BackendTest, ModifierWatchSeesKeysOfTheWholeDisplay) {
    embed();
    std::vector<std::uint64_t> seen;
    // The mask holds one bit, so only flags-changed events reach recordFlags.
    auto tap = CGEventTap::create(1ull << kCGEventFlagsChanged, recordFlags, &seen);
    tap->addToRunLoop();
    tap->enable(true);
    // The focus is elsewhere: the raw key events still report the modifiers.
    XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime);
    XSync(host, False);
    XTestFakeKeyEvent(host, XKeysymToKeycode(host, XK_Shift_L), True, CurrentTime);
    XTestFakeKeyEvent(host, XKeysymToKeycode(host, XK_Shift_L), False, CurrentTime);
    XSync(host, False);
    ASSERT_TRUE(hostLoop.runUntil([&] { return seen.size() >= 2; }));
    // A Shift press sets only the Shift flag, and its release clears all flags.
    EXPECT_EQ(seen[0], kNSEventModifierFlagShift);
    EXPECT_EQ(seen[1], 0u);

    // Caps Lock is a lock: a press turns it on, the next press off; releases change nothing.
    seen.clear();
    // Each typeKey presses and releases, so two calls give exactly one on and one off.
    typeKey(XK_Caps_Lock);
    typeKey(XK_Caps_Lock);
    ASSERT_TRUE(hostLoop.runUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{kNSEventModifierFlagCapsLock, 0}));
    // The tap writes into a local vector, so it is invalidated before the test returns.
    tap->invalidate();
}

// A drop from another client with two file URIs must reach the view as decoded paths, at the view
// point under the drop.
TEST_F(X11BackendTest, XdndDropOfTwoFilesReachesTheView) {
    embed();
    view->registerForDraggedTypes({kNSPasteboardTypeFileURL, kNSPasteboardTypeString});
    int rootX = 0, rootY = 0;
    // The drop is aimed at the root position of window 0's pixel (40, 20), which is (20, 10) in
    // view points.
    rootPosition(child, 40, 20, rootX, rootY);
    // The %20 in the second URI must arrive as a space in the path.
    const auto result = dropUris(child, rootX, rootY, "file:///a/x.wav\r\nfile:///b/y%20z.wav\r\n");
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(view->dropped, (std::vector<std::string>{"/a/x.wav", "/b/y z.wav"}));
    EXPECT_EQ(view->dropPoint, (NSPoint{20, 10}));
    EXPECT_EQ(view->drops, 1);
}

// Moving the X focus away from the host and back must make the application inactive and then
// active again.
TEST_F(X11BackendTest, HostFocusMakesTheApplicationActive) {
    embed();
    auto& app = NSApplication::sharedApplication();
    std::vector<std::string> seen;
    auto& center = NSNotificationCenter::defaultCenter();
    for (const char* name :
         {kNSApplicationDidBecomeActiveNotification, kNSApplicationWillResignActiveNotification})
        center.addObserver(this, name, nullptr, [&](const NSNotification& n) { seen.push_back(n.name); });
    // A second mapped top-level window of the host, off to the side, to take the focus.
    const Window elsewhere = XCreateSimpleWindow(host, DefaultRootWindow(host), 900, 0, 50, 50, 0, 0, 0);
    XMapWindow(host, elsewhere);
    XSync(host, False);
    const auto focus = [&](Window w) {
        XSetInputFocus(host, w, RevertToParent, CurrentTime);
        XSync(host, False);
    };
    // Focusing the host first means the move to the other window is a real loss of focus.
    focus(hostWindow);
    focus(elsewhere);
    EXPECT_TRUE(hostLoop.runUntil([&] { return !app.isActive(); }));
    focus(hostWindow);
    EXPECT_TRUE(hostLoop.runUntil([&] { return app.isActive(); }));
    ASSERT_GE(seen.size(), 2u);
    // Only the last notification is checked, since earlier focus changes may add more.
    EXPECT_EQ(seen.back(), kNSApplicationDidBecomeActiveNotification);
    center.removeObserver(this);
    XDestroyWindow(host, elsewhere);
}

// A press in the view starts a drag of two file URLs. Another client's Xdnd-aware window must be
// offered text/uri-list and receive both URIs.
TEST_F(X11BackendTest, DragOfTwoFilesOutOfTheViewDropsThroughXdnd) {
    embed();
    bool began = false;
    view->onMouseDown = [&](NSEvent* e) {
        // A 32 × 16 point image with a 64 × 32 pixel representation serves as the drag image of
        // each item.
        auto image = make<NSImage>(NSSize{32, 16});
        auto rep = make<NSBitmapImageRep>(64, 32, 8, 4, true, false, 256, 32);
        image->addRepresentation(rep);
        std::vector<Ref<NSDraggingItem>> items;
        for (const char* path : {"/a/x.wav", "/b/y.wav"}) {
            auto item = make<NSDraggingItem>(NSURL::fileURLWithPath(*NSString::stringWithUTF8String(path)));
            item->setDraggingFrame(NSMakeRect(10, 0, 32, 16), image);
            items.push_back(item);
        }
        // The drag starts inside mouseDown, so the event passed to beginDraggingSessionWithItems
        // is the current press.
        began = view->beginDraggingSessionWithItems(items, e, {});
    };

    // Another program's window that takes drops, on a thread of its own.
    std::atomic<bool> stop{false}, positioned{false}, finished{false};
    std::atomic<Window> targetWindow{0};
    std::string received, offeredType;
    Window sourceOf = 0;
    std::thread target([&] {
        Display* d = openTestDisplay(displayName);
        const auto atom = [&](const char* name) { return XInternAtom(d, name, False); };
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 900, 0, 200, 200, 0, 0, 0);
        // The XdndAware property with version 5 marks the window as a drop target.
        const long version = 5;
        XChangeProperty(d, w, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XMapRaised(d, w);
        XSync(d, False);
        // Published only after the window is mapped and synced, so the pointer can be moved over
        // it.
        targetWindow = w;
        // Sends an Xdnd reply carrying this window in l[0], the flags in l[1] and the action in
        // l[4]. l[2] and l[3] stay zero.
        const auto reply = [&](Window to, const char* type, long l1, long l2) {
            XEvent m{};
            m.xclient.type = ClientMessage;
            m.xclient.window = to;
            m.xclient.message_type = atom(type);
            m.xclient.format = 32;
            m.xclient.data.l[0] = static_cast<long>(w);
            m.xclient.data.l[1] = l1;
            m.xclient.data.l[4] = l2;
            XSendEvent(d, to, False, NoEventMask, &m);
            XFlush(d);
        };
        while (!stop && !finished) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == ClientMessage && e.xclient.message_type == atom("XdndEnter")) {
                    // l[2] of XdndEnter holds the first offered type, which is recorded.
                    char* name = XGetAtomName(d, static_cast<Atom>(e.xclient.data.l[2]));
                    offeredType = name ? name : "";
                    if (name)
                        XFree(name);
                } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndPosition")) {
                    // Accepts at every position with the copy action, which is what lets the
                    // source go on to the drop.
                    reply(static_cast<Window>(e.xclient.data.l[0]), "XdndStatus", 1,
                          static_cast<long>(atom("XdndActionCopy")));
                    positioned = true;
                } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndDrop")) {
                    // Asks the source for the URIs, using the drop's timestamp from l[2], and
                    // remembers the source window from l[0] for the final reply.
                    XConvertSelection(d, atom("XdndSelection"), atom("text/uri-list"), atom("DROPPED"), w,
                                      static_cast<Time>(e.xclient.data.l[2]));
                    XFlush(d);
                    sourceOf = static_cast<Window>(e.xclient.data.l[0]);
                } else if (e.type == SelectionNotify && e.xselection.property != None) {
                    Atom type;
                    int format;
                    unsigned long items, after;
                    unsigned char* data = nullptr;
                    XGetWindowProperty(d, w, atom("DROPPED"), 0, 4096, True, AnyPropertyType, &type, &format,
                                       &items, &after, &data);
                    if (data) {
                        received.assign(reinterpret_cast<char*>(data), items);
                        XFree(data);
                    }
                    // XdndFinished with 1 in l[1] tells the source the drop was accepted.
                    reply(sourceOf, "XdndFinished", 1, 0);
                    finished = true;
                }
            }
            waitForEvents(d);
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    });
    // Each stage runs only if the one before it succeeded, so a failure does not leave the test
    // waiting through every later stage.
    const bool ready = hostLoop.runUntil([&] { return targetWindow.load() != 0; });
    int rx = 0, ry = 0;
    Window unused;
    XTranslateCoordinates(host, child, DefaultRootWindow(host), 40, 20, &rx, &ry, &unused);
    // Pointer motion and presses go through XTest in root pixel coordinates, as a real mouse
    // would.
    XTestFakeMotionEvent(host, -1, rx, ry, CurrentTime);
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    XSync(host, False);
    const bool pressed = ready && hostLoop.runUntil([&] { return began; });
    // (1000, 100) lies inside the target window, which spans x 900 to 1100 and y 0 to 200.
    XTestFakeMotionEvent(host, -1, 1000, 100, CurrentTime);
    XSync(host, False);
    const bool over = pressed && hostLoop.runUntil([&] { return positioned.load(); });
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    XSync(host, False);
    const bool dropped = over && hostLoop.runUntil([&] { return finished.load(); });
    // The thread is stopped and joined before the assertions, which could otherwise return while
    // it still uses the strings.
    stop = true;
    target.join();
    ASSERT_TRUE(began) << view->downs.size() << " presses";
    ASSERT_TRUE(over);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(offeredType, "text/uri-list");
    EXPECT_EQ(received, "file:///a/x.wav\r\nfile:///b/y.wav\r\n");
}

// Backend scale and size reporting: 2 pixels per point at 2x, and setScale changing the units per
// point.
TEST_F(X11BackendTest, HostsMeasureInXPixelsOfTheBackingScale) {
    // The host's 800 x 600 pixel window is 400 x 300 points at 2x; times the units it is whole again.
    EXPECT_DOUBLE_EQ(backend->nativeUnitsPerPoint(), 2.0);
    NSSize size;
    ASSERT_TRUE(backend->nativeWindowSize(hostWindow, size));
    EXPECT_EQ(size, (NSSize{400, 300}));
    EXPECT_DOUBLE_EQ(size.width * backend->nativeUnitsPerPoint(), 800.0);
    const struct {
        double scale, units;
    } cases[] = {{1.0, 1.0}, {1.5, 1.5}, {0.0, 1.5}, {2.0, 2.0}}; // 0 is ignored by setScale
    for (const auto& c : cases) {
        backend->setScale(c.scale);
        EXPECT_DOUBLE_EQ(Backend::current().nativeUnitsPerPoint(), c.units) << c.scale;
    }
}

// Screen sizes and pointer positions in points, from pixels at 2x, and cursor calls that the
// server must accept.
TEST_F(X11BackendTest, ScreensPointerAndCursorsUsePointsFromPixels) {
    embed();
    const auto screens = NSScreen::screens();
    ASSERT_FALSE(screens.empty());
    // The 1280 × 1024 pixel screen is 640 × 512 points.
    EXPECT_EQ(screens[0]->frame(), NSMakeRect(0, 0, 640, 512)) << "1280 x 1024 pixels at 2x";
    EXPECT_DOUBLE_EQ(screens[0]->backingScaleFactor(), 2.0);
    // The warp is given in points measured from the top, so (100, 50) lands on root pixel (200,
    // 100).
    CGDisplay::warpMouseCursorPosition({100, 50});
    XSync(static_cast<Display*>(backend->nativeDisplay()), False); // the warp is done before the host asks
    Window rootReturn, childReturn;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(host, DefaultRootWindow(host), &rootReturn, &childReturn, &rx, &ry, &wx, &wy, &mask);
    EXPECT_EQ(rx, 200);
    EXPECT_EQ(ry, 100);
    // mouseLocation measures y from the bottom: 512 - 50 = 462.
    EXPECT_EQ(NSEvent::mouseLocation(), (NSPoint{100, 462}));
    // A CGEvent keeps the top-left origin, so it reports the warp position unchanged.
    EXPECT_EQ(CGEvent::create()->location(), (CGPoint{100, 50}));
    // Cursors by name, hidden and from an image: the server takes them without errors.
    NSCursor::pointingHandCursor()->set();
    NSCursor::hide();
    NSCursor::unhide();
    auto image = make<NSImage>(NSSize{16, 16});
    image->addRepresentation(make<NSBitmapImageRep>(16, 16, 8, 4, true, false, 64, 32));
    make<NSCursor>(image, NSPoint{8, 8})->set();
    NSCursor::arrowCursor()->set();
    XSync(host, False);
    // The predicate holds at once. The call gives the host loop one pass after the sync.
    EXPECT_TRUE(hostLoop.runUntil([] { return true; }));
}

} // namespace
} // namespace x11_backend_test
