#include "toolkit_multiwindow/HostCallGuard.h"

#include <spdlog/spdlog.h>

namespace Toolkit {

void logGuardedFailure(std::string_view prefix, const char* operation, const char* what) noexcept {
    try {
        spdlog::error("{}{} failed: {}", prefix, operation != nullptr ? operation : "",
                      what != nullptr ? what : "unknown exception");
    } catch (...) {
        // Nowhere left to tell it.
    }
}

} // namespace Toolkit
