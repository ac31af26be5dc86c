#pragma once
// The main thread's run loop: timers, descriptor sources and observers that run at the end of
// every turn (the application draws dirty windows there). Every turn first drains the main
// dispatch queue. Three ways to drive it:
//  - tests: runUntilIdle() with a ManualClock installed; it never waits;
//  - a host: attachHost() hands the descriptors and one timer to the host's run loop, whose
//    callbacks run turns that never wait;
//  - its own loop: run() / runUntilDate() wait in poll() for descriptors and timers.
// Main thread only.

#include "platform/appkit/NSTimer.h"
#include "platform/appkit/Ref.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace platform {

class RunLoopHost;

class NSRunLoop {
  public:
    using DescriptorCallback = std::function<void(int fd)>;
    using Observer = std::function<void()>;

    static NSRunLoop& mainRunLoop();
    static NSRunLoop& currentRunLoop() { return mainRunLoop(); }

    // Retained until invalidated.
    void addTimer(const Ref<NSTimer>& timer);
    std::size_t timerCount() const noexcept { return timers.size(); }

    // The callback runs on a turn that finds the descriptor readable. Returns a token.
    int addDescriptorSource(int fd, DescriptorCallback onReadable);
    void removeDescriptorSource(int token);
    // Runs after every turn, in the order added. Returns a token.
    int addObserver(Observer observer);
    void removeObserver(int token);

    // One turn. Waits at most timeoutSeconds for a descriptor or timer when nothing is due, and
    // only under the system clock. True when it ran a block, a timer or a descriptor callback.
    bool runOnce(double timeoutSeconds = 0);
    // Turns without waiting until one does nothing (at most maxTurns). Returns the busy turns.
    std::size_t runUntilIdle(std::size_t maxTurns = 10000);
    // Waits and runs turns until stop() or the date (seconds since the reference date) passes.
    void runUntilDate(double date);
    void run();
    void stop() noexcept { stopRequested = true; }

    void attachHost(RunLoopHost* host);
    void detachHost();
    RunLoopHost* host() const noexcept { return attachedHost; }
    void hostDescriptorReady(int fd);
    void hostTimerFired();

    // The earliest fire date of a valid timer, or infinity.
    double nextTimerDate() const noexcept;

  private:
    NSRunLoop() = default;
    friend class NSTimer;
    void timerInvalidated(NSTimer* timer) noexcept;
    bool fireDueTimers();
    bool pollDescriptors(int timeoutMilliseconds);
    void updateHostTimer();

    struct Source {
        int token;
        int fd;
        DescriptorCallback callback;
    };
    struct ObserverEntry {
        int token;
        Observer observer;
    };

    std::vector<Ref<NSTimer>> timers;
    std::vector<Source> sources;
    std::vector<ObserverEntry> observers;
    int nextToken = 1;
    bool stopRequested = false;
    RunLoopHost* attachedHost = nullptr;
    int hostTimerMilliseconds = 0;
};

} // namespace platform
