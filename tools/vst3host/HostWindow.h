#pragma once
// The host's own X11 window that an editor view embeds in. Xlib is loaded at run time, so the host
// runs (headless) where no X client library is installed; open() answers null without a library
// or a display. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

namespace halvo::vst3host {

class HostWindow {
  public:
    // A mapped top-level window of width × height pixels on the display (null name: $DISPLAY), or
    // null when there is no X display to open.
    static std::unique_ptr<HostWindow> open(const char* displayName, int width, int height);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // The X window id, as attached() takes it.
    std::uintptr_t id() const noexcept;
    void resize(int width, int height);
    // Child windows the plug-in made inside ours (after a round trip to the server).
    int childCount();
    // Our window's size on the server.
    bool size(int& width, int& height);

    struct Library;

  private:
    HostWindow() = default;
    std::shared_ptr<Library> xlib;
    void* display = nullptr;
    unsigned long window = 0;
};

} // namespace halvo::vst3host
