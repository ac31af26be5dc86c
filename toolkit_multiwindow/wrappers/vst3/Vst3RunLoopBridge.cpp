#include "toolkit_multiwindow/wrappers/vst3/Vst3RunLoopBridge.h"

#include "platform/appkit/NSRunLoop.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

namespace halvo::vst3 {

using namespace Steinberg;

namespace vst3_run_loop_bridge {

// Bridges in activation order; the last one drives the main run loop.
std::vector<Vst3RunLoopBridge*>& activeBridges() {
    static std::vector<Vst3RunLoopBridge*> bridges;
    return bridges;
}

// A host callback runs a turn of the main run loop; nothing may unwind into the host.
template <typename Fn> void runTurn(Fn&& fn) noexcept {
    try {
        fn();
    } catch (const std::exception& error) {
        try {
            spdlog::error("VST3 run loop turn failed: {}", error.what());
        } catch (...) {
        }
    } catch (...) {
    }
}

} // namespace vst3_run_loop_bridge

// One object the host can hold either as an event handler (one descriptor) or as the timer
// handler. The host may keep it after we unregistered it: once disarmed it does nothing.
class Vst3RunLoopBridge::Handler final : public Linux::IEventHandler, public Linux::ITimerHandler {
  public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr)
            return kInvalidArgument;
        const Uid& id = *reinterpret_cast<const Uid*>(iid);
        if (id == FUnknown::iid || id == Linux::IEventHandler::iid) {
            addRef();
            *obj = static_cast<Linux::IEventHandler*>(this);
            return kResultOk;
        }
        if (id == Linux::ITimerHandler::iid) {
            addRef();
            *obj = static_cast<Linux::ITimerHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return references.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32 release() override {
        const uint32 left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    void onFDIsSet(Linux::FileDescriptor fd) override {
        if (armed)
            vst3_run_loop_bridge::runTurn(
                [fd] { platform::NSRunLoop::mainRunLoop().hostDescriptorReady(fd); });
    }
    void onTimer() override {
        if (armed)
            vst3_run_loop_bridge::runTurn([] { platform::NSRunLoop::mainRunLoop().hostTimerFired(); });
    }

    void disarm() noexcept { armed = false; }

  private:
    ~Handler() = default;

    std::atomic<uint32> references{1};
    bool armed = true;
};

Vst3RunLoopBridge::Vst3RunLoopBridge(Linux::IRunLoop* loop) : runLoop(loop) {
    if (runLoop != nullptr)
        runLoop->addRef();
}

Vst3RunLoopBridge::~Vst3RunLoopBridge() {
    deactivate();
    if (runLoop != nullptr)
        runLoop->release();
}

void Vst3RunLoopBridge::activate() {
    if (active || runLoop == nullptr)
        return;
    active = true;
    vst3_run_loop_bridge::activeBridges().push_back(this);
    platform::NSRunLoop::mainRunLoop().attachHost(this);
}

void Vst3RunLoopBridge::deactivate() {
    if (!active)
        return;
    active = false;
    auto& bridges = vst3_run_loop_bridge::activeBridges();
    std::erase(bridges, this);
    auto& loop = platform::NSRunLoop::mainRunLoop();
    if (loop.host() == this) {
        if (bridges.empty())
            loop.detachHost();
        else
            loop.attachHost(bridges.back());
    }
    // Whatever the loop did not take back itself.
    while (!descriptors.empty())
        unregisterDescriptor(descriptors.back().fd);
    unregisterTimer();
}

void Vst3RunLoopBridge::registerDescriptor(int fd) {
    if (runLoop == nullptr)
        return;
    auto* handler = new Handler;
    if (runLoop->registerEventHandler(handler, fd) != kResultOk) {
        handler->disarm();
        handler->release();
        return;
    }
    descriptors.push_back({fd, handler});
}

void Vst3RunLoopBridge::unregisterDescriptor(int fd) {
    const auto found = std::find_if(descriptors.begin(), descriptors.end(),
                                    [fd](const Descriptor& d) { return d.fd == fd; });
    if (found == descriptors.end())
        return;
    Handler* handler = found->handler;
    descriptors.erase(found);
    runLoop->unregisterEventHandler(handler);
    handler->disarm();
    handler->release();
}

void Vst3RunLoopBridge::registerTimer(int milliseconds) {
    if (runLoop == nullptr)
        return;
    unregisterTimer();
    auto* handler = new Handler;
    if (runLoop->registerTimer(handler, static_cast<Linux::TimerInterval>(std::max(milliseconds, 1))) !=
        kResultOk) {
        handler->disarm();
        handler->release();
        return;
    }
    timer = handler;
}

void Vst3RunLoopBridge::unregisterTimer() {
    if (timer == nullptr)
        return;
    Handler* handler = std::exchange(timer, nullptr);
    runLoop->unregisterTimer(handler);
    handler->disarm();
    handler->release();
}

} // namespace halvo::vst3
