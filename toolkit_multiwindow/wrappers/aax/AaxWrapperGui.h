#pragma once
// The AAX editor object of one instance. When the host hands it an NSView container it makes the
// tool view over a new editor object and the instance's plug-in, keeps the container's size in
// step with the editor, reports the host's Option key and offers clicks on parameter controls to
// the host first, so the host's own modifier clicks (automation, selection) work on the editor.
// Without an editor object the view is empty and the host sees 0 by 0. Main thread only; no
// exception leaves a host-facing call.

#include "platform/aax/AAX_CEffectGUI.h"
#include "toolkit_multiwindow/view/ToolkitView.h"

class ToolkitViewCocoa;

namespace halvo::aax {

class AaxWrapperGui : public AAX_CEffectGUI,
                      public ToolkitView::Callbacks,
                      public ToolkitView::MouseInputDelegate {
  public:
    // Mouse actions of the view's delegate calls.
    static constexpr int kMouseDown = 0;
    static constexpr int kMouseDrag = 1;
    static constexpr int kMouseUp = 2;

    // The editor create procedure: a new editor without a view, or null when none could be made.
    static AAX_CEffectGUI* create();

    AaxWrapperGui() = default;
    ~AaxWrapperGui() override;

    // Points of window 0, horizontal and vertical; 0 by 0 without a view.
    AAX_Result GetViewSize(AAX_Point* oViewSize) const override;

    // A view still open goes first; only an NSView container gets a new one.
    void CreateViewContainer() override;
    void DeleteViewContainer() override;

    // ToolkitView::Callbacks: the host container resizes to width by height points.
    bool requestResize(int width, int height) override;
    bool isOptionModifierDown() override;
    // ToolkitView::MouseInputDelegate: true when the host took the click on a parameter control.
    bool handleMouseInput(int action, int x, int y) override;

    ToolkitViewCocoa* toolkitViewCocoa() const noexcept;

  private:
    void deleteView() noexcept;
    void makeView();

    // Owned; the tool view clears this pointer when it is deleted (its ownerRef).
    ToolkitView* toolkitView = nullptr;
};

} // namespace halvo::aax
