// The main of the benches that run the plug-in: the build's own init preset before any benchmark.

#include "BlockTiming.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    halvo::bench::BlockTiming::useInitPresetOfThisBuild();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
