#pragma once
// The VST 3 editor view of an effect. It makes the window layer's tool view (and with it the
// editor object) lazily, embeds it in the host's X11 window, keeps the host frame's size and the
// editor's in step in both directions without echo (the host measures in its own units: X pixels
// under X11, points for Cocoa hosts; the editor in points), passes the host's wheel and key events
// to the editor, answers which parameter lies under a point, and hands the window layer's run loop
// to the host's IRunLoop while attached. It holds a counted reference to its effect; the effect
// ends the view's editor when it terminates first.
//
// Main thread only (the host's UI thread, where the editor lives). No exception leaves a host call.

#include "platform/vst3/IPlugView.h"
#include "toolkit_multiwindow/view/ToolkitView.h"
#include "toolkit_multiwindow/wrappers/vst3/CPluginView.h"

#include "platform/appkit/Ref.h"

#include <memory>

namespace platform {
class NSWindow;
}

namespace Toolkit {
class PluginGuiInterface;
}

namespace halvo::vst3 {

class VST3WrapperEffect;
class Vst3RunLoopBridge;

class VST3WrapperView final : public CPluginView,
                              public Steinberg::Vst::IParameterFinder,
                              public ToolkitView::Callbacks {
  public:
    // Makes an editor object; the product's createPluginGui unless replaced.
    using GuiFactory = Toolkit::PluginGuiInterface* (*)();
    // Replaces the factory (null: createPluginGui again); returns the one before. Tests use it
    // to hand in editors of their own.
    static GuiFactory setGuiFactory(GuiFactory factory) noexcept;

    // One reference, held by the caller; takes one on the effect.
    explicit VST3WrapperView(VST3WrapperEffect* effect);

    tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return CPluginView::addRef(); }
    Steinberg::uint32 release() override { return CPluginView::release(); }

    // IPlugView: the X11 embedding ("X11EmbedWindowID": the parent is the host's X window id).
    tresult isPlatformTypeSupported(Steinberg::FIDString type) override;
    tresult attached(void* parent, Steinberg::FIDString type) override;
    tresult removed() override;
    tresult onWheel(float distance) override;
    tresult onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
    tresult onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
    tresult getSize(Steinberg::ViewRect* size) override;
    tresult onSize(Steinberg::ViewRect* newSize) override;
    tresult canResize() override;
    tresult checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // IParameterFinder: the host id of the parameter under the point (the host's units).
    tresult findParameter(Steinberg::int32 xPos, Steinberg::int32 yPos,
                          Steinberg::uint32& resultTag) override;

    // ToolkitView::Callbacks: the editor asks the host frame to take its size (points; the frame
    // hears it in its own units).
    bool requestResize(int width, int height) override;
    bool isOptionModifierDown() override { return false; }

    // Destroys the tool view and its editor, remembering the size; the effect calls it before it
    // ends its plug-in. Attachment and run-loop registrations stay until removed().
    void endEditor() noexcept;

    ToolkitView* getToolkitView() const noexcept { return toolkitView; }
    bool isInResize() const noexcept { return inResize; }
    // The editor's size when it ended, in points; getSize answers it until the next editor.
    const Steinberg::ViewRect& getLastSize() const noexcept { return lastSize; }
    bool isLastSizeValid() const noexcept { return lastSizeValid; }
    // The bridge to the host's run loop while attached to a frame that offers one.
    const Vst3RunLoopBridge* getRunLoopBridge() const noexcept { return runLoopBridge.get(); }

  private:
    ~VST3WrapperView() override;

    // Creates the tool view when missing; false when there is none afterwards.
    bool makeToolkitView();
    void connectRunLoop();
    void disconnectRunLoop() noexcept;
    Toolkit::PluginGuiInterface* editor() const noexcept;

    VST3WrapperEffect* effect;
    ToolkitView* toolkitView = nullptr;
    bool inResize = false;
    Steinberg::ViewRect lastSize{0, 0, 0, 0};
    bool lastSizeValid = false;
    // The host's window wrapped as the window layer's foreign parent, while attached.
    platform::Ref<platform::NSWindow> hostWindow;
    std::unique_ptr<Vst3RunLoopBridge> runLoopBridge;
};

} // namespace halvo::vst3
