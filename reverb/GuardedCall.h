#pragma once
// Model failures (a value of the wrong kind in a loaded state, a strip outside the configuration)
// stop where a host, a script or a tree broadcast would otherwise see them: they are logged and
// the caller carries on with what it had. Say it once instead of a try block per entry point.

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

namespace halvo::tarrow {

// Runs fn; true when it returned normally. A failure is logged as "owner::operation failed: what".
template <typename Fn> bool guardedCall(const char* owner, const char* operation, Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (const std::exception& error) {
        spdlog::error("{}::{} failed: {}", owner, operation, error.what());
    } catch (...) {
        spdlog::error("{}::{} failed", owner, operation);
    }
    return false;
}

} // namespace halvo::tarrow
