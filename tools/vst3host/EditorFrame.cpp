#include "tools/vst3host/EditorFrame.h"

#include <algorithm>
#include <poll.h>

namespace halvo::vst3host {

using namespace Steinberg;

EditorFrame::EditorFrame(WindowResize resize) : resizeWindow(std::move(resize)) {}

EditorFrame::~EditorFrame() {
    // A plug-in that forgot to unregister is reported by the scenario; its handlers still go back.
    for (const auto& entry : handlers)
        entry.handler->release();
    for (const auto& timer : timers)
        timer.handler->release();
}

tresult EditorFrame::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    if (FUnknown::iid.matches(iid) || IPlugFrame::iid.matches(iid)) {
        addRef();
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    if (Linux::IRunLoop::iid.matches(iid)) {
        addRef();
        *obj = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult EditorFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;
    ++resizes;
    size = *newSize;
    if (resizeWindow)
        resizeWindow(std::max(newSize->getWidth(), 1), std::max(newSize->getHeight(), 1));
    // The window has its new size: the view hears it, as from any host resize.
    ViewRect told = *newSize;
    view->onSize(&told);
    return kResultOk;
}

namespace {

// Drops every registration of handler from entries and releases the references they held.
template <typename Entry, typename Handler>
tresult unregisterFrom(std::vector<Entry>& entries, Handler* handler) {
    std::vector<Handler*> gone;
    std::erase_if(entries, [&](const Entry& entry) {
        if (entry.handler != handler)
            return false;
        gone.push_back(entry.handler);
        return true;
    });
    for (auto* entry : gone)
        entry->release();
    return gone.empty() ? kInvalidArgument : kResultOk;
}

} // namespace

tresult EditorFrame::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    handler->addRef();
    handlers.push_back({handler, fd});
    return kResultOk;
}

tresult EditorFrame::unregisterEventHandler(Linux::IEventHandler* handler) {
    return unregisterFrom(handlers, handler);
}

tresult EditorFrame::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    handler->addRef();
    const auto period = std::chrono::milliseconds(milliseconds);
    timers.push_back({handler, period, Clock::now() + period});
    return kResultOk;
}

tresult EditorFrame::unregisterTimer(Linux::ITimerHandler* handler) {
    return unregisterFrom(timers, handler);
}

void EditorFrame::runFor(std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        auto wake = end;
        for (const auto& timer : timers)
            wake = std::min(wake, timer.due);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
        std::vector<pollfd> fds;
        for (const auto& entry : handlers)
            fds.push_back({entry.fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
        // Handlers may unregister themselves or others: each is looked up again before its call.
        if (ready > 0)
            for (const auto& polled : fds) {
                if ((polled.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                const auto found = std::find_if(handlers.begin(), handlers.end(),
                                                [&](const Handler& entry) { return entry.fd == polled.fd; });
                if (found == handlers.end())
                    continue;
                Linux::IEventHandler* handler = found->handler;
                handler->addRef();
                handler->onFDIsSet(polled.fd);
                handler->release();
                ++descriptorReady;
            }
        const auto now = Clock::now();
        std::vector<Linux::ITimerHandler*> due;
        for (auto& timer : timers)
            if (timer.due <= now) {
                timer.due = now + timer.period;
                due.push_back(timer.handler);
                timer.handler->addRef();
            }
        for (auto* handler : due) {
            const bool stillRegistered =
                std::any_of(timers.begin(), timers.end(),
                            [handler](const Timer& timer) { return timer.handler == handler; });
            if (stillRegistered) {
                handler->onTimer();
                ++fires;
            }
            handler->release();
        }
    }
}

} // namespace halvo::vst3host
