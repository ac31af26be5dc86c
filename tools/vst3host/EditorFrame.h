#pragma once
// The host's frame around an editor view, with the Linux run loop that drives it: descriptors
// watched with poll() and repeating timers, run by the host's own loop (runFor). The frame resizes
// the host window when the view asks and then tells the view its new size, as hosts do. Every
// handler the plug-in registers is counted and released again at unregistration, so the host can
// check at the end that nothing is left behind. Main thread only.

#include "platform/vst3/IPlugView.h"
#include "tools/vst3host/ReferenceCount.h"

#include <chrono>
#include <functional>
#include <vector>

namespace halvo::vst3host {

class EditorFrame final : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop {
  public:
    // Resizes the host's window to width × height; empty when there is none.
    using WindowResize = std::function<void(int width, int height)>;

    explicit EditorFrame(WindowResize resizeWindow = {});
    ~EditorFrame();
    EditorFrame(const EditorFrame&) = delete;
    EditorFrame& operator=(const EditorFrame&) = delete;

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return references.add(); }
    Steinberg::uint32 release() override { return references.remove(); }

    Steinberg::tresult resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    Steinberg::tresult registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                            Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                     Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // Runs the loop for the given time: waits in poll() for descriptors and the next timer.
    void runFor(std::chrono::milliseconds duration);

    Steinberg::uint32 referenceCount() const noexcept { return references.current(); }
    int handlerCount() const noexcept { return static_cast<int>(handlers.size()); }
    int timerCount() const noexcept { return static_cast<int>(timers.size()); }
    long timerFires() const noexcept { return fires; }
    long descriptorCalls() const noexcept { return descriptorReady; }
    int resizeRequests() const noexcept { return resizes; }
    const Steinberg::ViewRect& lastSize() const noexcept { return size; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Handler {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer {
        Steinberg::Linux::ITimerHandler* handler;
        Clock::duration period;
        Clock::time_point due;
    };

    ReferenceCount references;
    WindowResize resizeWindow;
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
    long fires = 0;
    long descriptorReady = 0;
    int resizes = 0;
    Steinberg::ViewRect size{0, 0, 0, 0};
};

} // namespace halvo::vst3host
