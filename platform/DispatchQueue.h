#pragma once
// The main dispatch queue in the shape of libdispatch: blocks posted from any thread run on the
// process's main thread when it drains the queue (its run loop; tests pump it explicitly).

#include <cstddef>
#include <functional>

struct dispatch_queue_s;
using dispatch_queue_t = dispatch_queue_s*;
using dispatch_block_t = std::function<void()>;

dispatch_queue_t dispatch_get_main_queue();

// Queues the block without waiting for it. Only the main queue exists here.
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);

namespace platform {

// One turn of the main run loop: runs the blocks queued before the call, in order, on the
// calling thread (which must be the main thread). Returns how many ran.
std::size_t drainMainQueue();

// Blocks queued and not yet run.
std::size_t pendingMainQueueBlocks();

// Module unload, when nothing can post any more: the blocks not yet run are destroyed without
// running and the queue's memory is freed. A later use makes a new, empty queue.
void releaseMainQueue();

} // namespace platform
