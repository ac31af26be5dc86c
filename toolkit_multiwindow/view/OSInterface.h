#pragma once
// What the editor object asks of the window system; the script sees it as "os". Main thread
// only. Window-local values the editor hands in (updateWindow's rectangle) are pixels; cursor and
// screen positions are points, screen coordinates from the top-left of the first screen, y down.
// The order of the operations below is the object's slot order: append, never reorder.

#include <cstdint>

namespace Toolkit {

class OSInterface {
  public:
    struct Rect {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
    };

    // startDrag's kinds: "\n"-joined file paths or text.
    static constexpr int kDragKindFiles = 0;
    static constexpr int kDragKindText = 1;

    virtual void setCursorPosition(int x, int y) = 0;
    virtual int getCursorX() = 0;
    virtual int getCursorY() = 0;
    virtual void setCursor(int windowId, int cursorId) = 0;
    // Bytes R, G, B, A per pixel.
    virtual void setCursorImage(int windowId, const void* pixels, int width, int height, int hotX,
                                int hotY) = 0;
    virtual void setDragDropEnabled(int windowId, bool enabled) = 0;
    virtual void startDrag(int windowId, int kind, const char* data, const void* pixels, int width,
                           int height, int hotX, int hotY) = 0;
    virtual void updateWindow(int windowId, int x, int y, int width, int height) = 0;
    virtual bool createWindow(int windowId) = 0;
    virtual void destroyWindow(int windowId) = 0;
    virtual void windowGeometryChanged(int windowId) = 0;
    virtual void windowVisibleChanged(int windowId) = 0;
    // Bits: 1 Shift, 2 Option, 4 Control, 8 Command.
    virtual int getModifiers() = 0;
    virtual void grabMouse(int windowId) = 0;
    virtual void releaseMouse(int windowId) = 0;
    virtual void grabKeyboard(int windowId) = 0;
    virtual void releaseKeyboard(int windowId) = 0;
    virtual int getScreenWidth(int windowId) = 0;
    virtual int getScreenHeight(int windowId) = 0;
    virtual Rect getScreenWorkArea(int windowId) = 0;
    virtual int getWindowScreenX(int windowId) = 0;
    virtual int getWindowScreenY(int windowId) = 0;
    virtual float getWindowScale(int windowId) = 0;
    virtual float getSystemScale() = 0;
    virtual void raiseWindow(int windowId) = 0;
    virtual void setWindowAlpha(int windowId, float alpha) = 0;
    // UTF-8.
    virtual void setClipboardText(const char* text) = 0;
    // Valid until the next call.
    virtual const char* getClipboardText() = 0;
    virtual void openUrl(const char* url) = 0;

    virtual ~OSInterface() = default;
};

} // namespace Toolkit
