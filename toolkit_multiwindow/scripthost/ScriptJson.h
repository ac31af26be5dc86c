#pragma once

// Conversions between JSON values and script values, used by every script method that takes or
// returns structured data. JSON integers reach scripts as their low 32 bits, JSON floats as single
// precision; script floats reach JSON widened exactly; table keys become their text form; instances,
// closures and userdata become null.
//
// Both directions walk containers recursively, so both bound their depth; a script table or array
// that contains itself is refused. JSON may also hold more than the engine does: an array or an
// object past the engine's item or member bound, or a text past its size bound. Such a value, a
// failing engine (out of memory) and either failure above throw Sqrat::Exception, never the
// engine's own size or memory errors, and leave the engine's stack as it was, so a guarded native
// turns them into a script error.

#include "script/SquirrelApi.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace Toolkit {

class ScriptJson {
  public:
    static constexpr int kMaxDepth = 256;
    static constexpr const char* kTooDeepError = "value nested too deeply for a JSON conversion";
    static constexpr const char* kCycleError = "a table or array that contains itself has no JSON form";

    // Pushes one script value; a part the engine cannot hold refuses the whole value.
    static void pushJsonToScript(HSQUIRRELVM v, const nlohmann::json& value);
    // Pushes what the engine can hold of data that must not be lost whole for one bad part (the
    // editor's data in a state): an array, text or value past a bound becomes null, an object past
    // the member bound keeps its first members in key order. One line per part left out goes to
    // `dropped`, naming it by its path. Still throws for a failure of the engine itself (memory).
    static void pushJsonToScript(HSQUIRRELVM v, const nlohmann::json& value,
                                 std::vector<std::string>& dropped);

    // Converts the value at `idx`; the stack is as before the call.
    static nlohmann::json squirrelToJson(HSQUIRRELVM v, SQInteger idx);
};

} // namespace Toolkit
