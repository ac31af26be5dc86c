#pragma once
// mach_absolute_time(): a monotonic tick count (nanoseconds here), as Mach answers it.

#include <chrono>
#include <cstdint>

namespace platform {

inline std::uint64_t mach_absolute_time() noexcept {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace platform
