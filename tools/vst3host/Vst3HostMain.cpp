// halvo_vst3host: loads a VST 3 bundle and drives one effect through a host's whole sequence.
// Prints a short summary; any failed check ends the run with one line on stderr and exit code 1.

#include "tools/vst3host/HostFailure.h"
#include "tools/vst3host/HostOptions.h"
#include "tools/vst3host/HostScenario.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    using namespace halvo::vst3host;
    try {
        const HostOptions options = HostOptions::parse(argc, argv);
        const std::string summary = HostScenario(options).run();
        std::fputs(summary.c_str(), stdout);
        std::puts("ok");
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "halvo_vst3host: %s\n", failure.what());
    } catch (...) {
        std::fputs("halvo_vst3host: unknown failure\n", stderr);
    }
    return 1;
}
