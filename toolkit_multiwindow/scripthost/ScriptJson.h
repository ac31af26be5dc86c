#pragma once

// Conversions between JSON values and script values, used by every script method that takes or
// returns structured data. JSON integers reach scripts as their low 32 bits, JSON floats as single
// precision; script floats reach JSON widened exactly; table keys become their text form; instances,
// closures and userdata become null.
//
// Both directions walk containers recursively, so both bound their depth; a script table or array
// that contains itself is refused. Either failure throws Sqrat::Exception and leaves the engine's
// stack as it was, so a guarded native turns it into a script error.

#include "script/SquirrelApi.h"

#include <nlohmann/json_fwd.hpp>

namespace Toolkit {

class ScriptJson {
  public:
    static constexpr int kMaxDepth = 256;
    static constexpr const char* kTooDeepError = "value nested too deeply for a JSON conversion";
    static constexpr const char* kCycleError = "a table or array that contains itself has no JSON form";

    // Pushes one script value.
    static void pushJsonToScript(HSQUIRRELVM v, const nlohmann::json& value);

    // Converts the value at `idx`; the stack is as before the call.
    static nlohmann::json squirrelToJson(HSQUIRRELVM v, SQInteger idx);
};

} // namespace Toolkit
