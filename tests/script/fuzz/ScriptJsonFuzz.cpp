// libFuzzer target: parses the input as JSON and converts it to a script value and back, twice.

#include "tests/script/fuzz/JsonFuzzTarget.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = halvo::script::fuzz::runJsonInput(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
