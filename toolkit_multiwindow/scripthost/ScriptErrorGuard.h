#pragma once

// Runs the body of a native function so that no C++ exception reaches the engine or the host: a
// Sqrat::Exception, a JSON error or any other std::exception ends the script call as a script error
// carrying the exception's text.

#include "script/SquirrelApi.h"
#include "toolkit_multiwindow/scripthost/Exception.h"

#include <exception>
#include <string>

namespace Toolkit {

class ScriptErrorGuard {
  public:
    // `body` returns what the native returns (0 or 1 values pushed, or SQ_ERROR).
    template <class Body> static SQInteger run(HSQUIRRELVM v, Body&& body) noexcept {
        try {
            return body();
        } catch (const Sqrat::Exception& e) {
            return raise(v, e.Message().c_str());
        } catch (const std::exception& e) {
            return raise(v, e.what());
        } catch (...) {
            return raise(v, "unknown native error");
        }
    }

    // Sets the engine's error to `message` and returns SQ_ERROR, the native's way to raise it.
    static SQInteger raise(HSQUIRRELVM v, const char* message) noexcept;
};

} // namespace Toolkit
