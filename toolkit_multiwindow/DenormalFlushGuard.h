#pragma once
// Switches the processor to flush-to-zero and denormals-are-zero for one scope and restores the
// previous floating-point control state after it. Audio-thread safe: two register accesses.

#include <cstdint>

namespace Toolkit {

class DenormalFlushGuard {
  public:
    // Does nothing when enable is false.
    explicit DenormalFlushGuard(bool enable) noexcept;
    ~DenormalFlushGuard();
    DenormalFlushGuard(const DenormalFlushGuard&) = delete;
    DenormalFlushGuard& operator=(const DenormalFlushGuard&) = delete;

  private:
    bool changed = false;
    std::uint64_t saved = 0;
};

} // namespace Toolkit
