// libFuzzer target: reads the input as a compiled stream; an accepted stream is written back, read again and
// run under the step budget.

#include "tests/script/fuzz/StreamFuzzTarget.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = halvo::script::fuzz::runStreamInput(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
