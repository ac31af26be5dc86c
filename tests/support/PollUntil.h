#pragma once
// Waits, yielding, until a condition holds, e.g. until a lock's counters show that other threads
// are blocked. The deadline is only a hang guard: a broken lock fails the test instead of stalling
// the suite.

#include <chrono>
#include <thread>

namespace halvo::test {

template <typename Condition> bool pollUntil(Condition&& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace halvo::test
