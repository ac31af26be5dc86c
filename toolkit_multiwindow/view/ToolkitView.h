#pragma once
// What a format adapter needs to host the editor, on top of the window-system interface: the
// main window's size and limits in points, attaching to the host's view, the last mouse position.
// Owns the editor object. Main thread only.

#include "toolkit_multiwindow/view/OSInterface.h"

namespace Toolkit {
class PluginGuiInterface;
class PluginInterface;
} // namespace Toolkit

class ToolkitView : public Toolkit::OSInterface {
  public:
    // Implemented by the adapters that can resize the host's editor frame.
    class Callbacks {
      public:
        virtual ~Callbacks() = default;
        // Points.
        virtual bool requestResize(int width, int height) = 0;
        virtual bool isOptionModifierDown() = 0;
    };

    // Hands window-0 presses to a host that wants parameter clicks first.
    class MouseInputDelegate {
      public:
        virtual ~MouseInputDelegate() = default;
        // Action 0 down, 1 drag, 2 up; points of window 0. True when consumed.
        virtual bool handleMouseInput(int action, int x, int y) = 0;
    };

    ToolkitView(Toolkit::PluginGuiInterface* gui, Toolkit::PluginInterface* plugin)
        : gui(gui), plugin(plugin) {}
    ToolkitView(const ToolkitView&) = delete;
    ToolkitView& operator=(const ToolkitView&) = delete;
    // Derived classes detach and end the editor; this clears the owner's pointer.
    ~ToolkitView() override;

    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    virtual int getMinWidth() = 0;
    virtual int getMinHeight() = 0;
    virtual int getMaxWidth() = 0;
    virtual int getMaxHeight() = 0;
    // An NSView* of the host; returns window 0's view or null.
    virtual void* attach(void* parentView) = 0;
    virtual void detach() = 0;
    virtual int getLastMouseX() = 0;
    virtual int getLastMouseY() = 0;

    ToolkitView** ownerRef = nullptr;
    Toolkit::PluginGuiInterface* gui = nullptr;
    Toolkit::PluginInterface* plugin = nullptr;
    Callbacks* callbacks = nullptr;
    MouseInputDelegate* mouseInputDelegate = nullptr;
};
