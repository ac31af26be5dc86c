#pragma once
// The editor object as the window layer and the adapters see it. Every call comes on the GUI
// thread. Sizes, limits and window-local points are pixels; window positions are screen points.
// The order of the operations below is the object's slot order: append, never reorder.

namespace Toolkit {

class OSInterface;
class PluginInterface;

class PluginGuiInterface {
  public:
    virtual ~PluginGuiInterface() = default;

    // Ends the editor and deletes the object.
    virtual void destroy() = 0;
    // Starts the editor with its plug-in and window layer; false when it could not start.
    virtual bool create(PluginInterface* plugin, OSInterface* os) = 0;

    // The window's pixel buffer: bytes R, G, B, A, premultiplied; null when there is none.
    virtual void* getPixels(int windowId) = 0;
    virtual int getWidth(int windowId) = 0;
    virtual int getHeight(int windowId) = 0;
    virtual int getMinWidth(int windowId) = 0;
    virtual int getMinHeight(int windowId) = 0;
    virtual int getMaxWidth(int windowId) = 0;
    virtual int getMaxHeight(int windowId) = 0;
    virtual int getBytesPerRow(int windowId) = 0;
    virtual void paint(int windowId) = 0;

    // Buttons: 1 left, 2 right (also a left press with Control), 4 any other.
    virtual bool mouseDown(int windowId, int x, int y, int button) = 0;
    virtual bool mouseUp(int windowId, int x, int y, int button) = 0;
    virtual bool mouseMove(int windowId, int x, int y) = 0;
    virtual bool mouseWheel(int windowId, int x, int y, float dx, float dy) = 0;
    virtual void mouseLeave(int windowId) = 0;
    // Windows virtual-key codes.
    virtual bool keyDown(int windowId, int virtualKey) = 0;
    virtual bool keyUp(int windowId, int virtualKey) = 0;
    // UTF-8, NUL-terminated.
    virtual bool textInput(int windowId, const char* text) = 0;
    virtual void modifiersChanged(int windowId) = 0;
    virtual void tick() = 0;
    virtual int getParameterIndexAt(int windowId, int x, int y) = 0;

    virtual void closeWindow(int windowId) = 0;
    virtual void setWindowGeometry(int windowId, int x, int y, int width, int height) = 0;
    virtual void setWindowScale(int windowId, float scale) = 0;
    virtual void setScaleFactor(float scale) = 0;
    virtual void windowDestroyed(int windowId) = 0;
    // Writes at most kMaxWindowIds ids and returns how many it wrote.
    virtual int getWindowIds(int* ids) = 0;
    virtual int getParentWindowId(int windowId) = 0;
    virtual int getWindowFlags(int windowId) = 0;
    // Writes a NUL-terminated UTF-8 title of at most kMaxTitleBytes bytes, the NUL included.
    virtual void getWindowTitle(int windowId, char* title) = 0;
    virtual float getWindowAlpha(int windowId) = 0;
    virtual int getWindowX(int windowId) = 0;
    virtual int getWindowY(int windowId) = 0;
    virtual bool isWindowVisible(int windowId) = 0;

    // Kinds: 0 file paths joined by "\n", 1 plain text.
    virtual bool dragEnter(int windowId, int x, int y, int kind, const char* text) = 0;
    virtual bool dragMove(int windowId, int x, int y) = 0;
    virtual bool dragLeave(int windowId) = 0;
    virtual bool dragDrop(int windowId, int x, int y, int kind, const char* text) = 0;
    virtual bool getDragDropEnabled(int windowId) = 0;

    static constexpr int kMaxWindowIds = 256;
    static constexpr int kMaxTitleBytes = 256;
};

} // namespace Toolkit
