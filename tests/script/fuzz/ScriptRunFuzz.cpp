// libFuzzer target: compiles the input and runs it under the step budget.

#include "tests/script/fuzz/ScriptFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    halvo::script::fuzz::runScriptInput(data, size, true);
    return 0;
}
