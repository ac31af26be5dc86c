#pragma once
// Shared set-up of the x11 tests, which run against the private Xvfb of the CTest fixture (label
// "x11") and skip without it: the X11 back end at 2x, a host program on a connection of its own
// with an 800 x 600 pixel top-level window, and the host's run loop that drives ours. Helpers play
// the host and the user: screenshots of single pixels, XTest clicks and keys, a window manager's
// close request and another program's XDND drop of files.
//
// Include GoogleTest and the platform headers before this one: Xlib defines macros (None, Bool,
// Status) that clash with their names. Test files that include it stay out of unity batches.

#include "platform/appkit/Backend.h"
#include "platform/appkit/NSRunLoop.h"
#include "platform/appkit/RunLoopHost.h"
#include "platform/appkit/X11Backend.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace halvo::test {

// The display of the x11 fixture, empty outside it.
inline std::string x11FixtureDisplay() {
    const char* file = std::getenv("HALVO_XVFB_DISPLAY_FILE");
    if (file == nullptr)
        return {};
    std::ifstream in(file);
    std::string name;
    std::getline(in, name);
    return name;
}

// Xlib does not retry a connection that a busy server's listen queue refuses (EAGAIN).
inline Display* openTestDisplay(const std::string& name) {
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
inline void answerSelectionRequest(Display* d, const XSelectionRequestEvent& r, Atom type,
                                   const std::string& bytes) {
    XChangeProperty(d, r.requestor, r.property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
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

// Waits for the connection's next events at most a short while (a client thread's idle step).
inline void waitForEvents(Display* d) {
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    ::poll(&fd, 1, 10);
}

// The host's side of embedding: it watches the descriptors and runs the timer it is given, the
// way a Linux VST 3 host runs its editors' run loops.
class TestRunLoopHost final : public platform::RunLoopHost {
  public:
    void registerDescriptor(int fd) override { fds.push_back(fd); }
    void unregisterDescriptor(int fd) override { std::erase(fds, fd); }
    void registerTimer(int ms) override { periodMs = ms; }
    void unregisterTimer() override { periodMs = 0; }

    // Runs the host's loop until the condition holds; false after the deadline (a hang guard).
    template <typename Condition> bool runUntil(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto& loop = platform::NSRunLoop::mainRunLoop();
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

class X11HostFixture : public testing::Test {
  protected:
    void SetUp() override {
        displayName = x11FixtureDisplay();
        if (displayName.empty())
            GTEST_SKIP() << "no Xvfb of the x11 fixture (run through CTest)";
        auto opened = platform::X11Backend::open(displayName.c_str());
        ASSERT_TRUE(opened);
        backend = opened.get();
        backend->setScale(2.0);
        platform::Backend::install(std::move(opened));
        host = openTestDisplay(displayName);
        ASSERT_NE(host, nullptr);
        hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 800, 600, 0, 0, 0x808080);
        XMapWindow(host, hostWindow);
        XSync(host, False);
        platform::NSRunLoop::mainRunLoop().attachHost(&hostLoop);
    }

    // Derived fixtures release their windows first, then call this.
    void TearDown() override {
        platform::NSRunLoop::mainRunLoop().detachHost();
        if (backend)
            platform::Backend::install(nullptr);
        if (host) {
            XDestroyWindow(host, hostWindow);
            XCloseDisplay(host);
        }
    }

    // The pixel value at (x, y) of an X window, read back by the host.
    std::uint32_t probe(Window window, int x, int y) {
        XImage* image = XGetImage(host, window, x, y, 1, 1, AllPlanes, ZPixmap);
        const std::uint32_t pixel = image ? static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) : 0;
        if (image)
            XDestroyImage(image);
        return pixel;
    }

    // Red, green and blue of a pixel value of the given visual.
    static std::vector<int> channels(const Visual* visual, std::uint32_t pixel) {
        const auto part = [&](unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1))
                mask >>= 1, ++shift;
            return static_cast<int>((pixel >> shift) & mask);
        };
        return {part(visual->red_mask), part(visual->green_mask), part(visual->blue_mask)};
    }

    // The root position of a point of an X window.
    void rootPosition(Window window, int x, int y, int& rootX, int& rootY) {
        Window unused;
        XTranslateCoordinates(host, window, DefaultRootWindow(host), x, y, &rootX, &rootY, &unused);
    }

    void clickAt(Window window, int x, int y) {
        int rx = 0, ry = 0;
        rootPosition(window, x, y, rx, ry);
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

    // Our focus request and the host's fake keys travel on two connections: wait for the focus.
    bool waitForFocus(Window window) {
        return hostLoop.runUntil([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(host, &focus, &revert);
            return focus == window;
        });
    }

    // What a window manager sends when the user closes a window.
    void sendDeleteWindow(Window window) {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = XInternAtom(host, "WM_PROTOCOLS", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = static_cast<long>(XInternAtom(host, "WM_DELETE_WINDOW", False));
        XSendEvent(host, window, False, NoEventMask, &message);
        XSync(host, False);
    }

    struct DropResult {
        bool accepted = false;
        bool finished = false;
    };
    // Another program drops the URI list on the target window at a root position: enter, one
    // position, the drop once accepted. Its side runs on a thread of its own because ours waits
    // for its data; the host's loop runs meanwhile.
    DropResult dropUris(Window target, int rootX, int rootY, const std::string& uris) {
        std::atomic<bool> stop{false}, accepted{false}, finished{false};
        std::thread source([&] {
            Display* d = openTestDisplay(displayName);
            const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
            const auto atom = [&](const char* name) { return XInternAtom(d, name, False); };
            XSetSelectionOwner(d, atom("XdndSelection"), w, CurrentTime);
            const auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
                XEvent m{};
                m.xclient.type = ClientMessage;
                m.xclient.window = target;
                m.xclient.message_type = atom(type);
                m.xclient.format = 32;
                m.xclient.data.l[0] = static_cast<long>(w);
                m.xclient.data.l[1] = l1;
                m.xclient.data.l[2] = l2;
                m.xclient.data.l[3] = l3;
                m.xclient.data.l[4] = l4;
                XSendEvent(d, target, False, NoEventMask, &m);
                XFlush(d);
            };
            send("XdndEnter", 5l << 24, static_cast<long>(atom("text/uri-list")), 0, 0);
            send("XdndPosition", 0, (long(rootX) << 16) | rootY, CurrentTime,
                 static_cast<long>(atom("XdndActionCopy")));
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
                waitForEvents(d);
            }
            XDestroyWindow(d, w);
            XCloseDisplay(d);
        });
        hostLoop.runUntil([&] { return finished.load(); });
        stop = true;
        source.join();
        return {accepted.load(), finished.load()};
    }

    std::string displayName;
    platform::X11Backend* backend = nullptr;
    Display* host = nullptr;
    Window hostWindow = 0;
    TestRunLoopHost hostLoop;
};

} // namespace halvo::test
