#include "common/utils/RealtimeThreadPool.h"

#include "platform/ThreadName.h"

#include <algorithm>
#include <string>
#include <utility>

namespace halvo {

RealtimeThreadPool::RealtimeThreadPool(int threadCount, const std::string& name) : ring(kCapacity) {
    const auto count = static_cast<std::size_t>(std::max(threadCount, 0));
    // Reserved up front, so that no push can throw with a thread already running.
    workers.reserve(count);
    try {
        // Each name is made here, where a failed allocation can still be thrown.
        for (std::size_t i = 0; i < count; ++i)
            workers.emplace_back(
                [this, workerName = name + " worker " + std::to_string(i)] { run(workerName); });
    } catch (...) {
        stopAndJoin();
        throw;
    }
}

RealtimeThreadPool::~RealtimeThreadPool() {
    stopAndJoin();
}

void RealtimeThreadPool::finish() noexcept {
    // Stopped first: a worker woken for a task taken here would spin handing its unit back.
    stopAndJoin();
    runWaitingTasks();
}

void RealtimeThreadPool::runWaitingTasks() noexcept {
    Task task;
    while (ring.tryDequeue(task)) {
        task();
        task = Task();
    }
}

bool RealtimeThreadPool::enqueue(Task&& task) noexcept {
    return ring.tryEnqueue(std::move(task));
}

void RealtimeThreadPool::signal() noexcept {
    semaphore.signal(1);
}

void RealtimeThreadPool::handOver(Task task, WhenFull whenFull) noexcept {
    if (enqueue(std::move(task))) {
        signal();
        return;
    }
    if (whenFull == WhenFull::RunHere)
        task();
}

void RealtimeThreadPool::run(const std::string& workerName) noexcept {
    platform::setCurrentThreadName(workerName);
    for (;;) {
        semaphore.wait();
        if (stop.load(std::memory_order_acquire))
            return;
        Task task;
        if (ring.tryDequeue(task))
            task();
        else
            // A producer has claimed a cell but not yet published it: hand the unit back and retry.
            semaphore.signal(1);
    }
}

void RealtimeThreadPool::stopAndJoin() noexcept {
    if (stop.exchange(true, std::memory_order_acq_rel))
        return;
    // One unit per worker: each leaves at its next wake-up, whichever unit it takes.
    semaphore.signal(static_cast<int>(workers.size()));
    for (std::thread& worker : workers)
        if (worker.joinable())
            worker.join();
}

} // namespace halvo
