#pragma once
// Waits, yielding, until a condition holds, e.g. until a lock's counters show that other threads
// are blocked. The deadline is only a hang guard: a broken lock fails the test instead of stalling
// the suite.
//
// A real-time poller sleeps between polls instead: yielding hands its core only to threads of its
// own priority, so on a single core the normal threads it waits for would never run.

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <thread>

namespace halvo::test {

template <typename Condition> bool pollUntil(Condition&& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int policy = SCHED_OTHER;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    const bool realtime = policy == SCHED_FIFO || policy == SCHED_RR;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (realtime)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        else
            std::this_thread::yield();
    }
    return true;
}

} // namespace halvo::test
