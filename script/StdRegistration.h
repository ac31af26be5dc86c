#pragma once

// Shared plumbing of the standard libraries: adding natives to a table or class and keeping the
// libraries' classes in the registry so the C functions can find them again.

#include "script/SquirrelApi.h"

namespace halvo::script {

class StdRegistration {
  public:
    // Adds each function (until a null name) as a slot of the table or class at `idx`.
    static void addFunctions(HSQUIRRELVM v, SQInteger idx, const SQRegFunction* functions);
    // Pushes the class stored in the registry under `key`; false (nothing pushed) when absent.
    static bool pushRegisteredClass(HSQUIRRELVM v, const SQChar* key);
    // Stores the class on top of the stack in the registry under `key` (the class stays on the stack).
    static void registerClass(HSQUIRRELVM v, const SQChar* key);
};

} // namespace halvo::script
