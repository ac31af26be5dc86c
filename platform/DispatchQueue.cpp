#include "platform/DispatchQueue.h"

#include <deque>
#include <mutex>
#include <utility>

struct dispatch_queue_s {
    std::mutex mutex;
    std::deque<dispatch_block_t> blocks;
};

namespace {

dispatch_queue_s& mainQueue() {
    // Never destroyed: blocks may still be posted while the process exits.
    static auto* queue = new dispatch_queue_s;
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

} // namespace platform
