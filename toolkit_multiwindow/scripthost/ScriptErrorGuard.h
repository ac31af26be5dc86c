#pragma once

// Runs the body of a native function so that no C++ exception reaches the engine or the host: the
// binding layer's guard (Sqrat::ErrorGuard) under the name the script host's natives use.

#include "script/SquirrelApi.h"
#include "script/sqrat/ErrorGuard.h"

namespace Toolkit {

class ScriptErrorGuard {
  public:
    // `body` returns what the native returns (0 or 1 values pushed, or SQ_ERROR).
    template <class Body> static SQInteger run(HSQUIRRELVM v, Body&& body) noexcept {
        return Sqrat::ErrorGuard::run(v, static_cast<Body&&>(body));
    }

    // Sets the engine's error to `message` and returns SQ_ERROR, the native's way to raise it.
    static SQInteger raise(HSQUIRRELVM v, const char* message) noexcept;
};

} // namespace Toolkit
