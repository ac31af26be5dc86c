#include "tools/vst3host/HostWindow.h"

#include <algorithm>
#include <dlfcn.h>

namespace halvo::vst3host {

namespace host_window {

// Xlib's calls by their published C signatures: a display is an opaque pointer, a window an XID
// (unsigned long), Status and Bool are int.
using XWindow = unsigned long;
using OpenDisplayFn = void* (*)(const char*);
using DisplayFn = int (*)(void*);
using ScreenFn = int (*)(void*, int);
using RootWindowFn = XWindow (*)(void*, int);
using PixelFn = unsigned long (*)(void*, int);
using CreateSimpleWindowFn = XWindow (*)(void*, XWindow, int, int, unsigned, unsigned, unsigned,
                                         unsigned long, unsigned long);
using WindowFn = int (*)(void*, XWindow);
using ResizeWindowFn = int (*)(void*, XWindow, unsigned, unsigned);
using SyncFn = int (*)(void*, int);
using QueryTreeFn = int (*)(void*, XWindow, XWindow*, XWindow*, XWindow**, unsigned*);
using FreeFn = int (*)(void*);
using GetGeometryFn = int (*)(void*, XWindow, XWindow*, int*, int*, unsigned*, unsigned*, unsigned*,
                              unsigned*);
using TranslateCoordinatesFn = int (*)(void*, XWindow, XWindow, int, int, int*, int*, XWindow*);
using MoveWindowFn = int (*)(void*, XWindow, int, int);
using GetImageFn = void* (*)(void*, XWindow, int, int, unsigned, unsigned, unsigned long, int);
using GetPixelFn = unsigned long (*)(void*, int, int);
using DestroyImageFn = int (*)(void*);
using InternAtomFn = unsigned long (*)(void*, const char*, int);
using GetWindowPropertyFn = int (*)(void*, XWindow, unsigned long, long, long, int, unsigned long,
                                    unsigned long*, int*, unsigned long*, unsigned long*, unsigned char**);
using ChangePropertyFn = int (*)(void*, XWindow, unsigned long, unsigned long, int, int, const unsigned char*,
                                 int);
using DeletePropertyFn = int (*)(void*, XWindow, unsigned long);
using TestQueryExtensionFn = int (*)(void*, int*, int*, int*, int*);
using TestFakeMotionEventFn = int (*)(void*, int, int, int, unsigned long);
using TestFakeButtonEventFn = int (*)(void*, unsigned, int, unsigned long);

constexpr int kZPixmap = 2;
constexpr unsigned long kAllPlanes = ~0UL;
constexpr unsigned long kStringAtom = 31; // XA_STRING
constexpr int kPropModeReplace = 0;
constexpr unsigned long kAnyPropertyType = 0;

// The leading members of Xlib's XImage, in its published layout: enough to read the colour masks.
struct ImageHead {
    int width;
    int height;
    int xoffset;
    int format;
    char* data;
    int byteOrder;
    int bitmapUnit;
    int bitmapBitOrder;
    int bitmapPad;
    int depth;
    int bytesPerLine;
    int bitsPerPixel;
    unsigned long redMask;
    unsigned long greenMask;
    unsigned long blueMask;
};

// A channel of a pixel value as 8 bits.
inline std::uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long bits = mask >> shift;
    const unsigned long value = (pixel >> shift) & bits;
    return static_cast<std::uint32_t>(bits == 0xFF ? value : value * 255 / bits);
}

} // namespace host_window

// The Xlib calls the host needs, resolved once from the shared library.
struct HostWindow::Library {
    void* handle = nullptr;
    host_window::OpenDisplayFn openDisplay = nullptr;
    host_window::DisplayFn closeDisplay = nullptr;
    host_window::DisplayFn defaultScreen = nullptr;
    host_window::RootWindowFn rootWindow = nullptr;
    host_window::PixelFn blackPixel = nullptr;
    host_window::CreateSimpleWindowFn createSimpleWindow = nullptr;
    host_window::WindowFn mapWindow = nullptr;
    host_window::WindowFn destroyWindow = nullptr;
    host_window::ResizeWindowFn resizeWindow = nullptr;
    host_window::SyncFn sync = nullptr;
    host_window::QueryTreeFn queryTree = nullptr;
    host_window::FreeFn free = nullptr;
    host_window::GetGeometryFn getGeometry = nullptr;
    host_window::TranslateCoordinatesFn translateCoordinates = nullptr;
    host_window::MoveWindowFn moveWindow = nullptr;
    host_window::ScreenFn displayWidth = nullptr;
    host_window::ScreenFn displayHeight = nullptr;
    host_window::GetImageFn getImage = nullptr;
    host_window::GetPixelFn getPixel = nullptr;
    host_window::DestroyImageFn destroyImage = nullptr;
    host_window::InternAtomFn internAtom = nullptr;
    host_window::GetWindowPropertyFn getWindowProperty = nullptr;
    host_window::ChangePropertyFn changeProperty = nullptr;
    host_window::DeletePropertyFn deleteProperty = nullptr;
    // XTest, loaded on first use; testState 0 untried, 1 usable, -1 missing.
    void* testHandle = nullptr;
    int testState = 0;
    host_window::TestQueryExtensionFn testQueryExtension = nullptr;
    host_window::TestFakeMotionEventFn testFakeMotion = nullptr;
    host_window::TestFakeButtonEventFn testFakeButton = nullptr;

    ~Library() {
        if (testHandle != nullptr)
            dlclose(testHandle);
        if (handle != nullptr)
            dlclose(handle);
    }

    template <typename F> bool resolveIn(void* library, F& function, const char* name) {
        function = reinterpret_cast<F>(dlsym(library, name));
        return function != nullptr;
    }

    bool loadTest(void* connection) {
        if (testState == 0) {
            testState = -1;
            testHandle = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
            int eventBase = 0;
            int errorBase = 0;
            int major = 0;
            int minor = 0;
            if (testHandle != nullptr && resolveIn(testHandle, testQueryExtension, "XTestQueryExtension") &&
                resolveIn(testHandle, testFakeMotion, "XTestFakeMotionEvent") &&
                resolveIn(testHandle, testFakeButton, "XTestFakeButtonEvent") &&
                testQueryExtension(connection, &eventBase, &errorBase, &major, &minor) != 0)
                testState = 1;
        }
        return testState == 1;
    }

    template <typename F> bool resolve(F& function, const char* name) {
        function = reinterpret_cast<F>(dlsym(handle, name));
        return function != nullptr;
    }

    static std::shared_ptr<Library> load() {
        auto library = std::make_shared<Library>();
        library->handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library->handle == nullptr)
            return nullptr;
        auto& l = *library;
        const bool complete =
            l.resolve(l.openDisplay, "XOpenDisplay") && l.resolve(l.closeDisplay, "XCloseDisplay") &&
            l.resolve(l.defaultScreen, "XDefaultScreen") && l.resolve(l.rootWindow, "XRootWindow") &&
            l.resolve(l.blackPixel, "XBlackPixel") &&
            l.resolve(l.createSimpleWindow, "XCreateSimpleWindow") && l.resolve(l.mapWindow, "XMapWindow") &&
            l.resolve(l.destroyWindow, "XDestroyWindow") && l.resolve(l.resizeWindow, "XResizeWindow") &&
            l.resolve(l.sync, "XSync") && l.resolve(l.queryTree, "XQueryTree") &&
            l.resolve(l.free, "XFree") && l.resolve(l.getGeometry, "XGetGeometry") &&
            l.resolve(l.translateCoordinates, "XTranslateCoordinates") &&
            l.resolve(l.moveWindow, "XMoveWindow") && l.resolve(l.displayWidth, "XDisplayWidth") &&
            l.resolve(l.displayHeight, "XDisplayHeight") && l.resolve(l.getImage, "XGetImage") &&
            l.resolve(l.getPixel, "XGetPixel") && l.resolve(l.destroyImage, "XDestroyImage") &&
            l.resolve(l.internAtom, "XInternAtom") && l.resolve(l.getWindowProperty, "XGetWindowProperty") &&
            l.resolve(l.changeProperty, "XChangeProperty") && l.resolve(l.deleteProperty, "XDeleteProperty");
        return complete ? library : nullptr;
    }

    // The library and a connection to the display (null name: $DISPLAY); both null without them.
    static std::pair<std::shared_ptr<Library>, void*> connect(const char* displayName) {
        auto library = load();
        void* connection = library ? library->openDisplay(displayName) : nullptr;
        if (connection == nullptr)
            return {nullptr, nullptr};
        return {std::move(library), connection};
    }
};

std::unique_ptr<HostWindow> HostWindow::open(const char* displayName, int width, int height) {
    auto [library, connection] = Library::connect(displayName);
    if (connection == nullptr)
        return nullptr;
    std::unique_ptr<HostWindow> host(new HostWindow);
    host->xlib = std::move(library);
    host->display = connection;
    const int screen = host->xlib->defaultScreen(connection);
    host->window = host->xlib->createSimpleWindow(
        connection, host->xlib->rootWindow(connection, screen), 0, 0,
        static_cast<unsigned>(width > 0 ? width : 1), static_cast<unsigned>(height > 0 ? height : 1), 0,
        host->xlib->blackPixel(connection, screen), host->xlib->blackPixel(connection, screen));
    host->xlib->mapWindow(connection, host->window);
    host->xlib->sync(connection, 0);
    return host;
}

HostWindow::~HostWindow() {
    void* connection = display;
    if (window != 0)
        xlib->destroyWindow(connection, window);
    xlib->closeDisplay(connection);
}

std::uintptr_t HostWindow::id() const noexcept {
    return static_cast<std::uintptr_t>(window);
}

void HostWindow::resize(int width, int height) {
    void* connection = display;
    xlib->resizeWindow(connection, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    xlib->sync(connection, 0);
}

int HostWindow::childCount() {
    void* connection = display;
    xlib->sync(connection, 0);
    host_window::XWindow root = 0;
    host_window::XWindow parent = 0;
    host_window::XWindow* children = nullptr;
    unsigned count = 0;
    if (xlib->queryTree(connection, window, &root, &parent, &children, &count) == 0)
        return -1;
    if (children != nullptr)
        xlib->free(children);
    return static_cast<int>(count);
}

bool HostWindow::size(int& width, int& height) {
    host_window::XWindow root = 0;
    int x = 0;
    int y = 0;
    unsigned w = 0;
    unsigned h = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (xlib->getGeometry(display, window, &root, &x, &y, &w, &h, &border, &depth) == 0)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool HostWindow::childrenExtent(int& width, int& height) {
    void* connection = display;
    xlib->sync(connection, 0);
    host_window::XWindow root = 0;
    host_window::XWindow parent = 0;
    host_window::XWindow* children = nullptr;
    unsigned count = 0;
    if (xlib->queryTree(connection, window, &root, &parent, &children, &count) == 0)
        return false;
    width = 0;
    height = 0;
    for (unsigned i = 0; i < count; ++i) {
        int x = 0;
        int y = 0;
        unsigned w = 0;
        unsigned h = 0;
        unsigned border = 0;
        unsigned depth = 0;
        if (xlib->getGeometry(connection, children[i], &root, &x, &y, &w, &h, &border, &depth) == 0)
            continue;
        width = std::max(width, x + static_cast<int>(w + 2 * border));
        height = std::max(height, y + static_cast<int>(h + 2 * border));
    }
    if (children != nullptr)
        xlib->free(children);
    return count > 0;
}

void HostWindow::screenSize(int& width, int& height) {
    const int screen = xlib->defaultScreen(display);
    width = xlib->displayWidth(display, screen);
    height = xlib->displayHeight(display, screen);
}

void HostWindow::rootPosition(int x, int y, int& rootX, int& rootY) {
    const int screen = xlib->defaultScreen(display);
    host_window::XWindow child = 0;
    xlib->translateCoordinates(display, window, xlib->rootWindow(display, screen), x, y, &rootX, &rootY,
                               &child);
}

void HostWindow::moveTo(int rootX, int rootY) {
    xlib->moveWindow(display, window, rootX, rootY);
    xlib->sync(display, 0);
}

bool HostWindow::bringOnScreen(int x, int y, int w, int h) {
    int screenWidth = 0;
    int screenHeight = 0;
    screenSize(screenWidth, screenHeight);
    int originX = 0;
    int originY = 0;
    rootPosition(0, 0, originX, originY);
    const auto shift = [](int at, int extent, int screen) {
        const int wanted = std::clamp(at, 0, std::max(screen - extent, 0));
        return wanted - at;
    };
    const int dx = shift(originX + x, w, screenWidth);
    const int dy = shift(originY + y, h, screenHeight);
    if (dx == 0 && dy == 0)
        return false;
    moveTo(originX + dx, originY + dy);
    return true;
}

bool HostWindow::canFakeInput() {
    return xlib->loadTest(display);
}

void HostWindow::pointerTo(int x, int y) {
    int rootX = 0;
    int rootY = 0;
    rootPosition(x, y, rootX, rootY);
    xlib->testFakeMotion(display, -1, rootX, rootY, 0);
    xlib->sync(display, 0);
}

void HostWindow::button(bool down) {
    xlib->testFakeButton(display, 1, down ? 1 : 0, 0);
    xlib->sync(display, 0);
}

void HostWindow::parkPointer() {
    int width = 0;
    int height = 0;
    screenSize(width, height);
    xlib->testFakeMotion(display, -1, width - 1, 0, 0);
    xlib->sync(display, 0);
}

std::vector<std::uint32_t> HostWindow::capture(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0)
        return {};
    xlib->sync(display, 0);
    void* image = xlib->getImage(display, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                 host_window::kAllPlanes, host_window::kZPixmap);
    if (image == nullptr)
        return {};
    const auto* head = static_cast<const host_window::ImageHead*>(image);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column) {
            const unsigned long pixel = xlib->getPixel(image, column, row);
            pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(w) +
                   static_cast<std::size_t>(column)] = 0xFF000000u |
                                                       host_window::channel(pixel, head->redMask) << 16 |
                                                       host_window::channel(pixel, head->greenMask) << 8 |
                                                       host_window::channel(pixel, head->blueMask);
        }
    xlib->destroyImage(image);
    return pixels;
}

namespace {

// The resources of the root window with "Xft.dpi" set to dpi, other lines kept.
std::string withDpi(const std::string& resources, int dpi) {
    std::string result;
    std::size_t at = 0;
    while (at < resources.size()) {
        std::size_t end = resources.find('\n', at);
        if (end == std::string::npos)
            end = resources.size();
        const std::string line = resources.substr(at, end - at);
        if (!line.starts_with("Xft.dpi:") && !line.empty())
            result += line + "\n";
        at = end + 1;
    }
    return result + "Xft.dpi:\t" + std::to_string(dpi) + "\n";
}

} // namespace

std::unique_ptr<DesktopScale> DesktopScale::set(const char* displayName, double scale) {
    auto [library, connection] = HostWindow::Library::connect(displayName);
    if (connection == nullptr)
        return nullptr;
    std::unique_ptr<DesktopScale> keeper(new DesktopScale);
    keeper->xlib = std::move(library);
    keeper->display = connection;
    auto& x = *keeper->xlib;
    const auto root = x.rootWindow(connection, x.defaultScreen(connection));
    const auto property = x.internAtom(connection, "RESOURCE_MANAGER", 0);
    unsigned long type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (x.getWindowProperty(connection, root, property, 0, 1L << 20, 0, host_window::kAnyPropertyType, &type,
                            &format, &items, &remaining, &data) == 0 &&
        type == host_window::kStringAtom && format == 8) {
        keeper->hadResources = true;
        keeper->formerResources.assign(reinterpret_cast<const char*>(data), items);
    }
    if (data != nullptr)
        x.free(data);
    const std::string resources = withDpi(keeper->formerResources, static_cast<int>(96.0 * scale + 0.5));
    x.changeProperty(connection, root, property, host_window::kStringAtom, 8, host_window::kPropModeReplace,
                     reinterpret_cast<const unsigned char*>(resources.data()),
                     static_cast<int>(resources.size()));
    x.sync(connection, 0);
    return keeper;
}

DesktopScale::~DesktopScale() {
    auto& x = *xlib;
    const auto root = x.rootWindow(display, x.defaultScreen(display));
    const auto property = x.internAtom(display, "RESOURCE_MANAGER", 0);
    if (hadResources)
        x.changeProperty(display, root, property, host_window::kStringAtom, 8, host_window::kPropModeReplace,
                         reinterpret_cast<const unsigned char*>(formerResources.data()),
                         static_cast<int>(formerResources.size()));
    else
        x.deleteProperty(display, root, property);
    x.sync(display, 0);
    x.closeDisplay(display);
}

} // namespace halvo::vst3host
