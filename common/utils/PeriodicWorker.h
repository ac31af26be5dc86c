#pragma once
// A thread that runs one task every periodMs milliseconds, the first time one period after
// start. It waits by yielding and then sleeping in short steps, so that a stop request is seen
// within one step. A task that throws is run again at the next period.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace halvo {

class PeriodicWorker {
  public:
    PeriodicWorker() = default;
    ~PeriodicWorker();

    PeriodicWorker(const PeriodicWorker&) = delete;
    PeriodicWorker& operator=(const PeriodicWorker&) = delete;

    // Stops a running thread first, then starts a new one. periodMs 0: the task waits for a
    // wake-up that only stop gives, so it never runs.
    void start(std::uint32_t periodMs, std::function<void()> task);

    // Wakes the thread and joins it; a task that is running finishes first. Blocks.
    void stop();

  private:
    void wait();

    std::function<void()> task;
    std::thread thread;
    std::atomic<std::uint8_t> idle{1}; // 0 once a wake-up has been posted
    std::atomic<std::uint8_t> stopRequested{0};
    std::uint32_t periodMs = 0;
};

} // namespace halvo
