#pragma once
// Counting semaphore in the shape of libdispatch's dispatch semaphore, over a POSIX sem_t.

#include <cstdint>

struct dispatch_semaphore_s;
using dispatch_semaphore_t = dispatch_semaphore_s*;
using dispatch_time_t = std::uint64_t;

inline constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
inline constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ull;

// Returns null when the system has no semaphore left or value is negative.
dispatch_semaphore_t dispatch_semaphore_create(long value);

// Waits for one unit. With DISPATCH_TIME_FOREVER it blocks until signalled (interrupted waits
// are resumed); with DISPATCH_TIME_NOW it only tries. Returns 0 when a unit was taken.
long dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout) noexcept;

// Gives one unit back; returns non-zero when a waiter may have been woken.
long dispatch_semaphore_signal(dispatch_semaphore_t semaphore) noexcept;

void dispatch_release(dispatch_semaphore_t semaphore);
