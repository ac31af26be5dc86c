#pragma once

// A window system for script binding tests: every call is recorded as one line ("setCursor 1 3",
// "openUrl https://x"), and the getters answer the values a test sets beforehand.

#include "toolkit_multiwindow/view/OSInterface.h"

#include <string>
#include <vector>

namespace halvo::test {

class RecordingOSInterface : public Toolkit::OSInterface {
  public:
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

    // What the getters answer.
    int cursorX = 0;
    int cursorY = 0;
    bool createResult = true;
    int modifiers = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    Rect workArea{};
    int windowScreenX = 0;
    int windowScreenY = 0;
    float windowScale = 1.0f;
    float systemScale = 1.0f;
    std::string clipboard;
    bool clipboardAbsent = false; // getClipboardText answers null

    // One line per call, in order. Pointers are written as "null" or "ptr"; floats with %g.
    std::vector<std::string> calls;

  private:
    void record(const std::string& line);
};

} // namespace halvo::test
