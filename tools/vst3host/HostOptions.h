#pragma once
// The command line: halvo_vst3host <bundle> [--blocks N] [--check-determinism] [--stress]
//                   [--open-view] [--display-file PATH]

#include <filesystem>
#include <string>

namespace halvo::vst3host {

struct HostOptions {
    static constexpr int kDefaultBlocks = 200;
    static constexpr const char* kUsage =
        "usage: halvo_vst3host <bundle.vst3 | module.so> [--blocks N] [--check-determinism] [--stress] "
        "[--open-view] [--display-file PATH]";

    std::filesystem::path bundle;
    int blocks = kDefaultBlocks; // blocks of the main run; main-thread rounds under --stress
    bool checkDeterminism = false;
    bool stress = false;
    // Opens the editor view (embedded in a host window when an X display opens; under --stress
    // also opened and closed between the rounds).
    bool openView = false;
    // A file holding the X display name to use (a private server's); empty: $DISPLAY.
    std::filesystem::path displayFile;

    // Throws HostFailure with the usage text on a malformed command line.
    static HostOptions parse(int argc, const char* const* argv);
};

} // namespace halvo::vst3host
