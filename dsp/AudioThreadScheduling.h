#pragma once
// What the host's audio thread runs with, as the convolution workers of a plug-in instance need to
// know it. Engines are started on loader threads, so the starting thread says nothing about the
// audio thread: the audio thread records its own scheduling here, and the engines read it when
// they start their workers and again after each job, so that workers already running follow a
// change (real-time just below a real-time audio thread, the normal policy below any other).
//
// Threads: observeCallingThread only on the audio thread (three system calls when it records, no
// lock, no allocation, no log); everything else on any thread.

#include "dsp/WorkerScheduling.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace halvo::dsp {

class AudioThreadScheduling {
  public:
    // Blocks between two readings on the same thread: a host may raise its thread after it started.
    static constexpr int kRecheckBlocks = 256;

    // Audio thread, once per block: records the calling thread's scheduling on its first block, on
    // the first block after recheck, every kRecheckBlocks blocks, and when the calling thread's
    // handle changes (a thread that replaces an ended one may reuse its handle: seen at the next
    // recheck).
    void observeCallingThread() noexcept;
    // Any thread: the next block records again (the engine asks at each set-up).
    void recheck() noexcept { recheckWanted.store(true, std::memory_order_relaxed); }
    // Records as if the audio thread ran with this policy, priority and niceness.
    void record(int policy, int priority, int niceness = 0) noexcept;

    // A value that changes whenever the recorded scheduling does; 0 until the first record.
    std::uint32_t getStamp() const noexcept { return stamp.load(std::memory_order_acquire); }
    // The workers' scheduling below the audio thread of that stamp: the normal policy while the
    // audio thread is unknown or not real-time, then never at a better niceness than its own.
    static WorkerScheduling workersFor(std::uint32_t stamp) noexcept;

  private:
    std::atomic<std::uint32_t> stamp{0};
    std::atomic<bool> recheckWanted{false};
    // The audio thread's own bookkeeping.
    pthread_t lastThread{};
    int blocksToRecheck = 0;
};

} // namespace halvo::dsp
