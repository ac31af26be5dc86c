// libFuzzer target: compiles the pattern before the first zero byte and matches and searches the subject
// after it.

#include "tests/script/fuzz/RegexpFuzzTarget.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = halvo::script::fuzz::runRegexpInput(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
