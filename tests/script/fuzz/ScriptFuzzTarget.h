#pragma once

// One fuzz input through the engine: compiled only, or compiled and run with a bounded step budget.
// Shared by the libFuzzer targets and by the replay test of the normal trees.

#include "script/SquirrelApi.h"
#include "script/Vm.h"

#include <cstddef>
#include <cstdint>

namespace halvo::script::fuzz {

// Enough for every corpus script; a fuzzed endless loop stops after this many calls and back-edges.
constexpr int64_t kStepBudget = 200000;

inline void ignorePrint(HSQUIRRELVM, const SQChar*, ...) {}
inline void ignoreCompileError(HSQUIRRELVM, const SQChar*, const SQChar*, SQInteger, SQInteger) {}

// Any input is acceptable: the engine must report an error, never crash or trip a sanitizer.
inline void runScriptInput(const uint8_t* data, size_t size, bool execute) {
    HSQUIRRELVM vm = sq_open(1024, -1, 0);
    sq_setprintfunc(vm, &ignorePrint);
    sq_setcompilererrorhandler(vm, &ignoreCompileError);
    const SQInteger top = sq_gettop(vm);
    if (SQ_SUCCEEDED(sq_compilebuffer(vm, reinterpret_cast<const SQChar*>(data), static_cast<SQInteger>(size),
                                      "fuzz.nut", SQTrue)) &&
        execute) {
        vm->stepBudget = kStepBudget;
        sq_pushroottable(vm);
        sq_call(vm, 1, SQFalse, SQFalse);
    }
    sq_settop(vm, top);
    sq_close(vm);
}

} // namespace halvo::script::fuzz
