#include "toolkit_multiwindow/wrappers/aax/AaxGuard.h"

#include <spdlog/spdlog.h>

namespace halvo::aax {

void logAaxFailure(const char* operation, const char* what) noexcept {
    try {
        spdlog::error("AAX {} failed: {}", operation, what);
    } catch (...) {
        // Nowhere left to tell it.
    }
}

} // namespace halvo::aax
