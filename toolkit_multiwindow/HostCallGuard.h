#pragma once
// The one boundary rule for calls that come from a host (and from scripts and tree broadcasts into
// the model): no exception gets through. A call's body runs through guarded, which logs a failure
// as "<prefix><operation> failed: <what>" on the process-wide log and answers a fallback. The
// prefix names the caller's layer ("VST3 ", "AU ", "AAX ", "ImpulseViewModel::", or none).

#include <exception>
#include <new>
#include <string_view>
#include <utility>

namespace Toolkit {

// The adapters' prefixes.
inline constexpr std::string_view kVst3LogPrefix = "VST3 ";
inline constexpr std::string_view kAuLogPrefix = "AU ";
inline constexpr std::string_view kAaxLogPrefix = "AAX ";

// One error line on the process-wide log; never throws.
void logGuardedFailure(std::string_view prefix, const char* operation, const char* what) noexcept;

// Runs fn and answers what it returns; a failure is logged and answers fallback.
template <typename R, typename Fn>
R guarded(std::string_view prefix, const char* operation, R fallback, Fn&& fn) noexcept {
    try {
        return std::forward<Fn>(fn)();
    } catch (const std::exception& error) {
        logGuardedFailure(prefix, operation, error.what());
    } catch (...) {
        logGuardedFailure(prefix, operation, "unknown exception");
    }
    return fallback;
}

// For a body that answers nothing: true when it returned normally.
template <typename Fn> bool guarded(std::string_view prefix, const char* operation, Fn&& fn) noexcept {
    return guarded(prefix, operation, false, [&fn] {
        std::forward<Fn>(fn)();
        return true;
    });
}

// A failed allocation has one form on its way out: std::bad_alloc. The plug-in's own layers pass it
// on (guardedPassingOutOfMemory), and each adapter answers it at its entry point with its format's
// own out-of-memory code (guardedAnsweringOutOfMemory).

// As guarded, but a failed allocation is logged and answers outOfMemory.
template <typename R, typename Fn>
R guardedAnsweringOutOfMemory(std::string_view prefix, const char* operation, R fallback, R outOfMemory,
                              Fn&& fn) noexcept {
    return guarded(prefix, operation, fallback, [&]() -> R {
        try {
            return std::forward<Fn>(fn)();
        } catch (const std::bad_alloc& error) {
            logGuardedFailure(prefix, operation, error.what());
            return outOfMemory;
        }
    });
}

// As guarded for a body that answers nothing, but a failed allocation is logged and passed on
// (for a host to hear of it) rather than answered as an ordinary failure.
template <typename Fn> bool guardedPassingOutOfMemory(std::string_view prefix, const char* operation, Fn&& fn) {
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (const std::bad_alloc& error) {
        logGuardedFailure(prefix, operation, error.what());
        throw;
    } catch (const std::exception& error) {
        logGuardedFailure(prefix, operation, error.what());
    } catch (...) {
        logGuardedFailure(prefix, operation, "unknown exception");
    }
    return false;
}

} // namespace Toolkit
