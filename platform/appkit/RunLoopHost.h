#pragma once
// What a host offers to drive the run loop from its own (as Linux VST 3 hosts drive editors):
// it watches descriptors and runs a repeating timer, and calls NSRunLoop::hostDescriptorReady
// and NSRunLoop::hostTimerFired on the main thread when they are due.

namespace platform {

class RunLoopHost {
  public:
    virtual ~RunLoopHost() = default;
    virtual void registerDescriptor(int fd) = 0;
    virtual void unregisterDescriptor(int fd) = 0;
    // One repeating timer; registering again changes its period.
    virtual void registerTimer(int milliseconds) = 0;
    virtual void unregisterTimer() = 0;
};

} // namespace platform
