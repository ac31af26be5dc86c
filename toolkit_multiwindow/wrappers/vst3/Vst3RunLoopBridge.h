#pragma once
// Hands the window layer's run loop to a Linux host's IRunLoop: the loop's descriptors (the X
// connection) become event handlers and its one repeating timer a timer handler of the host, whose
// callbacks run turns of the main run loop. One bridge per open view; the run loop follows the
// most recently activated bridge and falls back to the one before when it goes. Everything is
// registered with the host in activate() or later and removed again by deactivate(). Main thread.

#include "platform/appkit/RunLoopHost.h"
#include "platform/vst3/IPlugView.h"

#include <vector>

namespace halvo::vst3 {

class Vst3RunLoopBridge final : public platform::RunLoopHost {
  public:
    // Takes a reference on the host's run loop.
    explicit Vst3RunLoopBridge(Steinberg::Linux::IRunLoop* runLoop);
    ~Vst3RunLoopBridge() override;
    Vst3RunLoopBridge(const Vst3RunLoopBridge&) = delete;
    Vst3RunLoopBridge& operator=(const Vst3RunLoopBridge&) = delete;

    // Makes this bridge drive the main run loop.
    void activate();
    // Removes every registration; the previous active bridge (if any) takes over again.
    void deactivate();

    // RunLoopHost
    void registerDescriptor(int fd) override;
    void unregisterDescriptor(int fd) override;
    void registerTimer(int milliseconds) override;
    void unregisterTimer() override;

    // Registrations held with the host now.
    int descriptorCount() const noexcept { return static_cast<int>(descriptors.size()); }
    bool hasTimer() const noexcept { return timer != nullptr; }

    class Handler;

  private:
    struct Descriptor {
        int fd;
        Handler* handler;
    };

    Steinberg::Linux::IRunLoop* runLoop;
    std::vector<Descriptor> descriptors;
    Handler* timer = nullptr;
    bool active = false;
};

} // namespace halvo::vst3
