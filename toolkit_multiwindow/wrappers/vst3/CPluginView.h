#pragma once
// The default half of a VST 3 editor view: one reference count, the host's frame, the parent it
// was attached to and the view rectangle (left and top always 0). The editor view derives from it
// and answers what it handles itself. Main thread only.

#include "platform/vst3/IPlugView.h"

#include <atomic>

namespace halvo::vst3 {

class CPluginView : public Steinberg::IPlugView {
  public:
    using tresult = Steinberg::tresult;

    CPluginView() = default;
    CPluginView(const CPluginView&) = delete;
    CPluginView& operator=(const CPluginView&) = delete;

    tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override;
    Steinberg::uint32 release() override;

    tresult isPlatformTypeSupported(Steinberg::FIDString type) override;
    // Records the parent.
    tresult attached(void* parent, Steinberg::FIDString type) override;
    // Forgets the parent.
    tresult removed() override;
    tresult onWheel(float distance) override;
    tresult onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
    tresult onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
    tresult getSize(Steinberg::ViewRect* size) override;
    tresult onSize(Steinberg::ViewRect* newSize) override;
    tresult onFocus(Steinberg::TBool state) override;
    // The frame is not counted: the host keeps it alive while the view is attached.
    tresult setFrame(Steinberg::IPlugFrame* frame) override;
    tresult canResize() override;
    tresult checkSizeConstraint(Steinberg::ViewRect* rect) override;

    bool isAttached() const noexcept { return attachedToParent; }
    void* getSystemWindow() const noexcept { return systemWindow; }
    Steinberg::IPlugFrame* getFrame() const noexcept { return plugFrame; }
    const Steinberg::ViewRect& getRect() const noexcept { return rect; }

  protected:
    virtual ~CPluginView() = default;

    Steinberg::ViewRect rect{0, 0, 0, 0};

  private:
    std::atomic<Steinberg::uint32> referenceCount{1};
    void* systemWindow = nullptr;
    bool attachedToParent = false;
    Steinberg::IPlugFrame* plugFrame = nullptr;
};

} // namespace halvo::vst3
