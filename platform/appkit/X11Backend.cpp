#include "platform/appkit/X11Backend.h"

#include "platform/NSPasteboard.h"
#include "platform/NSString.h"
#include "platform/appkit/CGEventTap.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSCursor.h"
#include "platform/appkit/NSDraggingInfo.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSRunLoop.h"
#include "platform/appkit/NSView.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/WindowSurface.h"
#include "platform/appkit/X11KeyMap.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <variant>

namespace platform {

namespace {

// Connection attempts while the server's listen queue is full, and the pause between them.
constexpr int kOpenAttempts = 50;
constexpr auto kOpenRetryDelay = std::chrono::milliseconds(5);
// A foreign clipboard owner gets this long to answer before the local text is used.
constexpr auto kClipboardWait = std::chrono::milliseconds(500);
// Selections larger than one chunk travel in pieces (ICCCM's INCR); a slow or hostile owner gets
// this long for the whole text, and no more bytes than this are taken.
constexpr std::size_t kIncrChunkBytes = 256 * 1024;
constexpr auto kIncrTotalWait = std::chrono::seconds(5);
constexpr std::size_t kMaxSelectionBytes = 64u * 1024 * 1024;
// A transfer in pieces to a requestor that stops asking is dropped after this long.
constexpr auto kIncrSendTimeout = std::chrono::seconds(10);

// Xlib reports protocol errors through one process-wide handler; the default one exits. Ours
// remembers the last error so that calls on a host's window that has gone can fail softly.
int lastErrorCode = 0;
int recordError(Display*, XErrorEvent* error) {
    lastErrorCode = error->error_code;
    return 0;
}

int shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

} // namespace

class X11Surface;

struct X11Backend::State {
    Display* display = nullptr;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 24;
    // The 32-bit TrueColor visual for windows that are not opaque; null when the server has none.
    Visual* argbVisual = nullptr;
    Colormap argbColormap = 0;
    bool shmAvailable = false;
    int xiOpcode = -1;
    double scale = 1.0;
    Window helper = 0;
    XIM inputMethod = nullptr;
    std::map<Window, X11Surface*> surfaces;
    std::vector<ScreenInfo> screenCache;
    bool screensValid = false;
    int sourceToken = 0;
    int observerToken = 0;
    std::map<std::string, Cursor> namedCursors;
    Cursor blankCursor = None;
    Cursor customCursor = None;
    Cursor shownCursor = None;
    Window lastHostWindow = 0;
    // Top-level windows of hosts we are embedded in: their focus is the application's activity.
    std::set<Window> hostTopLevels;
    std::uint64_t rawModifierFlags = 0;
    std::set<unsigned> keysDown;
    std::string clipboardText;

    // Our answers that go out in pieces, by requestor window and property.
    struct OutgoingIncr {
        Window requestor = 0;
        Atom property = 0;
        Atom type = 0;
        std::string data;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point started;
    };
    std::vector<OutgoingIncr> incrTransfers;

    Atom wmProtocols = 0, wmDeleteWindow = 0, netWmState = 0, netWmStateAbove = 0, netWorkarea = 0,
         netWmName = 0, netWmOpacity = 0, utf8String = 0, clipboard = 0, targets = 0, transferProperty = 0,
         incr = 0;
    Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndLeave = 0, xdndDrop = 0,
         xdndFinished = 0, xdndSelection = 0, xdndTypeList = 0, xdndActionCopy = 0, uriList = 0,
         textPlainUtf8 = 0, textPlain = 0;

    // A drag of another program over one of our windows (XDND 5, target side).
    struct IncomingDrag {
        Window source = 0;
        std::vector<Atom> types;
        bool fetched = false;
        Ref<NSView> target;
        NSPoint point;
    } drag;

    // A drag out of one of our views (XDND 5, source side): the pointer stays grabbed by the
    // view's window until the button goes up; an image window follows the pointer.
    struct OutgoingDrag {
        bool active = false;
        Window grabbing = 0;
        std::string uriList;
        std::string text;
        Window target = 0;
        bool accepted = false;
        Window image = 0;
        int hotX = 0, hotY = 0;
        Ref<NSObject> source;
    } outgoing;

    struct Clipboard final : NSPasteboard::SystemClipboard {
        State& state;
        explicit Clipboard(State& s) : state(s) {}
        void publish(const std::string& text) override;
        std::optional<std::string> fetch() override;
    } systemClipboard{*this};

    double firstScreenHeightPixels() {
        const auto& list = screens();
        return list.empty() ? 0.0 : list.front().frame.size.height * scale;
    }
    const std::vector<ScreenInfo>& screens();
    // Cocoa screen rectangle (points) to root pixels and back.
    XRectangle toPixels(NSRect rect) {
        const double h0 = firstScreenHeightPixels();
        XRectangle r;
        r.x = static_cast<short>(std::lround(rect.origin.x * scale));
        r.y = static_cast<short>(std::lround(h0 - (rect.origin.y + rect.size.height) * scale));
        r.width = static_cast<unsigned short>(std::max(1L, std::lround(rect.size.width * scale)));
        r.height = static_cast<unsigned short>(std::max(1L, std::lround(rect.size.height * scale)));
        return r;
    }
    NSRect toPoints(int x, int y, int w, int h) {
        const double h0 = firstScreenHeightPixels();
        return NSMakeRect(x / scale, (h0 - y - h) / scale, w / scale, h / scale);
    }
    void applyCursor(Window window);
    void handle(XEvent& event);
    void handleKey(XKeyEvent& key, NSWindow* window);
    void handleRawKey(XIRawEvent* raw);
    void answerSelectionRequest(const XSelectionRequestEvent& request);
    // Puts the data into the requestor's property, in pieces when it is large; true when answered.
    bool provideSelection(Window requestor, Atom property, Atom type, const std::string& data);
    // The requestor took a piece: the next one, or the empty end.
    bool continueIncr(const XPropertyEvent& event);
    // Reads the pieces of an INCR answer from our window's property.
    std::optional<std::string> receiveIncr(Window requestor, std::chrono::steady_clock::time_point deadline);
    // Asks the selection's owner for the target into our window, waiting a bounded time.
    std::optional<std::string> convertSelection(Atom selection, Atom target, Window requestor, Time time);
    void handleXdnd(const XClientMessageEvent& message, X11Surface& surface);
    void fetchDragData(Window requestor, Time time);
    void sendXdnd(Window to, Atom type, long l1, long l2, long l3, long l4, Window from);
    // The host application is active while the focus lies in a host's top-level window (or in
    // ours); child panels float above other programs only then.
    void updateActivity();
    Window topLevelOf(Window window);
    bool handleOutgoingDrag(XEvent& event);
    void dragMotion(int rootX, int rootY);
    void dragRelease();
    Window xdndAwareWindowAt(int rootX, int rootY);
    void sendPosition(int rootX, int rootY);
};

class X11Surface final : public WindowSurface {
  public:
    X11Surface(X11Backend::State& s, NSWindow& w, Window parent) : state(s), window(w), embeddedIn(parent) {
        createNativeWindow(false);
        if (embeddedIn != 0) {
            XMapWindow(state.display, xwindow);
            mapped = true;
        }
        XFlush(state.display);
    }

    ~X11Surface() override {
        destroyNativeWindow();
        // A host looks into its window as soon as the view is removed: ours must be gone from the
        // server by then, not merely sent.
        if (embeddedIn != 0)
            XSync(state.display, False);
        else
            XFlush(state.display);
    }

    Window nativeWindow() const noexcept { return xwindow; }
    NSWindow& owner() const noexcept { return window; }
    XIC inputContextOf() const noexcept { return inputContext; }
    bool isEmbedded() const noexcept { return embeddedIn != 0; }
    Window host() const noexcept { return embeddedIn; }

    void frameChanged() override {
        const XRectangle r = geometry();
        if (embeddedIn != 0)
            XResizeWindow(state.display, xwindow, r.width, r.height);
        else
            XMoveResizeWindow(state.display, xwindow, r.x, r.y, r.width, r.height);
        if ((window.styleMask() & kNSWindowStyleMaskTitled) != 0 && embeddedIn == 0)
            applySizeHints(r);
        resizeImage();
        XFlush(state.display);
    }

    void setVisible(bool visible) override {
        if (visible) {
            matchVisualToOpacity();
            XMapRaised(state.display, xwindow);
        } else {
            XUnmapWindow(state.display, xwindow);
        }
        mapped = visible;
        XFlush(state.display);
    }

    void setTitle(const std::string& title) override {
        XStoreName(state.display, xwindow, title.c_str());
        XChangeProperty(state.display, xwindow, state.netWmName, state.utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    }

    void setLevel(int level) override {
        // Above other windows from the floating level on, through the window manager.
        const bool above = level >= kNSFloatingWindowLevel;
        XWindowAttributes attributes{};
        XGetWindowAttributes(state.display, xwindow, &attributes);
        if (attributes.map_state == IsUnmapped) {
            if (above)
                XChangeProperty(state.display, xwindow, state.netWmState, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&state.netWmStateAbove), 1);
            else
                XDeleteProperty(state.display, xwindow, state.netWmState);
        } else {
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = xwindow;
            message.xclient.message_type = state.netWmState;
            message.xclient.format = 32;
            message.xclient.data.l[0] = above ? 1 : 0;
            message.xclient.data.l[1] = static_cast<long>(state.netWmStateAbove);
            XSendEvent(state.display, state.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &message);
        }
        XFlush(state.display);
    }

    void setAlpha(double alpha) override {
        const unsigned long opacity = static_cast<unsigned long>(std::clamp(alpha, 0.0, 1.0) * 0xFFFFFFFFu);
        XChangeProperty(state.display, xwindow, state.netWmOpacity, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&opacity), 1);
    }

    void present(int x, int y, int width, int height) override {
        matchVisualToOpacity();
        if (image == nullptr || window.backingPixels() == nullptr)
            return;
        x = std::max(0, x);
        y = std::max(0, y);
        width = std::min(width, image->width - x);
        height = std::min(height, image->height - y);
        if (width <= 0 || height <= 0)
            return;
        convert(x, y, width, height);
        if (shm)
            XShmPutImage(state.display, xwindow, gc, image, x, y, x, y, width, height, False);
        else
            XPutImage(state.display, xwindow, gc, image, x, y, x, y, width, height);
        // The server reads shared memory after the request: wait for it before the next frame.
        if (shm)
            XSync(state.display, False);
        else
            XFlush(state.display);
    }

    void setKey(bool key) override {
        if (key)
            XSetInputFocus(state.display, xwindow, RevertToParent, CurrentTime);
        else if (embeddedIn != 0)
            XSetInputFocus(state.display, embeddedIn, RevertToParent, CurrentTime);
        XFlush(state.display);
    }

  private:
    // A window that is not opaque shows through an ARGB visual where the server has one (a
    // compositor then blends it); the visual is fixed at creation, and AppKit says "not opaque"
    // after the window exists, so the native window is made again when the two disagree.
    bool wantsAlpha() const noexcept {
        return embeddedIn == 0 && !window.isOpaque() && state.argbVisual != nullptr;
    }

    void matchVisualToOpacity() {
        if (wantsAlpha() == (visual == state.argbVisual))
            return;
        destroyNativeWindow();
        createNativeWindow(wantsAlpha());
        setTitle(window.title());
        setLevel(window.level());
        if (window.alphaValue() < 1.0)
            setAlpha(window.alphaValue());
        if (mapped)
            XMapRaised(state.display, xwindow);
    }

    void createNativeWindow(bool alpha) {
        Display* dpy = state.display;
        visual = alpha ? state.argbVisual : state.visual;
        depth = alpha ? 32 : state.depth;
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = None;
        // A visual other than the parent's needs its own colormap and an explicit border pixel.
        attributes.border_pixel = 0;
        attributes.colormap = alpha ? state.argbColormap : DefaultColormap(dpy, DefaultScreen(dpy));
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                LeaveWindowMask | EnterWindowMask | KeyPressMask | KeyReleaseMask |
                                StructureNotifyMask | FocusChangeMask;
        const bool titled = (window.styleMask() & kNSWindowStyleMaskTitled) != 0;
        attributes.override_redirect = embeddedIn == 0 && !titled;
        const XRectangle r = geometry();
        xwindow = XCreateWindow(dpy, embeddedIn != 0 ? embeddedIn : state.root, r.x, r.y, r.width, r.height,
                                0, depth, InputOutput, visual,
                                CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask | CWOverrideRedirect,
                                &attributes);
        gc = XCreateGC(dpy, xwindow, 0, nullptr);
        if (embeddedIn == 0 && titled) {
            XSetWMProtocols(dpy, xwindow, &state.wmDeleteWindow, 1);
            if (state.lastHostWindow != 0)
                XSetTransientForHint(dpy, xwindow, state.lastHostWindow);
            XWMHints hints{};
            hints.flags = InputHint;
            hints.input = False;
            XSetWMHints(dpy, xwindow, &hints);
            applySizeHints(r);
        }
        if (state.inputMethod != nullptr)
            inputContext = XCreateIC(state.inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                     XNClientWindow, xwindow, XNFocusWindow, xwindow, nullptr);
        // The input method may need events of its own on the window.
        unsigned long filterMask = 0;
        if (inputContext != nullptr &&
            XGetICValues(inputContext, XNFilterEvents, &filterMask, nullptr) == nullptr &&
            (static_cast<long>(filterMask) & ~attributes.event_mask) != 0)
            XSelectInput(dpy, xwindow, attributes.event_mask | static_cast<long>(filterMask));
        state.surfaces[xwindow] = this;
        const long xdndVersion = 5;
        XChangeProperty(dpy, xwindow, state.xdndAware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&xdndVersion), 1);
        state.applyCursor(xwindow);
        resizeImage();
    }

    void destroyNativeWindow() {
        state.surfaces.erase(xwindow);
        releaseImage();
        if (inputContext != nullptr)
            XDestroyIC(inputContext);
        inputContext = nullptr;
        XFreeGC(state.display, gc);
        XDestroyWindow(state.display, xwindow);
        xwindow = 0;
    }

    XRectangle geometry() {
        if (embeddedIn != 0) {
            XRectangle r{0, 0, static_cast<unsigned short>(std::max(1, window.backingWidth())),
                         static_cast<unsigned short>(std::max(1, window.backingHeight()))};
            return r;
        }
        return state.toPixels(window.frame());
    }

    void applySizeHints(const XRectangle& r) {
        XSizeHints hints{};
        hints.flags = PPosition | PSize;
        hints.x = r.x;
        hints.y = r.y;
        hints.width = r.width;
        hints.height = r.height;
        if ((window.styleMask() & kNSWindowStyleMaskResizable) == 0) {
            hints.flags |= PMinSize | PMaxSize;
            hints.min_width = hints.max_width = r.width;
            hints.min_height = hints.max_height = r.height;
        }
        XSetWMNormalHints(state.display, xwindow, &hints);
    }

    // The image matches the window's device pixels; made again only when their size changes.
    void resizeImage() {
        const int w = window.backingWidth(), h = window.backingHeight();
        if (image != nullptr && image->width == w && image->height == h)
            return;
        releaseImage();
        if (w <= 0 || h <= 0)
            return;
        Display* dpy = state.display;
        if (state.shmAvailable) {
            image = XShmCreateImage(dpy, visual, depth, ZPixmap, nullptr, &segment, w, h);
            if (image != nullptr) {
                segment.shmid =
                    shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h, IPC_CREAT | 0600);
                void* address =
                    segment.shmid >= 0 ? shmat(segment.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
                if (address != reinterpret_cast<void*>(-1)) {
                    segment.shmaddr = image->data = static_cast<char*>(address);
                    segment.readOnly = False;
                    lastErrorCode = 0;
                    XShmAttach(dpy, &segment);
                    XSync(dpy, False);
                    shmctl(segment.shmid, IPC_RMID, nullptr);
                    if (lastErrorCode == 0) {
                        shm = true;
                        return;
                    }
                    shmdt(segment.shmaddr);
                } else if (segment.shmid >= 0) {
                    shmctl(segment.shmid, IPC_RMID, nullptr);
                }
                image->data = nullptr;
                XDestroyImage(image);
                image = nullptr;
            }
        }
        image = XCreateImage(dpy, visual, depth, ZPixmap, 0, nullptr, w, h, 32, 0);
        if (image != nullptr)
            image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * h));
    }

    void releaseImage() {
        if (image == nullptr)
            return;
        if (shm) {
            XShmDetach(state.display, &segment);
            XSync(state.display, False);
            shmdt(segment.shmaddr);
            image->data = nullptr;
        }
        XDestroyImage(image);
        image = nullptr;
        shm = false;
    }

    // Bytes R, G, B, A premultiplied to the visual's pixels. Opaque visuals take the colour as if
    // over black, which premultiplied colour already is.
    void convert(int x, int y, int width, int height) noexcept {
        if (image->bits_per_pixel != 32)
            return;
        const int rs = shiftOf(visual->red_mask), gs = shiftOf(visual->green_mask),
                  bs = shiftOf(visual->blue_mask);
        // The ARGB visual's alpha lies in the bits that colour leaves free; premultiplied colour is
        // what a compositor expects.
        const std::uint32_t alphaBits =
            depth == 32 ? shiftOf(~(visual->red_mask | visual->green_mask | visual->blue_mask) & 0xFFFFFFFFul)
                        : 0;
        const std::uint8_t* source = window.backingPixels();
        const int sourceRow = window.backingBytesPerRow();
        // The usual visuals (X8R8G8B8, and A8R8G8B8 for alpha) only swap red and blue: whole
        // words with constant masks, which the compiler vectorises.
        const bool usual = rs == 16 && gs == 8 && bs == 0 && (alphaBits == 0 || alphaBits == 24) &&
                           std::endian::native == std::endian::little;
        const std::uint32_t kept = alphaBits != 0 ? 0xFF00FF00u : 0x0000FF00u;
        for (int row = y; row < y + height; ++row) {
            const std::uint8_t* s = source + static_cast<std::size_t>(row) * sourceRow + 4 * x;
            auto* d = reinterpret_cast<std::uint32_t*>(image->data + static_cast<std::size_t>(row) *
                                                                         image->bytes_per_line) +
                      x;
            if (usual) {
                for (int i = 0; i < width; ++i) {
                    std::uint32_t word;
                    std::memcpy(&word, s + 4 * i, sizeof word);
                    d[i] = (word & kept) | ((word & 0xFFu) << 16) | ((word >> 16) & 0xFFu);
                }
                continue;
            }
            for (int i = 0; i < width; ++i, s += 4) {
                std::uint32_t pixel =
                    (std::uint32_t(s[0]) << rs) | (std::uint32_t(s[1]) << gs) | (std::uint32_t(s[2]) << bs);
                if (alphaBits != 0)
                    pixel |= std::uint32_t(s[3]) << alphaBits;
                d[i] = pixel;
            }
        }
    }

    X11Backend::State& state;
    NSWindow& window;
    Window embeddedIn;
    Window xwindow = 0;
    GC gc = nullptr;
    XIC inputContext = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool shm = false;
    Visual* visual = nullptr;
    int depth = 24;
    bool mapped = false;
};

const std::vector<ScreenInfo>& X11Backend::State::screens() {
    if (screensValid)
        return screenCache;
    screenCache.clear();
    struct PixelRect {
        int x, y, w, h;
    };
    std::vector<PixelRect> monitors;
    int count = 0;
    if (XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count)) {
        for (int i = 0; i < count; ++i)
            monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
        XRRFreeMonitors(info);
    }
    if (monitors.empty()) {
        const int screen = DefaultScreen(display);
        monitors.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
    }
    // The first screen is the one at the root origin.
    std::stable_partition(monitors.begin(), monitors.end(),
                          [](const PixelRect& m) { return m.x == 0 && m.y == 0; });
    std::optional<PixelRect> workarea;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, netWorkarea, 0, 4, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && items >= 4) {
            const long* v = reinterpret_cast<const long*>(data);
            workarea = PixelRect{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
        }
        XFree(data);
    }
    const double h0 = monitors.front().h;
    for (const auto& m : monitors) {
        const auto toCocoa = [&](const PixelRect& r) {
            return NSMakeRect(r.x / scale, (h0 - r.y - r.h) / scale, r.w / scale, r.h / scale);
        };
        PixelRect visible = m;
        if (workarea) {
            const int x0 = std::max(m.x, workarea->x), y0 = std::max(m.y, workarea->y);
            const int x1 = std::min(m.x + m.w, workarea->x + workarea->w),
                      y1 = std::min(m.y + m.h, workarea->y + workarea->h);
            if (x1 > x0 && y1 > y0)
                visible = {x0, y0, x1 - x0, y1 - y0};
        }
        screenCache.push_back({toCocoa(m), toCocoa(visible), scale});
    }
    screensValid = true;
    return screenCache;
}

void X11Backend::State::applyCursor(Window window) {
    if (shownCursor != None)
        XDefineCursor(display, window, shownCursor);
    else
        XUndefineCursor(display, window);
}

void X11Backend::State::Clipboard::publish(const std::string& text) {
    state.clipboardText = text;
    XSetSelectionOwner(state.display, state.clipboard, state.helper, CurrentTime);
    XFlush(state.display);
}

std::optional<std::string> X11Backend::State::Clipboard::fetch() {
    const Window owner = XGetSelectionOwner(state.display, state.clipboard);
    if (owner == None || owner == state.helper)
        return std::nullopt;
    return state.convertSelection(state.clipboard, state.utf8String, state.helper, CurrentTime);
}

std::optional<std::string> X11Backend::State::convertSelection(Atom selection, Atom target, Window requestor,
                                                               Time time) {
    Display* dpy = display;
    XDeleteProperty(dpy, requestor, transferProperty);
    XConvertSelection(dpy, selection, target, transferProperty, requestor, time);
    XFlush(dpy);
    const auto deadline = std::chrono::steady_clock::now() + kClipboardWait;
    for (;;) {
        XEvent event;
        if (XCheckTypedWindowEvent(dpy, requestor, SelectionNotify, &event)) {
            if (event.xselection.property == None)
                return std::nullopt;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            std::optional<std::string> text;
            // Deleting the property tells an INCR owner to send its first piece.
            if (XGetWindowProperty(dpy, requestor, transferProperty, 0, kMaxSelectionBytes / 4, True,
                                   AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
                data != nullptr) {
                if (type == incr)
                    text = std::string();
                else if (format == 8 && after == 0)
                    text = std::string(reinterpret_cast<const char*>(data), items);
                XFree(data);
            }
            if (type == incr)
                return receiveIncr(requestor, std::chrono::steady_clock::now() + kIncrTotalWait);
            return text;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
        XEventsQueued(dpy, QueuedAfterReading);
    }
}

std::optional<std::string> X11Backend::State::receiveIncr(Window requestor,
                                                          std::chrono::steady_clock::time_point deadline) {
    Display* dpy = display;
    std::string text;
    for (;;) {
        XEvent event;
        if (XCheckTypedWindowEvent(dpy, requestor, PropertyNotify, &event)) {
            if (event.xproperty.atom != transferProperty || event.xproperty.state != PropertyNewValue)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(dpy, requestor, transferProperty, 0, kMaxSelectionBytes / 4, True,
                                   AnyPropertyType, &type, &format, &items, &after, &data) != Success)
                return std::nullopt;
            if (type == None) // a late notice of a property already read: no piece
                continue;
            const std::size_t length = data != nullptr && format == 8 ? items : 0;
            const bool ok =
                after == 0 && (data == nullptr || format == 8) && text.size() + length <= kMaxSelectionBytes;
            if (ok && length != 0)
                text.append(reinterpret_cast<const char*>(data), length);
            if (data != nullptr)
                XFree(data);
            if (!ok)
                return std::nullopt;
            if (length == 0)
                return text; // the empty piece ends the transfer
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), kClipboardWait.count())));
        XEventsQueued(dpy, QueuedAfterReading);
    }
}

bool X11Backend::State::provideSelection(Window requestor, Atom property, Atom type,
                                         const std::string& data) {
    // Our own windows keep their event masks: they get the whole text at once.
    if (data.size() <= kIncrChunkBytes || requestor == helper || surfaces.count(requestor) != 0) {
        XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        return true;
    }
    // Requestors that went quiet are forgotten; a second request for the same property restarts.
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(incrTransfers, [&](const OutgoingIncr& t) {
        return now - t.started > kIncrSendTimeout || (t.requestor == requestor && t.property == property);
    });
    // The pieces follow as the requestor deletes the property; we watch its window for that.
    XSelectInput(display, requestor, PropertyChangeMask);
    const long size = static_cast<long>(data.size());
    XChangeProperty(display, requestor, property, incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    incrTransfers.push_back({requestor, property, type, data, 0, now});
    return true;
}

bool X11Backend::State::continueIncr(const XPropertyEvent& event) {
    if (event.state != PropertyDelete)
        return false;
    const auto it = std::find_if(incrTransfers.begin(), incrTransfers.end(), [&](const OutgoingIncr& t) {
        return t.requestor == event.window && t.property == event.atom;
    });
    if (it == incrTransfers.end())
        return false;
    const std::size_t length = std::min(kIncrChunkBytes, it->data.size() - it->sent);
    XChangeProperty(display, it->requestor, it->property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data.data() + it->sent),
                    static_cast<int>(length));
    it->sent += length;
    if (length == 0) {
        // The empty piece was the end.
        if (std::none_of(incrTransfers.begin(), incrTransfers.end(),
                         [&](const OutgoingIncr& t) { return &t != &*it && t.requestor == event.window; }))
            XSelectInput(display, event.window, NoEventMask);
        incrTransfers.erase(it);
    }
    XFlush(display);
    return true;
}

namespace {

class X11DraggingInfo final : public NSDraggingInfo {
  public:
    X11DraggingInfo(NSWindow* window, NSPoint location) : target(window), where(location) {}
    NSPoint draggingLocation() const override { return where; }
    NSPasteboard& draggingPasteboard() const override {
        return NSPasteboard::pasteboardWithName(kNSPasteboardNameDrag);
    }
    NSDragOperation draggingSourceOperationMask() const override { return kNSDragOperationCopy; }
    NSWindow* draggingDestinationWindow() const override { return target; }

  private:
    NSWindow* target;
    NSPoint where;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "file://host/p%20q" to "/p q"; none for other schemes.
std::optional<std::string> pathOfFileUri(const std::string& uri) {
    constexpr std::string_view kScheme = "file://";
    if (uri.compare(0, kScheme.size(), kScheme) != 0)
        return std::nullopt;
    const auto slash = uri.find('/', kScheme.size());
    if (slash == std::string::npos)
        return std::nullopt;
    std::string path;
    for (std::size_t i = slash; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && hexValue(uri[i + 1]) >= 0 && hexValue(uri[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2])));
            i += 2;
        } else {
            path.push_back(uri[i]);
        }
    }
    return path;
}

} // namespace

void X11Backend::State::sendXdnd(Window to, Atom type, long l1, long l2, long l3, long l4, Window from) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = to;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(from);
    message.xclient.data.l[1] = l1;
    message.xclient.data.l[2] = l2;
    message.xclient.data.l[3] = l3;
    message.xclient.data.l[4] = l4;
    XSendEvent(display, to, False, NoEventMask, &message);
    XFlush(display);
}

void X11Backend::State::fetchDragData(Window requestor, Time time) {
    auto& board = NSPasteboard::pasteboardWithName(kNSPasteboardNameDrag);
    if (XGetSelectionOwner(display, xdndSelection) == helper)
        return; // our own drag: beginDrag filled the pasteboard already
    board.clearContents();
    const auto offers = [&](Atom type) {
        return std::find(drag.types.begin(), drag.types.end(), type) != drag.types.end();
    };
    // Files first, as the editor prefers them; then text.
    if (offers(uriList))
        if (auto list = convertSelection(xdndSelection, uriList, requestor, time)) {
            std::vector<NSURL> urls;
            std::size_t start = 0;
            while (start < list->size()) {
                std::size_t end = list->find('\n', start);
                if (end == std::string::npos)
                    end = list->size();
                std::string line = list->substr(start, end - start);
                start = end + 1;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.empty() || line[0] == '#')
                    continue;
                if (auto path = pathOfFileUri(line))
                    if (auto text = NSString::stringWithUTF8String(*path))
                        urls.push_back(NSURL::fileURLWithPath(*text));
            }
            if (!urls.empty()) {
                board.writeFileURLs(urls);
                return;
            }
        }
    for (Atom type : {utf8String, textPlainUtf8, textPlain})
        if (offers(type))
            if (auto text = convertSelection(xdndSelection, type, requestor, time)) {
                board.declareTypes({kNSPasteboardTypeString});
                board.setString(*text, kNSPasteboardTypeString);
                return;
            }
}

void X11Backend::State::handleXdnd(const XClientMessageEvent& message, X11Surface& surface) {
    const Window ours = surface.nativeWindow();
    NSWindow& window = surface.owner();
    const Window source = static_cast<Window>(message.data.l[0]);
    if (message.message_type == xdndEnter) {
        drag = {};
        drag.source = source;
        if (message.data.l[1] & 1) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, source, xdndTypeList, 0, 1024, False, XA_ATOM, &type, &format,
                                   &items, &after, &data) == Success &&
                data != nullptr) {
                const auto* atoms = reinterpret_cast<const Atom*>(data);
                drag.types.assign(atoms, atoms + items);
                XFree(data);
            }
        } else {
            for (int i = 2; i <= 4; ++i)
                if (message.data.l[i] != 0)
                    drag.types.push_back(static_cast<Atom>(message.data.l[i]));
        }
        return;
    }
    if (source != drag.source)
        return;
    if (message.message_type == xdndPosition) {
        const int rootX = static_cast<int>((message.data.l[2] >> 16) & 0xFFFF);
        const int rootY = static_cast<int>(message.data.l[2] & 0xFFFF);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, root, ours, rootX, rootY, &x, &y, &child);
        drag.point = {x / scale, window.frame().size.height - y / scale};
        if (!drag.fetched) {
            fetchDragData(helper, static_cast<Time>(message.data.l[3]));
            drag.fetched = true;
        }
        // The view under the point that takes one of the offered kinds.
        auto& board = NSPasteboard::pasteboardWithName(kNSPasteboardNameDrag);
        const auto offered = board.types();
        Ref<NSView> target;
        if (window.contentView() != nullptr)
            for (NSView* view = window.contentView()->hitTest(drag.point); view != nullptr && !target;
                 view = view->superview())
                for (const auto& type : view->registeredDraggedTypes())
                    if (std::find(offered.begin(), offered.end(), type) != offered.end())
                        target = Ref<NSView>(view);
        X11DraggingInfo info(&window, drag.point);
        NSDragOperation operation = kNSDragOperationNone;
        if (drag.target && drag.target != target) {
            const Ref<NSView> left = drag.target;
            drag.target.reset();
            left->draggingExited(&info);
        }
        if (target) {
            const bool entering = !drag.target;
            drag.target = target;
            operation = entering ? target->draggingEntered(&info) : target->draggingUpdated(&info);
        }
        const bool accept = operation != kNSDragOperationNone;
        // Bit 1: keep sending positions, the view wants periodic updates.
        sendXdnd(source, xdndStatus, (accept ? 1 : 0) | 2, 0, 0,
                 accept ? static_cast<long>(xdndActionCopy) : 0, ours);
    } else if (message.message_type == xdndLeave) {
        if (const Ref<NSView> left = drag.target) {
            X11DraggingInfo info(&window, drag.point);
            drag.target.reset();
            left->draggingExited(&info);
        }
        drag = {};
    } else if (message.message_type == xdndDrop) {
        bool done = false;
        if (const Ref<NSView> target = drag.target) {
            X11DraggingInfo info(&window, drag.point);
            done = target->performDragOperation(&info);
        }
        sendXdnd(source, xdndFinished, done ? 1 : 0, done ? static_cast<long>(xdndActionCopy) : 0, 0, 0,
                 ours);
        drag = {};
    }
}

void X11Backend::State::answerSelectionRequest(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    const Atom property = request.property != None ? request.property : request.target;
    if (request.selection == xdndSelection) {
        const bool files = !outgoing.uriList.empty();
        const std::string& data = files ? outgoing.uriList : outgoing.text;
        if (request.target == targets) {
            const Atom offered[] = {targets, files ? uriList : utf8String};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            reply.xselection.property = property;
        } else if ((files && request.target == uriList) ||
                   (!files && (request.target == utf8String || request.target == textPlainUtf8 ||
                               request.target == textPlain || request.target == XA_STRING))) {
            if (provideSelection(request.requestor, property, request.target, data))
                reply.xselection.property = property;
        }
    } else if (request.selection == clipboard) {
        if (request.target == targets) {
            const Atom offered[] = {targets, utf8String, XA_STRING};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 3);
            reply.xselection.property = property;
        } else if (request.target == utf8String || request.target == XA_STRING) {
            if (provideSelection(request.requestor, property, request.target, clipboardText))
                reply.xselection.property = property;
        }
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

void X11Backend::State::handleKey(XKeyEvent& key, NSWindow* window) {
    const bool down = key.type == KeyPress;
    const std::uint16_t macCode = X11KeyMap::macKeyCodeFromEvdev(key.keycode >= 8 ? key.keycode - 8 : 0);
    std::uint64_t flags = X11KeyMap::modifierFlagsFromState(key.state);
    if (const std::uint64_t flag = X11KeyMap::modifierFlagOfMacKey(macCode)) {
        // Modifier keys arrive as flags-changed events carrying the state after the key. Caps
        // Lock is a state, not a held key: its press turns it over (X reports the state before the
        // event), its release changes nothing.
        if (flag == kNSEventModifierFlagCapsLock) {
            if (!down)
                return;
            flags = (key.state & LockMask) != 0 ? (flags & ~flag) : (flags | flag);
        } else {
            flags = down ? (flags | flag) : (flags & ~flag);
        }
        auto event = NSEvent::eventWithType(NSEventType::FlagsChanged);
        event->setWindow(window).setModifierFlags(flags).setKeyCode(macCode);
        NSApplication::sharedApplication().sendEvent(event.get());
        return;
    }
    // Cocoa's characters: with Shift and Option applied but not Command or Control; the plain
    // characters with Shift only.
    const auto lookUp = [&](unsigned state, bool useInputMethod) {
        XKeyEvent copy = key;
        copy.state = state;
        char buffer[64];
        KeySym keysym = NoSymbol;
        int length = 0;
        std::u16string text;
        auto* surface = surfaces.count(key.window) ? surfaces[key.window] : nullptr;
        XIC ic = surface != nullptr ? surface->inputContextOf() : nullptr;
        if (useInputMethod && ic != nullptr && copy.type == KeyPress) {
            Status status = 0;
            length = Xutf8LookupString(ic, &copy, buffer, sizeof buffer, &keysym, &status);
            if (status == XBufferOverflow)
                length = 0;
            // Xlib hands over well-formed UTF-8; anything else reads as no text.
            text = NSString::stringWithUTF8String(
                       std::string_view(buffer, static_cast<size_t>(std::max(0, length))))
                       .value_or(NSString())
                       .characters();
        } else {
            length = XLookupString(&copy, buffer, sizeof buffer, &keysym, nullptr);
            for (int i = 0; i < length; ++i)
                text.push_back(static_cast<unsigned char>(buffer[i])); // Latin-1 is the first 256 code points
        }
        if (const char16_t special = X11KeyMap::functionKeyCharacter(keysym))
            text = std::u16string(1, special);
        return text;
    };
    unsigned textState = key.state & ~(ControlMask | Mod4Mask);
    if ((textState & LockMask) != 0 && (textState & ShiftMask) != 0) {
        // Caps Lock as on a Mac: Shift does not turn a letter back to lower case. X already
        // leaves digits and signs alone under Caps Lock.
        const KeySym base = XkbKeycodeToKeysym(display, static_cast<KeyCode>(key.keycode),
                                               static_cast<int>(XkbGroupForCoreState(key.state)), 0);
        KeySym lower = NoSymbol, upper = NoSymbol;
        XConvertCase(base, &lower, &upper);
        if (lower != upper)
            textState &= ~ShiftMask;
    }
    const std::u16string characters = lookUp(textState, true);
    const std::u16string plain = lookUp(key.state & ShiftMask, false);
    // Text an input method composed comes as a press of key code 0, with no release.
    const bool repeat = down && key.keycode != 0 && keysDown.count(key.keycode) != 0;
    if (down && key.keycode != 0)
        keysDown.insert(key.keycode);
    else
        keysDown.erase(key.keycode);
    auto event = NSEvent::eventWithType(down ? NSEventType::KeyDown : NSEventType::KeyUp);
    event->setWindow(window).setModifierFlags(flags).setKeyCode(macCode).setARepeat(repeat);
    event->setCharacters(characters, plain);
    NSApplication::sharedApplication().sendEvent(event.get());
}

Window X11Backend::State::topLevelOf(Window window) {
    for (;;) {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        lastErrorCode = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count) || lastErrorCode != 0)
            return window;
        if (children)
            XFree(children);
        if (parent == 0 || parent == rootReturn)
            return window;
        window = parent;
    }
}

void X11Backend::State::updateActivity() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    bool active = false;
    if (focus != None && focus != PointerRoot) {
        const Window top = topLevelOf(focus);
        active = hostTopLevels.count(top) != 0 || surfaces.count(focus) != 0;
    }
    auto& app = NSApplication::sharedApplication();
    if (active)
        app.activate();
    else
        app.deactivate();
}

Window X11Backend::State::xdndAwareWindowAt(int rootX, int rootY) {
    // Walks down from the root through the windows under the point (the image window takes no
    // input, so it is never among them) to the first that speaks XDND.
    Window current = root;
    for (int depth = 0; depth < 32; ++depth) {
        int x = 0, y = 0;
        Window child = 0;
        if (!XTranslateCoordinates(display, root, current, rootX, rootY, &x, &y, &child) || child == 0)
            return 0;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool aware = XGetWindowProperty(display, child, xdndAware, 0, 1, False, XA_ATOM, &type, &format,
                                              &items, &after, &data) == Success &&
                           data != nullptr && items == 1;
        if (data)
            XFree(data);
        if (aware)
            return child;
        current = child;
    }
    return 0;
}

void X11Backend::State::sendPosition(int rootX, int rootY) {
    sendXdnd(outgoing.target, xdndPosition, 0, (long(rootX) << 16) | (rootY & 0xFFFF), CurrentTime,
             static_cast<long>(xdndActionCopy), helper);
}

void X11Backend::State::dragMotion(int rootX, int rootY) {
    if (outgoing.image != 0)
        XMoveWindow(display, outgoing.image, rootX - outgoing.hotX, rootY - outgoing.hotY);
    const Window target = xdndAwareWindowAt(rootX, rootY);
    if (target != outgoing.target) {
        if (outgoing.target != 0)
            sendXdnd(outgoing.target, xdndLeave, 0, 0, 0, 0, helper);
        outgoing.target = target;
        outgoing.accepted = false;
        if (target != 0)
            sendXdnd(target, xdndEnter, 5l << 24,
                     static_cast<long>(outgoing.uriList.empty() ? utf8String : uriList),
                     static_cast<long>(outgoing.uriList.empty() ? textPlainUtf8 : 0), 0, helper);
    }
    if (target != 0)
        sendPosition(rootX, rootY);
    XFlush(display);
}

void X11Backend::State::dragRelease() {
    XUngrabPointer(display, CurrentTime);
    if (outgoing.image != 0)
        XDestroyWindow(display, outgoing.image);
    outgoing.image = 0;
    outgoing.active = false;
    if (outgoing.target != 0) {
        if (outgoing.accepted) {
            sendXdnd(outgoing.target, xdndDrop, 0, CurrentTime, 0, 0, helper);
        } else {
            sendXdnd(outgoing.target, xdndLeave, 0, 0, 0, 0, helper);
            outgoing.target = 0;
        }
    }
    XFlush(display);
}

bool X11Backend::State::handleOutgoingDrag(XEvent& event) {
    if (event.type == ClientMessage && event.xclient.window == helper) {
        if (event.xclient.message_type == xdndStatus &&
            static_cast<Window>(event.xclient.data.l[0]) == outgoing.target) {
            outgoing.accepted = (event.xclient.data.l[1] & 1) != 0;
            return true;
        }
        if (event.xclient.message_type == xdndFinished) {
            outgoing.target = 0;
            outgoing.source.reset();
            return true;
        }
        return false;
    }
    if (!outgoing.active || event.xany.window != outgoing.grabbing)
        return false;
    if (event.type == MotionNotify) {
        dragMotion(event.xmotion.x_root, event.xmotion.y_root);
        return true;
    }
    if (event.type == ButtonRelease) {
        dragMotion(event.xbutton.x_root, event.xbutton.y_root);
        dragRelease();
        return true;
    }
    return false;
}

void X11Backend::State::handleRawKey(XIRawEvent* raw) {
    const std::uint16_t macCode = X11KeyMap::macKeyCodeFromEvdev(raw->detail >= 8 ? raw->detail - 8 : 0);
    const std::uint64_t flag = X11KeyMap::modifierFlagOfMacKey(macCode);
    if (flag == 0)
        return;
    if (flag == kNSEventModifierFlagCapsLock) {
        // A lock: each press turns it over, releases change nothing.
        if (raw->evtype != XI_RawKeyPress)
            return;
        rawModifierFlags ^= flag;
    } else {
        rawModifierFlags =
            raw->evtype == XI_RawKeyPress ? (rawModifierFlags | flag) : (rawModifierFlags & ~flag);
    }
    Window rootReturn, childReturn;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, root, &rootReturn, &childReturn, &rx, &ry, &wx, &wy, &mask);
    const double h0 = firstScreenHeightPixels();
    CGEventTap::dispatchFlagsChanged(rawModifierFlags, {rx / scale, (h0 - ry) / scale});
}

void X11Backend::State::handle(XEvent& event) {
    if (event.type == GenericEvent && event.xcookie.extension == xiOpcode) {
        if (XGetEventData(display, &event.xcookie)) {
            if (event.xcookie.evtype == XI_RawKeyPress || event.xcookie.evtype == XI_RawKeyRelease)
                handleRawKey(static_cast<XIRawEvent*>(event.xcookie.data));
            XFreeEventData(display, &event.xcookie);
        }
        return;
    }
    if (outgoing.active || outgoing.target != 0)
        if (handleOutgoingDrag(event))
            return;
    switch (event.type) {
    case SelectionRequest:
        answerSelectionRequest(event.xselectionrequest);
        return;
    case SelectionClear:
        return;
    case PropertyNotify:
        if (continueIncr(event.xproperty))
            return;
        break;
    case MappingNotify:
        // Another program changed the key map: look keys up in the new one.
        XRefreshKeyboardMapping(&event.xmapping);
        return;
    case ConfigureNotify:
        if (event.xconfigure.window == root) {
            screensValid = false;
            return;
        }
        break;
    case FocusIn:
    case FocusOut:
        if (hostTopLevels.count(event.xfocus.window) != 0) {
            updateActivity();
            return;
        }
        break;
    default:
        break;
    }
    const auto found = surfaces.find(event.xany.window);
    if (found == surfaces.end())
        return;
    X11Surface* surface = found->second;
    NSWindow& window = surface->owner();
    const Ref<NSWindow> keep(&window);
    const double contentHeight = window.frame().size.height;
    const auto inWindow = [&](int x, int y) { return NSPoint{x / scale, contentHeight - y / scale}; };
    auto& app = NSApplication::sharedApplication();
    switch (event.type) {
    case Expose:
        surface->present(event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
        break;
    case ButtonPress:
    case ButtonRelease: {
        const auto& b = event.xbutton;
        const bool down = event.type == ButtonPress;
        const std::uint64_t flags = X11KeyMap::modifierFlagsFromState(b.state);
        if (b.button >= 4 && b.button <= 7) {
            if (!down)
                break;
            const double dy = b.button == 4 ? 1 : b.button == 5 ? -1 : 0;
            const double dx = b.button == 6 ? 1 : b.button == 7 ? -1 : 0;
            auto wheel = NSEvent::eventWithType(NSEventType::ScrollWheel);
            wheel->setWindow(&window).setLocationInWindow(inWindow(b.x, b.y)).setModifierFlags(flags);
            wheel->setScrollingDeltas(dx, dy, false);
            app.sendEvent(wheel.get());
            break;
        }
        // Window 0 takes the focus on a click, as the key window of the host's window.
        if (down && surface->isEmbedded())
            window.makeKeyAndOrderFront();
        NSEventType type;
        int number = 0;
        if (b.button == Button1)
            type = down ? NSEventType::LeftMouseDown : NSEventType::LeftMouseUp;
        else if (b.button == Button3)
            type = down ? NSEventType::RightMouseDown : NSEventType::RightMouseUp, number = 1;
        else
            type = down ? NSEventType::OtherMouseDown : NSEventType::OtherMouseUp,
            number = b.button == Button2 ? 2 : int(b.button) - 5;
        auto mouse = NSEvent::eventWithType(type);
        mouse->setWindow(&window).setLocationInWindow(inWindow(b.x, b.y)).setModifierFlags(flags);
        mouse->setButtonNumber(number).setClickCount(1).setTimestamp(b.time / 1000.0);
        app.sendEvent(mouse.get());
        break;
    }
    case MotionNotify: {
        const auto& m = event.xmotion;
        NSEventType type = NSEventType::MouseMoved;
        if (m.state & Button1Mask)
            type = NSEventType::LeftMouseDragged;
        else if (m.state & Button3Mask)
            type = NSEventType::RightMouseDragged;
        else if (m.state & (Button2Mask | Button4Mask | Button5Mask))
            type = NSEventType::OtherMouseDragged;
        auto motion = NSEvent::eventWithType(type);
        motion->setWindow(&window).setLocationInWindow(inWindow(m.x, m.y));
        motion->setModifierFlags(X11KeyMap::modifierFlagsFromState(m.state));
        app.sendEvent(motion.get());
        break;
    }
    case LeaveNotify:
        if (event.xcrossing.mode == NotifyNormal) {
            auto exited = NSEvent::eventWithType(NSEventType::MouseExited);
            exited->setWindow(&window).setLocationInWindow(inWindow(event.xcrossing.x, event.xcrossing.y));
            app.sendEvent(exited.get());
        }
        break;
    case KeyPress:
    case KeyRelease:
        handleKey(event.xkey, &window);
        break;
    case FocusIn:
    case FocusOut:
        if (XIC ic = surface->inputContextOf()) {
            if (event.type == FocusIn)
                XSetICFocus(ic);
            else
                XUnsetICFocus(ic);
        }
        break;
    case ConfigureNotify:
        if (!surface->isEmbedded()) {
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(display, surface->nativeWindow(), root, 0, 0, &x, &y, &child);
            window.nativeFrameChanged(toPoints(x, y, event.xconfigure.width, event.xconfigure.height));
        }
        break;
    case ClientMessage:
        if (event.xclient.message_type == wmProtocols && Atom(event.xclient.data.l[0]) == wmDeleteWindow)
            window.performClose();
        else
            handleXdnd(event.xclient, *surface);
        break;
    default:
        break;
    }
}

X11Backend::X11Backend(std::unique_ptr<State> s) : state(std::move(s)) {}

std::unique_ptr<X11Backend> X11Backend::open(const char* displayName) {
    // A busy server's listen queue refuses connections for a moment (EAGAIN), which Xlib does
    // not retry; other failures are final.
    Display* display = nullptr;
    for (int attempt = 0; attempt < kOpenAttempts && display == nullptr; ++attempt) {
        errno = 0;
        display = XOpenDisplay(displayName);
        if (display == nullptr && errno != EAGAIN)
            break;
        if (display == nullptr)
            std::this_thread::sleep_for(kOpenRetryDelay);
    }
    if (display == nullptr)
        return nullptr;
    XSetErrorHandler(recordError);
    auto s = std::make_unique<State>();
    s->display = display;
    const int screen = DefaultScreen(display);
    s->root = RootWindow(display, screen);
    s->visual = DefaultVisual(display, screen);
    s->depth = DefaultDepth(display, screen);
    XVisualInfo argb{};
    if (XMatchVisualInfo(display, screen, 32, TrueColor, &argb)) {
        s->argbVisual = argb.visual;
        s->argbColormap = XCreateColormap(display, s->root, argb.visual, AllocNone);
    }
    s->shmAvailable = XShmQueryExtension(display) == True;
    if (const char* resources = XResourceManagerString(display)) {
        if (const char* dpi = std::strstr(resources, "Xft.dpi:")) {
            const double value = std::strtod(dpi + 8, nullptr);
            if (std::isfinite(value) && value > 0)
                s->scale = value / 96.0;
        }
    }
    const auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
    s->wmProtocols = atom("WM_PROTOCOLS");
    s->wmDeleteWindow = atom("WM_DELETE_WINDOW");
    s->netWmState = atom("_NET_WM_STATE");
    s->netWmStateAbove = atom("_NET_WM_STATE_ABOVE");
    s->netWorkarea = atom("_NET_WORKAREA");
    s->netWmName = atom("_NET_WM_NAME");
    s->netWmOpacity = atom("_NET_WM_WINDOW_OPACITY");
    s->utf8String = atom("UTF8_STRING");
    s->clipboard = atom("CLIPBOARD");
    s->targets = atom("TARGETS");
    s->transferProperty = atom("HALVO_SELECTION");
    s->incr = atom("INCR");
    s->xdndAware = atom("XdndAware");
    s->xdndEnter = atom("XdndEnter");
    s->xdndPosition = atom("XdndPosition");
    s->xdndStatus = atom("XdndStatus");
    s->xdndLeave = atom("XdndLeave");
    s->xdndDrop = atom("XdndDrop");
    s->xdndFinished = atom("XdndFinished");
    s->xdndSelection = atom("XdndSelection");
    s->xdndTypeList = atom("XdndTypeList");
    s->xdndActionCopy = atom("XdndActionCopy");
    s->uriList = atom("text/uri-list");
    s->textPlainUtf8 = atom("text/plain;charset=utf-8");
    s->textPlain = atom("text/plain");
    s->helper = XCreateSimpleWindow(display, s->root, -10, -10, 1, 1, 0, 0, 0);
    // Selections are received on the helper; INCR pieces announce themselves as property changes.
    XSelectInput(display, s->helper, PropertyChangeMask);
    XSelectInput(display, s->root, StructureNotifyMask);
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    // The user's input method (XMODIFIERS) when one runs, else Xlib's own, which composes dead
    // keys and Compose sequences from the locale's table; without either, keys are looked up
    // plainly (XLookupString). The locale is the host's, as it was when the display opened.
    XSetLocaleModifiers("");
    s->inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    if (s->inputMethod == nullptr) {
        XSetLocaleModifiers("@im=none");
        s->inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    }

    int event = 0, error = 0;
    if (XQueryExtension(display, "XInputExtension", &s->xiOpcode, &event, &error)) {
        int major = 2, minor = 0;
        if (XIQueryVersion(display, &major, &minor) == Success) {
            unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(mask, XI_RawKeyPress);
            XISetMask(mask, XI_RawKeyRelease);
            XIEventMask eventMask{XIAllMasterDevices, sizeof mask, mask};
            XISelectEvents(display, s->root, &eventMask, 1);
        } else {
            s->xiOpcode = -1;
        }
    } else {
        s->xiOpcode = -1;
    }

    {
        // The lock's state at start; the raw key events turn it over from there.
        Window rootReturn, childReturn;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(display, s->root, &rootReturn, &childReturn, &rx, &ry, &wx, &wy, &mask);
        s->rawModifierFlags = X11KeyMap::modifierFlagsFromState(mask & LockMask);
    }

    Pixmap empty = XCreatePixmap(display, s->root, 1, 1, 1);
    XColor black{};
    s->blankCursor = XCreatePixmapCursor(display, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display, empty);
    XFlush(display);

    auto backend = std::unique_ptr<X11Backend>(new X11Backend(std::move(s)));
    X11Backend* self = backend.get();
    auto& loop = NSRunLoop::mainRunLoop();
    self->state->sourceToken =
        loop.addDescriptorSource(ConnectionNumber(display), [self](int) { self->processEvents(); });
    // Replies read during other calls leave events in Xlib's queue, where poll() cannot see them.
    self->state->observerToken = loop.addObserver([self] { self->processEvents(); });
    NSPasteboard::generalPasteboard().setSystemClipboard(&self->state->systemClipboard);
    return backend;
}

X11Backend::~X11Backend() {
    NSPasteboard::generalPasteboard().setSystemClipboard(nullptr);
    auto& loop = NSRunLoop::mainRunLoop();
    loop.removeDescriptorSource(state->sourceToken);
    loop.removeObserver(state->observerToken);
    Display* display = state->display;
    for (auto& named : state->namedCursors)
        XFreeCursor(display, named.second);
    if (state->customCursor != None)
        XFreeCursor(display, state->customCursor);
    XFreeCursor(display, state->blankCursor);
    if (state->argbColormap != 0)
        XFreeColormap(display, state->argbColormap);
    if (state->inputMethod != nullptr)
        XCloseIM(state->inputMethod);
    XDestroyWindow(display, state->helper);
    XCloseDisplay(display);
}

void* X11Backend::nativeDisplay() const noexcept {
    return state->display;
}

unsigned long X11Backend::nativeWindowOf(const NSWindow* window) const noexcept {
    for (const auto& [xwindow, surface] : state->surfaces)
        if (&surface->owner() == window)
            return xwindow;
    return 0;
}

void X11Backend::processEvents() {
    Display* display = state->display;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (XFilterEvent(&event, None))
            continue;
        state->handle(event);
    }
}

void X11Backend::setScale(double scale) {
    if (!std::isfinite(scale) || scale <= 0)
        return;
    state->scale = scale;
    state->screensValid = false;
    for (const auto& [xwindow, surface] : state->surfaces)
        surface->owner().refreshBackingScale();
}

std::vector<ScreenInfo> X11Backend::screens() {
    return state->screens();
}

double X11Backend::defaultScale() {
    return state->scale;
}

double X11Backend::nativeUnitsPerPoint() {
    return state->scale;
}

NSPoint X11Backend::pointerLocation() {
    Window rootReturn, childReturn;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(state->display, state->root, &rootReturn, &childReturn, &rx, &ry, &wx, &wy, &mask);
    return {rx / state->scale, (state->firstScreenHeightPixels() - ry) / state->scale};
}

void X11Backend::warpPointer(NSPoint displayPoint) {
    XWarpPointer(state->display, None, state->root, 0, 0, 0, 0,
                 static_cast<int>(std::lround(displayPoint.x * state->scale)),
                 static_cast<int>(std::lround(displayPoint.y * state->scale)));
    XFlush(state->display);
}

std::uint64_t X11Backend::modifierFlags() {
    Window rootReturn, childReturn;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(state->display, state->root, &rootReturn, &childReturn, &rx, &ry, &wx, &wy, &mask);
    return X11KeyMap::modifierFlagsFromState(mask);
}

std::unique_ptr<WindowSurface> X11Backend::createSurface(NSWindow& window) {
    return std::make_unique<X11Surface>(*state, window, 0);
}

std::unique_ptr<WindowSurface> X11Backend::createEmbeddedSurface(NSWindow& window,
                                                                 std::uintptr_t nativeParent) {
    NSSize size;
    if (!nativeWindowSize(nativeParent, size))
        return nullptr;
    state->lastHostWindow = static_cast<Window>(nativeParent);
    const Window top = state->topLevelOf(static_cast<Window>(nativeParent));
    if (state->hostTopLevels.insert(top).second)
        XSelectInput(state->display, top, FocusChangeMask);
    return std::make_unique<X11Surface>(*state, window, static_cast<Window>(nativeParent));
}

bool X11Backend::nativeWindowSize(std::uintptr_t nativeHandle, NSSize& size) {
    if (nativeHandle == 0)
        return false;
    XWindowAttributes attributes{};
    lastErrorCode = 0;
    const Status ok = XGetWindowAttributes(state->display, static_cast<Window>(nativeHandle), &attributes);
    if (ok == 0 || lastErrorCode != 0)
        return false;
    size = {attributes.width / state->scale, attributes.height / state->scale};
    return true;
}

void X11Backend::showCursor(const NSCursor* cursor) {
    Display* display = state->display;
    Cursor shown = state->blankCursor;
    if (cursor != nullptr && cursor->kind() == NSCursor::Kind::Image) {
        const NSBitmapImageRep* rep = cursor->image() ? cursor->image()->bitmap() : nullptr;
        if (rep != nullptr && rep->samplesPerPixel() == 4) {
            XcursorImage* image = XcursorImageCreate(rep->pixelsWide(), rep->pixelsHigh());
            if (image != nullptr) {
                // Xcursor wants premultiplied ARGB words; the bitmap holds bytes R, G, B, A.
                for (int y = 0; y < rep->pixelsHigh(); ++y)
                    for (int x = 0; x < rep->pixelsWide(); ++x) {
                        const std::uint8_t* p = rep->bitmapData() + y * rep->bytesPerRow() + 4 * x;
                        image->pixels[y * rep->pixelsWide() + x] =
                            (XcursorPixel(p[3]) << 24) | (XcursorPixel(p[0]) << 16) |
                            (XcursorPixel(p[1]) << 8) | XcursorPixel(p[2]);
                    }
                image->xhot = static_cast<XcursorDim>(
                    std::clamp<double>(cursor->hotSpot().x, 0, rep->pixelsWide() - 1));
                image->yhot = static_cast<XcursorDim>(
                    std::clamp<double>(cursor->hotSpot().y, 0, rep->pixelsHigh() - 1));
                if (state->customCursor != None)
                    XFreeCursor(display, state->customCursor);
                state->customCursor = XcursorImageLoadCursor(display, image);
                XcursorImageDestroy(image);
                shown = state->customCursor;
            }
        }
    } else if (cursor != nullptr) {
        static const std::map<NSCursor::Kind, const char*> names = {
            {NSCursor::Kind::Arrow, "left_ptr"},
            {NSCursor::Kind::IBeam, "xterm"},
            {NSCursor::Kind::Crosshair, "crosshair"},
            {NSCursor::Kind::PointingHand, "hand2"},
            {NSCursor::Kind::ResizeUp, "top_side"},
            {NSCursor::Kind::ResizeUpDown, "sb_v_double_arrow"},
            {NSCursor::Kind::ResizeLeftRight, "sb_h_double_arrow"},
            {NSCursor::Kind::OperationNotAllowed, "crossed_circle"},
            {NSCursor::Kind::OpenHand, "hand1"},
            {NSCursor::Kind::ClosedHand, "fleur"},
            {NSCursor::Kind::DragCopy, "copy"},
            {NSCursor::Kind::DragLink, "link"},
        };
        const auto name = names.find(cursor->kind());
        if (name != names.end()) {
            auto& slot = state->namedCursors[name->second];
            if (slot == None)
                slot = XcursorLibraryLoadCursor(display, name->second);
            shown = slot;
        }
    }
    state->shownCursor = shown;
    for (const auto& [xwindow, surface] : state->surfaces)
        state->applyCursor(xwindow);
    XFlush(display);
}

bool X11Backend::beginDrag(NSView& view, const std::vector<Ref<NSDraggingItem>>& items, NSEvent*,
                           Ref<NSObject> source) {
    auto& st = *state;
    const Window grabbing = nativeWindowOf(view.window());
    if (grabbing == 0 || st.outgoing.active)
        return false;
    auto& board = NSPasteboard::pasteboardWithName(kNSPasteboardNameDrag);
    board.clearContents();
    std::string uris, text;
    std::vector<NSURL> urls;
    for (const auto& item : items) {
        if (const auto* url = std::get_if<NSURL>(&item->item())) {
            uris += url->absoluteString() + "\r\n";
            urls.push_back(*url);
        } else if (text.empty()) {
            text = std::get<std::string>(item->item());
        }
    }
    if (!urls.empty()) {
        board.writeFileURLs(urls);
    } else {
        board.declareTypes({kNSPasteboardTypeString});
        board.setString(text, kNSPasteboardTypeString);
    }
    Display* dpy = st.display;
    const int grab = XGrabPointer(dpy, grabbing, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                  GrabModeAsync, None, None, CurrentTime);
    if (grab != GrabSuccess)
        return false;
    XSetSelectionOwner(dpy, st.xdndSelection, st.helper, CurrentTime);
    st.outgoing = {};
    st.outgoing.active = true;
    st.outgoing.grabbing = grabbing;
    st.outgoing.uriList = std::move(uris);
    st.outgoing.text = std::move(text);
    st.outgoing.source = std::move(source);

    // The image window: the first item's picture, its hot spot where the pointer is.
    const NSDraggingItem& first = *items.front();
    const NSBitmapImageRep* rep = first.imageComponents() ? first.imageComponents()->bitmap() : nullptr;
    if (rep != nullptr && rep->samplesPerPixel() == 4 && rep->pixelsWide() > 0 && rep->pixelsHigh() > 0) {
        const NSPoint pointer =
            view.convertPointFromView(view.window()->convertPointFromScreen(pointerLocation()), nullptr);
        const NSRect frame = first.draggingFrame();
        const double sx = frame.size.width > 0 ? rep->pixelsWide() / frame.size.width : 1.0;
        const double sy = frame.size.height > 0 ? rep->pixelsHigh() / frame.size.height : 1.0;
        const double fromTop = view.isFlipped() ? pointer.y - frame.origin.y : frame.maxY() - pointer.y;
        st.outgoing.hotX =
            std::clamp(static_cast<int>((pointer.x - frame.origin.x) * sx), 0, rep->pixelsWide() - 1);
        st.outgoing.hotY = std::clamp(static_cast<int>(fromTop * sy), 0, rep->pixelsHigh() - 1);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixmap = None;
        st.outgoing.image =
            XCreateWindow(dpy, st.root, 0, 0, rep->pixelsWide(), rep->pixelsHigh(), 0, st.depth, InputOutput,
                          st.visual, CWOverrideRedirect | CWBackPixmap, &attributes);
        // No input region: the windows below it stay reachable for the pointer and the search.
        XShapeCombineRectangles(dpy, st.outgoing.image, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        XImage* image = XCreateImage(dpy, st.visual, st.depth, ZPixmap, 0, nullptr, rep->pixelsWide(),
                                     rep->pixelsHigh(), 32, 0);
        if (image != nullptr && image->bits_per_pixel == 32) {
            image->data = static_cast<char*>(
                std::malloc(static_cast<std::size_t>(image->bytes_per_line) * image->height));
            const int rs = shiftOf(st.visual->red_mask), gs = shiftOf(st.visual->green_mask),
                      bs = shiftOf(st.visual->blue_mask);
            for (int y = 0; y < rep->pixelsHigh(); ++y)
                for (int x = 0; x < rep->pixelsWide(); ++x) {
                    const std::uint8_t* p = rep->bitmapData() + y * rep->bytesPerRow() + 4 * x;
                    reinterpret_cast<std::uint32_t*>(image->data + y * image->bytes_per_line)[x] =
                        (std::uint32_t(p[0]) << rs) | (std::uint32_t(p[1]) << gs) |
                        (std::uint32_t(p[2]) << bs);
                }
            XMapRaised(dpy, st.outgoing.image);
            GC gc = XCreateGC(dpy, st.outgoing.image, 0, nullptr);
            XPutImage(dpy, st.outgoing.image, gc, image, 0, 0, 0, 0, rep->pixelsWide(), rep->pixelsHigh());
            XFreeGC(dpy, gc);
        }
        if (image != nullptr)
            XDestroyImage(image);
    }
    Window rootReturn, childReturn;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, st.root, &rootReturn, &childReturn, &rx, &ry, &wx, &wy, &mask);
    st.dragMotion(rx, ry);
    return true;
}

} // namespace platform
