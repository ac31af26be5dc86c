#pragma once
// The host side of an editor view for tests: a plug frame that also offers the Linux run loop.
// The frame records the sizes it was asked for and may answer with a callback (a host that
// resizes its window and calls onSize back at once). The run loop keeps the handlers it was
// given, counted, so tests can fire them and check that every registration went away again.

#include "Vst3HostFakes.h"

#include "platform/vst3/IPlugView.h"

#include <functional>
#include <vector>

namespace halvo::test::vst3 {

class EditorHostFrame final : public IPlugFrame, public Linux::IRunLoop {
  public:
    explicit EditorHostFrame(bool offerRunLoop = true) : offerRunLoop(offerRunLoop) {}
    ~EditorHostFrame() {
        for (auto& entry : handlers)
            entry.handler->release();
        for (auto* timer : timers)
            timer->release();
    }
    EditorHostFrame(const EditorHostFrame&) = delete;
    EditorHostFrame& operator=(const EditorHostFrame&) = delete;

    tresult queryInterface(const TUID iid, void** obj) override {
        const Uid& id = *reinterpret_cast<const Uid*>(iid);
        if (id == FUnknown::iid || id == IPlugFrame::iid) {
            addRef();
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        if (offerRunLoop && id == Linux::IRunLoop::iid) {
            addRef();
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++references; }
    uint32 release() override { return --references; }

    tresult resizeView(IPlugView* view, ViewRect* newSize) override {
        resizes.push_back(*newSize);
        if (onResize)
            onResize(view, *newSize);
        return answer;
    }

    tresult registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
        handler->addRef();
        handlers.push_back({handler, fd});
        ++registrations;
        return kResultOk;
    }
    tresult unregisterEventHandler(Linux::IEventHandler* handler) override {
        for (auto it = handlers.begin(); it != handlers.end();)
            if (it->handler == handler) {
                it->handler->release();
                it = handlers.erase(it);
                ++unregistrations;
            } else {
                ++it;
            }
        return kResultOk;
    }
    tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override {
        handler->addRef();
        timers.push_back(handler);
        lastInterval = milliseconds;
        ++registrations;
        return kResultOk;
    }
    tresult unregisterTimer(Linux::ITimerHandler* handler) override {
        for (auto it = timers.begin(); it != timers.end();)
            if (*it == handler) {
                (*it)->release();
                it = timers.erase(it);
                ++unregistrations;
            } else {
                ++it;
            }
        return kResultOk;
    }

    // Calls every timer handler once (a copy: a turn may change the registrations).
    void fireTimers() {
        const auto current = timers;
        for (auto* timer : current)
            timer->onTimer();
    }

    struct Handler {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };

    bool offerRunLoop;
    int references = 1;
    tresult answer = kResultOk;
    std::function<void(IPlugView*, const ViewRect&)> onResize;
    std::vector<ViewRect> resizes;
    std::vector<Handler> handlers;
    std::vector<Linux::ITimerHandler*> timers;
    Linux::TimerInterval lastInterval = 0;
    int registrations = 0;
    int unregistrations = 0;
};

} // namespace halvo::test::vst3
