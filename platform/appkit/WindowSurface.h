#pragma once
// What a back end keeps for one NSWindow on its window system: the native window, showing the
// window's device pixels, its place and its stacking. Created by Backend::createSurface.

#include <string>

namespace platform {

class WindowSurface {
  public:
    virtual ~WindowSurface() = default;
    // The window's frame, size or backing scale changed.
    virtual void frameChanged() = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setLevel(int level) = 0;
    virtual void setAlpha(double alpha) = 0;
    // The window's pixels changed inside the rectangle (device pixels, rows from the top).
    virtual void present(int x, int y, int width, int height) = 0;
    // Takes the keyboard focus, or hands it back to where it came from.
    virtual void setKey(bool key) = 0;
};

} // namespace platform
