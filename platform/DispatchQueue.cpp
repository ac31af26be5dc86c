#include "platform/DispatchQueue.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

struct dispatch_queue_s {
    std::mutex mutex;
    std::deque<dispatch_block_t> blocks;
};

namespace {

// Made on first use and freed only by releaseMainQueue: blocks may still be posted while the
// process exits, but a module that is unloaded must not strand it. Both are constant-initialised,
// so no static destructor runs behind a late poster's back.
constinit std::mutex mainQueueCreation;
constinit std::atomic<dispatch_queue_s*> mainQueueObject{nullptr};

dispatch_queue_s& mainQueue() {
    if (dispatch_queue_s* queue = mainQueueObject.load(std::memory_order_acquire))
        return *queue;
    std::lock_guard lock(mainQueueCreation);
    dispatch_queue_s* queue = mainQueueObject.load(std::memory_order_relaxed);
    if (queue == nullptr) {
        queue = new dispatch_queue_s;
        mainQueueObject.store(queue, std::memory_order_release);
    }
    return *queue;
}

} // namespace

dispatch_queue_t dispatch_get_main_queue() {
    return &mainQueue();
}

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) {
    if (queue == nullptr || !block)
        return;
    std::lock_guard lock(queue->mutex);
    queue->blocks.push_back(std::move(block));
}

namespace platform {

std::size_t drainMainQueue() {
    auto& queue = mainQueue();
    std::deque<dispatch_block_t> due;
    {
        std::lock_guard lock(queue.mutex);
        due.swap(queue.blocks);
    }
    for (auto& block : due)
        block();
    return due.size();
}

std::size_t pendingMainQueueBlocks() {
    auto& queue = mainQueue();
    std::lock_guard lock(queue.mutex);
    return queue.blocks.size();
}

void releaseMainQueue() {
    std::unique_ptr<dispatch_queue_s> released;
    {
        std::lock_guard lock(mainQueueCreation);
        released.reset(mainQueueObject.exchange(nullptr, std::memory_order_acq_rel));
    }
    // The blocks die with the queue, outside the creation lock: a block's captures may release
    // objects whose destructors look at the main queue again.
}

} // namespace platform
