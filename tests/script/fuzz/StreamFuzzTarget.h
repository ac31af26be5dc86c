#pragma once

// One fuzz input through the compiled-stream reader: the bytes are read as a stream; an accepted
// stream must write back to a stream that reads and writes to the same bytes again, and then runs
// under the step budget of the script targets. Shared by the libFuzzer target and the replay test.

#include "script/SquirrelApi.h"
#include "script/Vm.h"
#include "tests/script/fuzz/ScriptFuzzTarget.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace halvo::script::fuzz {

struct StreamCursor {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

inline SQInteger readFromCursor(SQUserPointer up, SQUserPointer out, SQInteger n) {
    auto* c = static_cast<StreamCursor*>(up);
    const size_t take = std::min(c->size - c->pos, static_cast<size_t>(n));
    if (take != 0)
        std::memcpy(out, c->data + c->pos, take);
    c->pos += take;
    return static_cast<SQInteger>(take);
}

inline SQInteger appendToString(SQUserPointer up, SQUserPointer data, SQInteger n) {
    static_cast<std::string*>(up)->append(static_cast<const char*>(data), static_cast<size_t>(n));
    return n;
}

// Empty when the input behaved: refused with an error, or accepted, stable through a second write and
// read, and run. Otherwise what went wrong.
inline std::string runStreamInput(const uint8_t* data, size_t size) {
    HSQUIRRELVM vm = sq_open(1024, -1, 0);
    sq_setprintfunc(vm, &ignorePrint);
    const SQInteger top = sq_gettop(vm);
    std::string problem;
    StreamCursor input{data, size};
    if (SQ_SUCCEEDED(sq_readclosure(vm, readFromCursor, &input))) {
        std::string first;
        std::string second;
        if (SQ_FAILED(sq_writeclosure(vm, appendToString, &first))) {
            problem = "an accepted stream cannot be written back";
        } else {
            StreamCursor again{reinterpret_cast<const uint8_t*>(first.data()), first.size()};
            if (SQ_FAILED(sq_readclosure(vm, readFromCursor, &again)))
                problem = "a written stream is refused";
            else if (SQ_FAILED(sq_writeclosure(vm, appendToString, &second)) || second != first)
                problem = "a written stream does not read back to the same bytes";
            else
                sq_pop(vm, 1);
        }
        if (problem.empty()) {
            vm->stepBudget = kStepBudget;
            sq_pushroottable(vm);
            sq_call(vm, 1, SQFalse, SQFalse);
        }
    } else if (sq_gettop(vm) != top) {
        problem = "a refused stream changed the stack";
    }
    sq_settop(vm, top);
    sq_close(vm);
    return problem;
}

} // namespace halvo::script::fuzz
