#pragma once
// The NSView an Audio Unit host shows as the editor. It makes the editor object inside a
// ToolkitViewCocoa when it is made, attaches it whenever it is in a window (and detaches it when
// it leaves one), keeps its own frame at the editor's size and passes backing-scale changes on.
// Every live wrapper is listed process-wide, so that an adapter going away ends its editors
// before its plug-in object goes; the wrapper then stays an empty, harmless view until the host
// lets go of it. Main thread only.

#include "platform/appkit/NSView.h"
#include "platform/appkit/Ref.h"

#include <vector>

namespace halvo::au {
class AUWrapper;
}

namespace platform {
struct NSNotification;
}

class ToolkitView;
class ToolkitViewCocoa;

class OstrellTarrowReverbVemoCocoaViewWrapper final : public platform::NSView {
  public:
    // initWithWrapper: the editor is made but not attached. Null for a null adapter or when the
    // view could not be made (the failure is logged); without an editor object the wrapper holds
    // an empty tool view and is 0 by 0 points.
    static platform::Ref<OstrellTarrowReverbVemoCocoaViewWrapper>
    initWithWrapper(halvo::au::AUWrapper* wrapper);
    // dealloc: leaves the list and ends the editor if it is still there.
    ~OstrellTarrowReverbVemoCocoaViewWrapper() override;

    // Detaches from the former window and attaches to the new one, if any.
    void viewDidMoveToWindow() override;
    // The wrapper takes the size of the editor's window-0 view (0 by 0 without one).
    void viewResized(const platform::NSNotification* notification);
    // The editor hears the scale of the wrapper's window.
    void windowBackingChanged(const platform::NSNotification* notification);
    // Sent by each adapter as it goes; only the wrapper's own adapter counts.
    void wrapperDeleted(halvo::au::AUWrapper* deleted);

    // The live wrappers, oldest first; not retained.
    static std::vector<OstrellTarrowReverbVemoCocoaViewWrapper*>& liveViewWrappers();

    halvo::au::AUWrapper* auWrapper() const noexcept { return wrapper; }
    // Null once the adapter went away.
    ToolkitViewCocoa* toolkitViewCocoa() const noexcept;
    // Window 0's view while attached, else null.
    platform::NSView* editorView() const noexcept { return view; }

  private:
    OstrellTarrowReverbVemoCocoaViewWrapper(platform::NSRect frame, halvo::au::AUWrapper* wrapper);
    void stopObserving() noexcept;
    void deleteToolkitView() noexcept;

    halvo::au::AUWrapper* wrapper = nullptr;
    // Owned; the tool view clears this pointer when it is deleted (its ownerRef).
    ToolkitView* toolkitView = nullptr;
    // Not owned: a subview of this wrapper while attached.
    platform::NSView* view = nullptr;
};
