#pragma once

// The one guard around every native the layer binds: whatever a bound C++ function throws ends the
// script call as a script error with a text, and nothing crosses into the engine.

#include "script/SquirrelApi.h"
#include "script/sqrat/Exception.h"

#include <exception>

namespace Sqrat {

class ErrorGuard {
  public:
    // The text of anything thrown that carries none.
    static constexpr const char* kUnknownError = "unknown native error";

    // `body` returns what the native returns (the count of values pushed, or SQ_ERROR).
    template <class Body> static SQInteger run(HSQUIRRELVM v, Body&& body) noexcept {
        try {
            return body();
        } catch (const Exception& e) {
            return raise(v, e.Message().c_str());
        } catch (const std::exception& e) {
            return raise(v, e.what());
        } catch (const char* text) {
            return raise(v, text != nullptr ? text : kUnknownError);
        } catch (...) {
            return raise(v, kUnknownError);
        }
    }

    // Sets the engine's error to `message` and returns SQ_ERROR, the native's way to raise it.
    static SQInteger raise(HSQUIRRELVM v, const char* message) noexcept;
};

} // namespace Sqrat
