#pragma once
// The one boundary rule of the AAX adapter: no exception reaches the host. Host-facing calls run
// their body through guarded, which logs a failure under the call's name and answers a fallback.

#include <exception>
#include <utility>

namespace halvo::aax {

// One error line in the process-wide log; never throws.
void logAaxFailure(const char* operation, const char* what) noexcept;

template <typename R, typename Fn> R guarded(const char* operation, R fallback, Fn&& fn) noexcept {
    try {
        return std::forward<Fn>(fn)();
    } catch (const std::exception& error) {
        logAaxFailure(operation, error.what());
    } catch (...) {
        logAaxFailure(operation, "unknown exception");
    }
    return fallback;
}

} // namespace halvo::aax
