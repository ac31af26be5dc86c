#pragma once
// The window layer as the editor's scripts reach it ("os"). The host may delete the view that
// implements the window layer while a script call is still running: the view ends the editor,
// which waits for that call to return, but the view itself is gone at once. The editor then cuts
// the link, and every later call through it raises a script error instead of reaching freed
// memory. Owned by the editor object, so it outlives every engine bound to it. GUI thread only.

#include "toolkit_multiwindow/view/OSInterface.h"

namespace Toolkit {

class WindowLayerLink final : public OSInterface {
  public:
    // Raised (as a script error) by every call after cut().
    static constexpr const char* kWindowGone = "The editor's window is closed.";

    WindowLayerLink() = default;
    WindowLayerLink(const WindowLayerLink&) = delete;
    WindowLayerLink& operator=(const WindowLayerLink&) = delete;

    void connect(OSInterface* windowLayer) noexcept { target = windowLayer; }
    void cut() noexcept { target = nullptr; }
    bool connected() const noexcept { return target != nullptr; }

    void setCursorPosition(int x, int y) override;
    int getCursorX() override;
    int getCursorY() override;
    void setCursor(int windowId, int cursorId) override;
    void setCursorImage(int windowId, const void* pixels, int width, int height, int hotX, int hotY) override;
    void setDragDropEnabled(int windowId, bool enabled) override;
    void startDrag(int windowId, int kind, const char* data, const void* pixels, int width, int height,
                   int hotX, int hotY) override;
    void updateWindow(int windowId, int x, int y, int width, int height) override;
    bool createWindow(int windowId) override;
    void destroyWindow(int windowId) override;
    void windowGeometryChanged(int windowId) override;
    void windowVisibleChanged(int windowId) override;
    int getModifiers() override;
    void grabMouse(int windowId) override;
    void releaseMouse(int windowId) override;
    void grabKeyboard(int windowId) override;
    void releaseKeyboard(int windowId) override;
    int getScreenWidth(int windowId) override;
    int getScreenHeight(int windowId) override;
    Rect getScreenWorkArea(int windowId) override;
    int getWindowScreenX(int windowId) override;
    int getWindowScreenY(int windowId) override;
    float getWindowScale(int windowId) override;
    float getSystemScale() override;
    void raiseWindow(int windowId) override;
    void setWindowAlpha(int windowId, float alpha) override;
    void setClipboardText(const char* text) override;
    const char* getClipboardText() override;
    void openUrl(const char* url) override;

  private:
    // The window layer, or a thrown kWindowGone once the link is cut.
    OSInterface& layer() const;

    OSInterface* target = nullptr;
};

} // namespace Toolkit
