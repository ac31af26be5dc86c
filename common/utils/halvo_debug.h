#pragma once
// Checks that stay on in release builds: a failed check names itself, this file and the line on
// the standard error stream and ends the process.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

#define HALVO_ASSERT(condition)                                                                              \
    ((condition) ? static_cast<void>(0) : ::halvo::utils::assertionFailed(#condition, __FILE__, __LINE__))

namespace halvo::utils {

using ThreadId = std::uint64_t;

[[noreturn]] void assertionFailed(const char* condition, const char* file, int line);
ThreadId currentThreadId();

// Admits one thread at a time into an object: the first entry records the calling thread in the
// object's owner word, the same thread may enter again, any other thread ends the process. The
// owner word returns to 0 when the last entry leaves.
class ThreadOwnershipGuard {
  public:
    ThreadOwnershipGuard(std::atomic<ThreadId>& owner, std::atomic<std::int32_t>& entries)
        : owner(owner), entries(entries), _selfId(currentThreadId()) {
        entries.fetch_add(1, std::memory_order_acq_rel);
        ThreadId expected = 0;
        if (!owner.compare_exchange_strong(expected, _selfId, std::memory_order_acq_rel))
            HALVO_ASSERT(expected == _selfId);
    }
    ~ThreadOwnershipGuard() {
        // Only the thread that entered can leave; anything else means the owner word was trampled.
        const bool lastEntry = entries.fetch_sub(1, std::memory_order_acq_rel) == 1;
        ThreadId expected = _selfId;
        if (!owner.compare_exchange_strong(expected, lastEntry ? 0 : _selfId, std::memory_order_acq_rel))
            HALVO_ASSERT(false);
    }

    ThreadOwnershipGuard(const ThreadOwnershipGuard&) = delete;
    ThreadOwnershipGuard& operator=(const ThreadOwnershipGuard&) = delete;

  private:
    std::atomic<ThreadId>& owner;
    std::atomic<std::int32_t>& entries;
    const ThreadId _selfId;
};

inline void assertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "Assertion `%s` failed in %s line %d\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

inline ThreadId currentThreadId() {
    return static_cast<ThreadId>(pthread_self());
}

} // namespace halvo::utils
