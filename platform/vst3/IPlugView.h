#pragma once
// The editor view, its frame and the Linux host run loop that drives embedded views.

#include "platform/vst3/FUnknown.h"

namespace Steinberg {

struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;

    int32 getWidth() const { return right - left; }
    int32 getHeight() const { return bottom - top; }
};
static_assert(sizeof(ViewRect) == 16);

// Platform type names of attached(); on Linux hosts hand an X11 window id.
inline constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr FIDString kPlatformTypeNSView = "NSView";
inline constexpr FIDString kPlatformTypeHIView = "HIView";

class IPlugFrame;

class IPlugView : public FUnknown {
  public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;

    static constexpr const Uid& iid = InterfaceIds::kIPlugView;

  protected:
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown {
  public:
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;

    static constexpr const Uid& iid = InterfaceIds::kIPlugFrame;

  protected:
    ~IPlugFrame() = default;
};

namespace Vst {

// Which parameter lies under a point of the view (the host's "lookup value under mouse").
class IParameterFinder : public FUnknown {
  public:
    virtual tresult findParameter(int32 xPos, int32 yPos, uint32& resultTag) = 0;

    static constexpr const Uid& iid = InterfaceIds::kIParameterFinder;

  protected:
    ~IParameterFinder() = default;
};

} // namespace Vst

namespace Linux {

using FileDescriptor = int;
using TimerInterval = uint64; // milliseconds

class IEventHandler : public FUnknown {
  public:
    virtual void onFDIsSet(FileDescriptor fd) = 0;

    static constexpr const Uid& iid = InterfaceIds::kIEventHandler;

  protected:
    ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
  public:
    virtual void onTimer() = 0;

    static constexpr const Uid& iid = InterfaceIds::kITimerHandler;

  protected:
    ~ITimerHandler() = default;
};

class IRunLoop : public FUnknown {
  public:
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

    static constexpr const Uid& iid = InterfaceIds::kIRunLoop;

  protected:
    ~IRunLoop() = default;
};

} // namespace Linux
} // namespace Steinberg
