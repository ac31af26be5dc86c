#pragma once

// A 64-bit integer (a speaker layout mask) as scripts see it: an array of exactly two script
// integers, element 0 the high and element 1 the low 32 bits, each signed (a half with bit 31 set
// reads as a negative integer).

#include "script/SquirrelApi.h"

#include <cstdint>

namespace Toolkit {

class ScriptInt64 {
  public:
    static constexpr const char* kShapeError =
        "int64_t can only be created from a Squirrel array of exactly 2 integers!";

    // Reads the array at `idx`. Elements are read as 32-bit integers (a float truncated toward zero,
    // a bool as 0 or 1, anything else as 0). Throws Sqrat::Exception(kShapeError) for any other shape.
    static int64_t readInt64FromScript(HSQUIRRELVM v, SQInteger idx);

    // Pushes a new two-element array [high, low].
    static void pushScriptInt64(HSQUIRRELVM v, int64_t value);
};

} // namespace Toolkit
