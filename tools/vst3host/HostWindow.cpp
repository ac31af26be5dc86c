#include "tools/vst3host/HostWindow.h"

#include <dlfcn.h>

namespace halvo::vst3host {

namespace host_window {

// Xlib's calls by their published C signatures: a display is an opaque pointer, a window an XID
// (unsigned long), Status and Bool are int.
using XWindow = unsigned long;
using OpenDisplayFn = void* (*)(const char*);
using DisplayFn = int (*)(void*);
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

    ~Library() {
        if (handle != nullptr)
            dlclose(handle);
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
            l.resolve(l.free, "XFree") && l.resolve(l.getGeometry, "XGetGeometry");
        return complete ? library : nullptr;
    }
};

std::unique_ptr<HostWindow> HostWindow::open(const char* displayName, int width, int height) {
    auto library = Library::load();
    if (!library)
        return nullptr;
    void* connection = library->openDisplay(displayName);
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

} // namespace halvo::vst3host
