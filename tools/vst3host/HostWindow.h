#pragma once
// The host's own X11 window that an editor view embeds in. Xlib is loaded at run time, so the host
// runs (headless) where no X client library is installed; open() answers null without a library
// or a display. XTest is loaded the same way, for the user's clicks and drags when a run asks for
// them. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // How far the child windows reach (right and bottom edges in our window's pixels); false
    // without children.
    bool childrenExtent(int& width, int& height);

    // The screen's size in pixels.
    void screenSize(int& width, int& height);
    // Moves our window so that its point (x, y) and the rectangle of w × h pixels from there lie
    // on the screen (the server keeps nothing of what is off it). True when the window moved; the
    // plug-in then gets exposures to paint.
    bool bringOnScreen(int x, int y, int w, int h);
    // Moves our window's top-left corner to a root position.
    void moveTo(int rootX, int rootY);

    // Fake input through XTest at a point of our window, which must be on the screen. False
    // without the XTest library or extension.
    bool canFakeInput();
    void pointerTo(int x, int y);
    void button(bool down);
    // The pointer to the screen's top-right corner, away from the editor's hover effects when the
    // window does not reach there (and over the edge of its header when it does).
    void parkPointer();

    // The pixels (0xFFRRGGBB) of a rectangle of our window with its children, as the server shows
    // them; the rectangle must be on the screen. Empty on failure.
    std::vector<std::uint32_t> capture(int x, int y, int w, int h);

    struct Library;

  private:
    HostWindow() = default;
    void rootPosition(int x, int y, int& rootX, int& rootY);

    std::shared_ptr<Library> xlib;
    void* display = nullptr;
    unsigned long window = 0;
};

// The desktop's scale as X clients read it when they connect: "Xft.dpi" in the resources of the
// server's root window (what xrdb and desktop settings write). Set for the life of the object; the
// former resources come back afterwards.
class DesktopScale {
  public:
    // Null without an X library or display.
    static std::unique_ptr<DesktopScale> set(const char* displayName, double scale);
    ~DesktopScale();
    DesktopScale(const DesktopScale&) = delete;
    DesktopScale& operator=(const DesktopScale&) = delete;

  private:
    DesktopScale() = default;
    std::shared_ptr<HostWindow::Library> xlib;
    void* display = nullptr;
    bool hadResources = false;
    std::string formerResources;
};

} // namespace halvo::vst3host
