// Cost of one enqueue plus one dequeue on the ring: alone, and with several threads hammering the
// same queue (the parameter change queue and the deleter ring see this from host threads).

#include "toolkit_multiwindow/BoundedMpmcQueue.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

void enqueueDequeue(benchmark::State& state, BoundedMpmcQueue<std::uint32_t>& queue) {
    std::uint32_t value = static_cast<std::uint32_t>(state.thread_index());
    std::uint32_t out = 0;
    for (auto _ : state) {
        while (!queue.tryEnqueue(value)) {
        }
        while (!queue.tryDequeue(out)) {
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EnqueueDequeueSingleThread(benchmark::State& state) {
    BoundedMpmcQueue<std::uint32_t> queue(16384);
    enqueueDequeue(state, queue);
}
BENCHMARK(BM_EnqueueDequeueSingleThread);

// Every thread both produces and consumes on one shared queue; with more threads than cells the
// spin loops would never finish, so the queue is far larger than the thread count.
BoundedMpmcQueue<std::uint32_t> sharedQueue(16384);

void BM_EnqueueDequeueContended(benchmark::State& state) {
    enqueueDequeue(state, sharedQueue);
}
BENCHMARK(BM_EnqueueDequeueContended)->ThreadRange(1, 8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
