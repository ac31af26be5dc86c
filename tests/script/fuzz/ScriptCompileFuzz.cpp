// libFuzzer target: compiles the input and throws the function away.

#include "tests/script/fuzz/ScriptFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    halvo::script::fuzz::runScriptInput(data, size, false);
    return 0;
}
