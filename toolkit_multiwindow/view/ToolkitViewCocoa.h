#pragma once
// The window layer over AppKit: one Cocoa view per editor window id, window 0 inside the host's
// view, every other id in a panel of its own. Owns the editor object, the panels and their
// delegates; views belong to their superviews. Main thread only; takes no lock of its own (each
// view serialises its handlers with its own recursive mutex).

#include "toolkit_multiwindow/view/ToolkitView.h"

#include "platform/appkit/Ref.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace platform {
class NSView;
class NSWindow;
} // namespace platform

class OstrellTarrowReverbVemoCocoaView;
class OstrellTarrowReverbVemoCocoaWindowDelegate;

class ToolkitViewCocoa final : public ToolkitView {
  public:
    // A backing scale the views can use: finite and above 0 (elsewhere they take 1.0).
    static bool isUsableScale(double scale) noexcept;

    struct WindowRecord {
        std::int32_t windowId = 0;
        OstrellTarrowReverbVemoCocoaView* view = nullptr;
        // Null for window 0.
        platform::Ref<platform::NSWindow> window;
        platform::Ref<OstrellTarrowReverbVemoCocoaWindowDelegate> delegate;
        bool needsPaint = true;
    };

    ToolkitViewCocoa(Toolkit::PluginGuiInterface* gui, Toolkit::PluginInterface* plugin);
    ~ToolkitViewCocoa() override;

    // OSInterface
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

    // ToolkitView
    int getWidth() override;
    int getHeight() override;
    int getMinWidth() override;
    int getMinHeight() override;
    int getMaxWidth() override;
    int getMaxHeight() override;
    void* attach(void* parentView) override;
    void detach() override;
    int getLastMouseX() override { return lastMouseX; }
    int getLastMouseY() override { return lastMouseY; }

    void setWindowEnabled(int windowId, bool enabled);
    // The host's window changed its backing scale; a scale not finite and above 0 is ignored.
    void backingScaleChanged(platform::NSWindow* window, float scale);
    // Drops the window's records; the editor hears windowDestroyed when notifyGui is set.
    void forgetWindow(int windowId, bool notifyGui);

    // The record of a view, or null.
    WindowRecord* recordFor(const platform::NSView* view);
    OstrellTarrowReverbVemoCocoaView* viewFor(int windowId) const;

    // Expires when this view is deleted. The editor's script may make the host delete the view
    // during any editor call; a frame that goes on touching the view afterwards checks it first.
    std::weak_ptr<const char> lifeWatch() const noexcept { return life; }

    // Modifier bits from Cocoa modifier flags.
    static int modifierBits(std::uint64_t flags) noexcept;
    // Height of the first screen's frame (0 without screens): Cocoa y to top-left y.
    static double firstScreenHeight();
    // The view's backing scale (1 when the platform yields none that is finite and above 0).
    static float backingScaleOf(const platform::NSView* view);

    std::map<const platform::NSView*, WindowRecord> windowsByView;
    std::map<std::int32_t, OstrellTarrowReverbVemoCocoaView*> viewsById;
    std::int32_t lastMouseX = 0;
    std::int32_t lastMouseY = 0;
    bool inGeometryChange = false;
    std::int32_t mouseGrabWindowId = -1;
    std::int32_t keyboardGrabWindowId = -1;
    std::int32_t lastMouseWindowId = -1;
    std::int32_t modifiers = -1;
    platform::NSView* parentView = nullptr;
    bool attached = false;
    std::string clipboardText;
    double lastTickTime = 0;

  private:
    static int inPoints(int pixels, float scale) noexcept;

    std::shared_ptr<const char> life = std::make_shared<const char>('\0');

    const WindowRecord* recordForId(int windowId) const;
    platform::NSWindow* windowOfView(int windowId) const;
};
