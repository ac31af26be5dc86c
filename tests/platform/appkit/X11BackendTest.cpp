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
#include "platform/appkit/RunLoopHost.h"
#include "platform/appkit/X11Backend.h"
#include "support/AllocationCounter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace x11_backend_test {

namespace {

using namespace platform;

// Xlib does not retry a connection that a busy server's listen queue refuses (EAGAIN).
Display* openDisplay(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        errno = 0;
        if (Display* d = XOpenDisplay(name.c_str()))
            return d;
        if (errno != EAGAIN || std::chrono::steady_clock::now() > deadline)
            return nullptr;
        std::this_thread::yield();
    }
}

// The selection owner's side of a transfer: the bytes go into the requestor's property, then the
// requestor is told they are there.
void answerSelectionRequest(Display* d, const XSelectionRequestEvent& r, Atom type,
                            const std::string& bytes) {
    XChangeProperty(d, r.requestor, r.property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = r.property;
    reply.xselection.time = r.time;
    XSendEvent(d, r.requestor, False, NoEventMask, &reply);
    XFlush(d);
}

std::string fixtureDisplay() {
    const char* file = std::getenv("HALVO_XVFB_DISPLAY_FILE");
    if (file == nullptr)
        return {};
    std::ifstream in(file);
    std::string name;
    std::getline(in, name);
    return name;
}

// The host's side of embedding: it watches the descriptors and runs the timer it is given, the
// way a Linux VST 3 host runs its editors' run loops.
class TestHost final : public RunLoopHost {
  public:
    void registerDescriptor(int fd) override { fds.push_back(fd); }
    void unregisterDescriptor(int fd) override { std::erase(fds, fd); }
    void registerTimer(int ms) override { periodMs = ms; }
    void unregisterTimer() override { periodMs = 0; }

    // Runs the host's loop until the condition holds; false after the deadline (a hang guard).
    template <typename Condition> bool runUntil(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto& loop = NSRunLoop::mainRunLoop();
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::vector<pollfd> set;
            for (int fd : fds)
                set.push_back({fd, POLLIN, 0});
            const int ready = ::poll(set.data(), set.size(), periodMs > 0 ? periodMs : 16);
            bool handled = false;
            for (const auto& p : set)
                if (ready > 0 && (p.revents & POLLIN)) {
                    loop.hostDescriptorReady(p.fd);
                    handled = true;
                }
            if (!handled)
                loop.hostTimerFired();
        }
        return true;
    }

    std::vector<int> fds;
    int periodMs = 0;
};

// Window 0 of the editor: quadrants red, green / blue, white in device pixels, and a record of
// the events it gets.
class EditorView : public NSView {
  public:
    EditorView(NSRect frame, int w, int h)
        : NSView(frame), width(w), height(h), pixels(std::size_t(w) * h * 4) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool right = x >= w / 2, bottom = y >= h / 2;
                const std::uint8_t colour[4] = {
                    std::uint8_t((!bottom && !right) || (bottom && right) ? 255 : 0),
                    std::uint8_t((!bottom && right) || (bottom && right) ? 255 : 0),
                    std::uint8_t(bottom ? 255 : 0), 255};
                std::copy(colour, colour + 4, pixels.begin() + (std::size_t(y) * w + x) * 4);
            }
    }
    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() override { return true; }

    void drawRect(NSRect dirty) override {
        CGContext* cg = NSGraphicsContext::currentContext()->cgContext();
        const auto m = cg->getUserSpaceToDeviceSpaceTransform();
        // Made once: the frame test counts what the stand-in allocates, not what the view does.
        if (!image)
            image = CGImage::create(width, height, 8, 32, width * 4, CGColorSpace::createDeviceRGB(), 0x4001,
                                    make<CGDataProvider>(pixels.data(), pixels.size()));
        cg->saveGState();
        cg->clipToRect(dirty);
        cg->scaleCTM(1 / std::abs(m.a), -1 / std::abs(m.d));
        cg->translateCTM(0, -height);
        cg->setBlendMode(CGBlendMode::Copy);
        cg->drawImage(CGRectMake(0, 0, width, height), image.get());
        cg->restoreGState();
        ++draws;
    }

    void mouseDown(NSEvent* e) override {
        downs.push_back(convertPointFromView(e->locationInWindow(), nullptr));
        if (onMouseDown)
            onMouseDown(e);
    }
    void mouseUp(NSEvent*) override { ++ups; }
    void keyDown(NSEvent* e) override {
        keys.push_back({e->keyCode(), e->characters(), e->charactersIgnoringModifiers(), e->modifierFlags()});
    }
    bool performKeyEquivalent(NSEvent* e) override {
        equivalents.push_back(e->keyCode());
        return false;
    }
    void flagsChanged(NSEvent* e) override { flags.push_back(e->modifierFlags()); }
    NSDragOperation draggingEntered(NSDraggingInfo* info) override {
        for (const auto& url : info->draggingPasteboard().readFileURLs())
            dropped.push_back(url.fileSystemRepresentation());
        dropPoint = convertPointFromView(info->draggingLocation(), nullptr);
        return kNSDragOperationCopy;
    }
    NSDragOperation draggingUpdated(NSDraggingInfo*) override { return kNSDragOperationCopy; }
    bool performDragOperation(NSDraggingInfo*) override { return ++drops, true; }

    struct Key {
        std::uint16_t code;
        std::u16string characters;
        std::u16string plain;
        std::uint64_t flags;
    };
    int width, height, draws = 0, ups = 0;
    std::vector<std::uint8_t> pixels;
    Ref<CGImage> image;
    std::vector<NSPoint> downs;
    std::vector<Key> keys;
    std::vector<int> equivalents;
    std::vector<std::uint64_t> flags;
    std::vector<std::string> dropped;
    NSPoint dropPoint;
    int drops = 0;
    std::function<void(NSEvent*)> onMouseDown;
};

class X11BackendTest : public testing::Test {
  protected:
    void SetUp() override {
        displayName = fixtureDisplay();
        if (displayName.empty())
            GTEST_SKIP() << "no Xvfb of the x11 fixture (run through CTest)";
        auto opened = X11Backend::open(displayName.c_str());
        ASSERT_TRUE(opened);
        backend = opened.get();
        backend->setScale(2.0);
        Backend::install(std::move(opened));
        host = openDisplay(displayName);
        ASSERT_NE(host, nullptr);
        hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 800, 600, 0, 0, 0x808080);
        XMapWindow(host, hostWindow);
        XSync(host, False);
        NSRunLoop::mainRunLoop().attachHost(&hostLoop);
    }

    void TearDown() override {
        view.reset();
        parent.reset();
        NSRunLoop::mainRunLoop().detachHost();
        if (backend)
            Backend::install(nullptr);
        if (host) {
            XDestroyWindow(host, hostWindow);
            XCloseDisplay(host);
        }
    }

    // Window 0 of 200 × 150 points (400 × 300 pixels at 2x) in the host's window.
    void embed() {
        parent = NSWindow::windowWithNativeParent(hostWindow);
        ASSERT_TRUE(parent);
        view = make<EditorView>(NSMakeRect(0, 0, 200, 150), 400, 300);
        parent->contentView()->addSubview(view.get());
        child = backend->nativeWindowOf(parent.get());
        ASSERT_NE(child, 0u);
        ASSERT_TRUE(hostLoop.runUntil([&] { return view->draws > 0; }));
        XSync(host, False);
    }

    std::uint32_t probe(int x, int y) {
        XImage* image = XGetImage(host, child, x, y, 1, 1, AllPlanes, ZPixmap);
        const std::uint32_t pixel = image ? static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) : 0;
        if (image)
            XDestroyImage(image);
        return pixel;
    }

    void clickAt(int x, int y) {
        int rx = 0, ry = 0;
        Window unused;
        XTranslateCoordinates(host, child, DefaultRootWindow(host), x, y, &rx, &ry, &unused);
        XTestFakeMotionEvent(host, -1, rx, ry, CurrentTime);
        XTestFakeButtonEvent(host, 1, True, CurrentTime);
        XTestFakeButtonEvent(host, 1, False, CurrentTime);
        XSync(host, False);
    }

    void typeKey(KeySym keysym, std::vector<KeySym> modifiers = {}) {
        for (KeySym m : modifiers)
            XTestFakeKeyEvent(host, XKeysymToKeycode(host, m), True, CurrentTime);
        XTestFakeKeyEvent(host, XKeysymToKeycode(host, keysym), True, CurrentTime);
        XTestFakeKeyEvent(host, XKeysymToKeycode(host, keysym), False, CurrentTime);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            XTestFakeKeyEvent(host, XKeysymToKeycode(host, *it), False, CurrentTime);
        XSync(host, False);
    }

    std::string displayName;
    X11Backend* backend = nullptr;
    Display* host = nullptr;
    Window hostWindow = 0;
    Window child = 0;
    TestHost hostLoop;
    Ref<NSWindow> parent;
    Ref<EditorView> view;
};

TEST_F(X11BackendTest, EmbedsWindowZeroAsAChildOfTheHostWindowAtItsPixelSize) {
    embed();
    Window root, parentOf, *children = nullptr;
    unsigned count = 0;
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

TEST_F(X11BackendTest, BlitShowsTheQuadrantColoursInTheVisualsOrder) {
    embed();
    Visual* visual = DefaultVisual(host, DefaultScreen(host));
    const auto channels = [&](std::uint32_t pixel) {
        const auto part = [&](unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1))
                mask >>= 1, ++shift;
            return int((pixel >> shift) & mask);
        };
        return std::vector<int>{part(visual->red_mask), part(visual->green_mask), part(visual->blue_mask)};
    };
    const struct {
        int x, y;
        std::vector<int> rgb;
    } probes[] = {
        {10, 10, {255, 0, 0}},       {390, 10, {0, 255, 0}},  {10, 290, {0, 0, 255}},
        {390, 290, {255, 255, 255}}, {199, 149, {255, 0, 0}}, {200, 150, {255, 255, 255}},
    };
    for (const auto& p : probes)
        EXPECT_EQ(channels(probe(p.x, p.y)), p.rgb) << "pixel " << p.x << ", " << p.y;
}

TEST_F(X11BackendTest, RedrawingAndPresentingAFrameAllocatesNothing) {
    embed();
    view->pixels[0] = 1; // the next frame differs
    halvo::test::AllocationCounter counter;
    view->setNeedsDisplay(true);
    parent->displayIfNeeded();
    if (halvo::test::AllocationCounter::kCounting) {
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_EQ(counter.deallocations(), 0u);
    }
    EXPECT_EQ(view->draws, 2);
}

TEST_F(X11BackendTest, ClickArrivesAsMouseDownInViewPoints) {
    embed();
    clickAt(40, 20);
    ASSERT_TRUE(hostLoop.runUntil([&] { return view->ups > 0; }));
    ASSERT_EQ(view->downs.size(), 1u);
    EXPECT_EQ(view->downs[0], (NSPoint{20, 10})) << "pixels (40, 20) at 2x";
    EXPECT_TRUE(parent->isKeyWindow()) << "window 0 takes the focus on a click";
}

TEST_F(X11BackendTest, KeysArriveAsMacStyleKeyEvents) {
    embed();
    parent->makeFirstResponder(view.get());
    parent->makeKeyAndOrderFront();
    // Our focus request and the host's fake keys travel on two connections: wait for the focus.
    ASSERT_TRUE(hostLoop.runUntil([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(host, &focus, &revert);
        return focus == child;
    }));
    typeKey(XK_a);
    typeKey(XK_2, {XK_Shift_L});
    typeKey(XK_s, {XK_Control_L});
    ASSERT_TRUE(hostLoop.runUntil([&] { return view->keys.size() >= 3; }))
        << view->keys.size() << " keys, " << view->flags.size() << " flag changes";
    EXPECT_EQ(view->keys[0].code, 0);
    EXPECT_EQ(view->keys[0].characters, u"a");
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

TEST_F(X11BackendTest, ClosingAChildPanelThroughTheWindowManagerNotifies) {
    embed();
    auto panel =
        make<NSPanel>(NSMakeRect(100, 100, 120, 80), kNSWindowStyleMaskTitled | kNSWindowStyleMaskClosable,
                      kNSBackingStoreBuffered, false);
    panel->orderFront();
    int closes = 0;
    NSNotificationCenter::defaultCenter().addObserver(this, kNSWindowWillCloseNotification, panel.get(),
                                                      [&](const NSNotification&) { ++closes; });
    const Window panelWindow = backend->nativeWindowOf(panel.get());
    ASSERT_NE(panelWindow, 0u);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = panelWindow;
    message.xclient.message_type = XInternAtom(host, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(host, "WM_DELETE_WINDOW", False));
    XSendEvent(host, panelWindow, False, NoEventMask, &message);
    XSync(host, False);
    EXPECT_TRUE(hostLoop.runUntil([&] { return closes > 0; }));
    EXPECT_FALSE(panel->isVisible());
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(X11BackendTest, ClipboardRoundTripsWithAnotherClient) {
    auto& general = NSPasteboard::generalPasteboard();
    general.declareTypes({kNSPasteboardTypeString});
    general.setString("from the editor", kNSPasteboardTypeString);
    NSRunLoop::mainRunLoop().runOnce(0);

    // Another program reads our text and then offers its own; it runs on a thread of its own
    // because our reads wait for its answer.
    std::atomic<bool> stop{false};
    std::string readBack;
    std::atomic<bool> owned{false};
    std::thread other([&] {
        Display* d = openDisplay(displayName);
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False),
                   utf8 = XInternAtom(d, "UTF8_STRING", False), property = XInternAtom(d, "OTHER", False);
        XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
        XFlush(d);
        const std::string offered = "from another program";
        while (!stop) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == SelectionNotify && e.xselection.property != None) {
                    Atom type;
                    int format;
                    unsigned long items, after;
                    unsigned char* data = nullptr;
                    XGetWindowProperty(d, w, property, 0, 1024, True, AnyPropertyType, &type, &format, &items,
                                       &after, &data);
                    if (data) {
                        readBack.assign(reinterpret_cast<char*>(data), items);
                        XFree(data);
                    }
                    XSetSelectionOwner(d, clipboard, w, CurrentTime);
                    XFlush(d);
                    owned = true;
                } else if (e.type == SelectionRequest) {
                    answerSelectionRequest(d, e.xselectionrequest, utf8, offered);
                }
            }
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    });
    EXPECT_TRUE(hostLoop.runUntil([&] { return owned.load(); }));
    EXPECT_EQ(general.stringForType(kNSPasteboardTypeString), "from another program");
    stop = true;
    other.join();
    EXPECT_EQ(readBack, "from the editor");
}

CGEvent* recordFlags(void*, int, CGEvent* event, void* info) {
    static_cast<std::vector<std::uint64_t>*>(info)->push_back(event->flags());
    return event;
}

TEST_F(X11BackendTest, ModifierWatchSeesKeysOfTheWholeDisplay) {
    embed();
    std::vector<std::uint64_t> seen;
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
    EXPECT_EQ(seen[0], kNSEventModifierFlagShift);
    EXPECT_EQ(seen[1], 0u);
    tap->invalidate();
}

TEST_F(X11BackendTest, XdndDropOfTwoFilesReachesTheView) {
    embed();
    view->registerForDraggedTypes({kNSPasteboardTypeFileURL, kNSPasteboardTypeString});
    int rootX = 0, rootY = 0;
    Window unused;
    XTranslateCoordinates(host, child, DefaultRootWindow(host), 40, 20, &rootX, &rootY, &unused);

    // The source program on a thread of its own: our side waits for its data while it runs.
    std::atomic<bool> stop{false}, accepted{false}, finished{false};
    std::thread source([&] {
        Display* d = openDisplay(displayName);
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const auto atom = [&](const char* name) { return XInternAtom(d, name, False); };
        XSetSelectionOwner(d, atom("XdndSelection"), w, CurrentTime);
        const auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
            XEvent m{};
            m.xclient.type = ClientMessage;
            m.xclient.window = child;
            m.xclient.message_type = atom(type);
            m.xclient.format = 32;
            m.xclient.data.l[0] = static_cast<long>(w);
            m.xclient.data.l[1] = l1;
            m.xclient.data.l[2] = l2;
            m.xclient.data.l[3] = l3;
            m.xclient.data.l[4] = l4;
            XSendEvent(d, child, False, NoEventMask, &m);
            XFlush(d);
        };
        send("XdndEnter", 5l << 24, static_cast<long>(atom("text/uri-list")), 0, 0);
        send("XdndPosition", 0, (long(rootX) << 16) | rootY, CurrentTime,
             static_cast<long>(atom("XdndActionCopy")));
        const std::string uris = "file:///a/x.wav\r\nfile:///b/y%20z.wav\r\n";
        while (!stop && !finished) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == SelectionRequest) {
                    answerSelectionRequest(d, e.xselectionrequest, e.xselectionrequest.target, uris);
                } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus")) {
                    if ((e.xclient.data.l[1] & 1) && !accepted) {
                        accepted = true;
                        send("XdndDrop", 0, CurrentTime, 0, 0);
                    }
                } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
                    finished = (e.xclient.data.l[1] & 1) != 0;
                }
            }
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    });
    const bool done = hostLoop.runUntil([&] { return finished.load(); });
    stop = true;
    source.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(view->dropped, (std::vector<std::string>{"/a/x.wav", "/b/y z.wav"}));
    EXPECT_EQ(view->dropPoint, (NSPoint{20, 10}));
    EXPECT_EQ(view->drops, 1);
}

TEST_F(X11BackendTest, HostFocusMakesTheApplicationActive) {
    embed();
    auto& app = NSApplication::sharedApplication();
    std::vector<std::string> seen;
    auto& center = NSNotificationCenter::defaultCenter();
    for (const char* name :
         {kNSApplicationDidBecomeActiveNotification, kNSApplicationWillResignActiveNotification})
        center.addObserver(this, name, nullptr, [&](const NSNotification& n) { seen.push_back(n.name); });
    const Window elsewhere = XCreateSimpleWindow(host, DefaultRootWindow(host), 900, 0, 50, 50, 0, 0, 0);
    XMapWindow(host, elsewhere);
    XSync(host, False);
    const auto focus = [&](Window w) {
        XSetInputFocus(host, w, RevertToParent, CurrentTime);
        XSync(host, False);
    };
    focus(hostWindow);
    focus(elsewhere);
    EXPECT_TRUE(hostLoop.runUntil([&] { return !app.isActive(); }));
    focus(hostWindow);
    EXPECT_TRUE(hostLoop.runUntil([&] { return app.isActive(); }));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), kNSApplicationDidBecomeActiveNotification);
    center.removeObserver(this);
    XDestroyWindow(host, elsewhere);
}

TEST_F(X11BackendTest, DragOfTwoFilesOutOfTheViewDropsThroughXdnd) {
    embed();
    bool began = false;
    view->onMouseDown = [&](NSEvent* e) {
        auto image = make<NSImage>(NSSize{32, 16});
        auto rep = make<NSBitmapImageRep>(64, 32, 8, 4, true, false, 256, 32);
        image->addRepresentation(rep);
        std::vector<Ref<NSDraggingItem>> items;
        for (const char* path : {"/a/x.wav", "/b/y.wav"}) {
            auto item = make<NSDraggingItem>(NSURL::fileURLWithPath(*NSString::stringWithUTF8String(path)));
            item->setDraggingFrame(NSMakeRect(10, 0, 32, 16), image);
            items.push_back(item);
        }
        began = view->beginDraggingSessionWithItems(items, e, {});
    };

    // Another program's window that takes drops, on a thread of its own.
    std::atomic<bool> stop{false}, positioned{false}, finished{false};
    std::atomic<Window> targetWindow{0};
    std::string received, offeredType;
    Window sourceOf = 0;
    std::thread target([&] {
        Display* d = openDisplay(displayName);
        const auto atom = [&](const char* name) { return XInternAtom(d, name, False); };
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 900, 0, 200, 200, 0, 0, 0);
        const long version = 5;
        XChangeProperty(d, w, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XMapRaised(d, w);
        XSync(d, False);
        targetWindow = w;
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
                    char* name = XGetAtomName(d, static_cast<Atom>(e.xclient.data.l[2]));
                    offeredType = name ? name : "";
                    if (name)
                        XFree(name);
                } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndPosition")) {
                    reply(static_cast<Window>(e.xclient.data.l[0]), "XdndStatus", 1,
                          static_cast<long>(atom("XdndActionCopy")));
                    positioned = true;
                } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndDrop")) {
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
                    reply(sourceOf, "XdndFinished", 1, 0);
                    finished = true;
                }
            }
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    });
    const bool ready = hostLoop.runUntil([&] { return targetWindow.load() != 0; });
    int rx = 0, ry = 0;
    Window unused;
    XTranslateCoordinates(host, child, DefaultRootWindow(host), 40, 20, &rx, &ry, &unused);
    XTestFakeMotionEvent(host, -1, rx, ry, CurrentTime);
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    XSync(host, False);
    const bool pressed = ready && hostLoop.runUntil([&] { return began; });
    XTestFakeMotionEvent(host, -1, 1000, 100, CurrentTime);
    XSync(host, False);
    const bool over = pressed && hostLoop.runUntil([&] { return positioned.load(); });
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    XSync(host, False);
    const bool dropped = over && hostLoop.runUntil([&] { return finished.load(); });
    stop = true;
    target.join();
    ASSERT_TRUE(began) << view->downs.size() << " presses";
    ASSERT_TRUE(over);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(offeredType, "text/uri-list");
    EXPECT_EQ(received, "file:///a/x.wav\r\nfile:///b/y.wav\r\n");
}

TEST_F(X11BackendTest, ScreensPointerAndCursorsUsePointsFromPixels) {
    embed();
    const auto screens = NSScreen::screens();
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens[0]->frame(), NSMakeRect(0, 0, 640, 512)) << "1280 x 1024 pixels at 2x";
    EXPECT_DOUBLE_EQ(screens[0]->backingScaleFactor(), 2.0);
    CGDisplay::warpMouseCursorPosition({100, 50});
    XSync(static_cast<Display*>(backend->nativeDisplay()), False); // the warp is done before the host asks
    Window rootReturn, childReturn;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(host, DefaultRootWindow(host), &rootReturn, &childReturn, &rx, &ry, &wx, &wy, &mask);
    EXPECT_EQ(rx, 200);
    EXPECT_EQ(ry, 100);
    EXPECT_EQ(NSEvent::mouseLocation(), (NSPoint{100, 462}));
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
    EXPECT_TRUE(hostLoop.runUntil([] { return true; }));
}

} // namespace
} // namespace x11_backend_test
