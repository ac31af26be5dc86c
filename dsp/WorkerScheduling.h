#pragma once
// How the convolution engine schedules its worker threads. The audio thread waits for their jobs,
// so when the thread that starts the engine is real-time itself, they run real-time just below it,
// each doubling of the partition size one more step down. A starting thread that is not real-time
// gets workers under the normal policy at its own niceness: real-time workers, or nicer ones, would
// take its core away from it while they wait for their next job. Where the system refuses real-time
// scheduling below a real-time thread, the workers get the best the process may have (the real-time
// priority its limit allows, else the normal policy at the lowest niceness allowed); the refusal is
// logged once per process.
// The audio thread never uses this class: set-up threads start workers with it, and a worker
// applies it to itself when the audio thread it serves changes its scheduling.

#include <cstddef>
#include <pthread.h>

namespace halvo::dsp {

class WorkerScheduling {
  public:
    // The workers of an engine started by the calling thread.
    static WorkerScheduling forCallingThread() noexcept;
    // Niceness values that name no thread's: the best the process may have, or whatever the
    // worker inherited (below a thread whose scheduling is unknown).
    static constexpr int kBestNiceness = -21;
    static constexpr int kKeepNiceness = 21;

    // The workers of an engine started by (or serving) a thread of this policy, priority and
    // niceness.
    static WorkerScheduling below(int callerPolicy, int callerPriority,
                                  int callerNiceness = kKeepNiceness) noexcept;

    int getPolicy() const noexcept { return policy; }
    // Under the normal policy: the niceness workers take (never better than the process may have).
    int getNiceness() const noexcept { return niceness; }
    // The real-time priority of the worker of a segment with this size shift (-log2(P / F)); the
    // first threaded segment, P = 2F, gets the highest.
    int priorityFor(int sizeShift) const noexcept;

    // Starts a joinable thread with this stack size running entry(argument), real-time where the
    // system allows it and with the fallback otherwise; the caller joins it. False when no thread
    // could be made at all.
    bool startJoinable(int sizeShift, std::size_t stackSize, void* (*entry)(void*), void* argument,
                       pthread_t& thread) const;

    // Run by each worker first: a worker that ended up under the normal policy takes the niceness
    // of the scheduling it was started with (the lowest the process may have when refused
    // real-time scheduling).
    static void settleCurrentThread() noexcept;
    // Run by a worker on itself: moves it to this scheduling, with the same fallback as a start.
    void applyToCurrentThread(int sizeShift) const noexcept;

  private:
    WorkerScheduling(int policy, int topPriority, int niceness) noexcept
        : policy(policy), topPriority(topPriority), niceness(niceness) {}

    int policy;
    int topPriority;
    int niceness;
};

} // namespace halvo::dsp
