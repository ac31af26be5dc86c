#pragma once

// The texts of the layer's argument errors, thrown as Exception and turned into script errors by
// the guard around every bound call.

#include "script/SquirrelApi.h"

#include <string>

namespace Sqrat {

class ArgumentError {
  public:
    static constexpr const char* kNotStatic = "This function isn't static";
    static constexpr const char* kNoOverload = "No overload matching this argument list found";
    static constexpr const char* kNoConstructor = "This class has no script constructor";

    // Throws the error for the value at `idx` that is not what `expected` names: "This function
    // isn't static" for `this`, otherwise "parameter N has an invalid type 'T' ; expected: 'E'" in
    // the engine's own wording (N counts `this` as 0); "the value ..." for a negative index (a
    // result the host reads).
    [[noreturn]] static void raise(HSQUIRRELVM v, SQInteger idx, const std::string& expected);
};

} // namespace Sqrat
