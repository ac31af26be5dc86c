#pragma once
// The command line: halvo_vst3host <bundle> [--scan | --cycles N | --silence-flags | --sample-rates] [--blocks N] [--check-determinism]
// [--stress]
//                   [--open-view] [--display-file PATH] [--scale 1|2] [--fresh-view] [--fit-view-window]
//                   [--click X,Y] [--drag X,Y,DX,DY] [--probe X,Y,0xAARRGGBB] [--screenshot PATH]
//                   [--expect-edit PARAMETER[=VALUE]] [--expect-state TEXT]

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace halvo::vst3host {

// One step of the user's and the host's play on the open editor, run in command-line order.
// Positions are in the editor's points (pixels divided by the scale).
struct ViewAction {
    enum class Kind { Click, Drag, Probe, Screenshot, ExpectEdit, ExpectState };
    Kind kind = Kind::Click;
    double x = 0.0;
    double y = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    std::uint32_t color = 0; // Probe: 0xAARRGGBB (alpha ignored)
    // Screenshot: the file; ExpectEdit: a parameter title or id, optionally "=value" (normalised) it
    // must have moved to; ExpectState: text the state must hold after, not before, the input.
    std::string text;
};

struct HostOptions {
    static constexpr int kDefaultBlocks = 200;
    static constexpr const char* kUsage =
        "usage: halvo_vst3host <bundle.vst3 | module.so> [--scan | --cycles N | --silence-flags | --sample-rates] "
        "[--blocks N] "
        "[--check-determinism] "
        "[--stress] "
        "[--open-view] [--display-file PATH] [--scale 1|2] [--fresh-view] [--fit-view-window] [--click X,Y] "
        "[--drag X,Y,DX,DY] "
        "[--probe X,Y,0xAARRGGBB] [--screenshot PATH] [--expect-edit PARAMETER[=VALUE]] [--expect-state "
        "TEXT]";

    static constexpr int kMaxCycles = 1000;

    std::filesystem::path bundle;
    // A plug-in scanner's run instead of the host's: load, read the factory and its classes, exit
    // and unload the module, which must leave memory.
    bool scan = false;
    // Instead of the host's run: this many rounds of load, an instance that processes (--blocks
    // blocks) and opens and closes its editor, and unload; threads and memory must come back to
    // what they were after the first round. 0: no cycles.
    int cycles = 0;
    // Instead of the host's run: the output silence flags preset to all ones and to all zeros by
    // turns while a tail rings and after it has died away; every flag must match its channel.
    bool silenceFlags = false;
    // Instead of the host's run: set-up, processing and release at each rate the standard
    // validator tries; every set-up is accepted, the output finite, the release prompt.
    bool sampleRates = false;
    int blocks = kDefaultBlocks; // blocks of the main run; main-thread rounds under --stress
    bool checkDeterminism = false;
    bool stress = false;
    // Opens the editor view (embedded in a host window when an X display opens; under --stress
    // also opened and closed between the rounds).
    bool openView = false;
    // A file holding the X display name to use (a private server's); empty: $DISPLAY.
    std::filesystem::path displayFile;
    // The desktop's scale written into the X server's resources (Xft.dpi) before the bundle
    // connects, as a desktop's settings do; 0 leaves the server as it is.
    int scale = 0;
    // The editor opens on a new instance with its defaults, as on a newly inserted plug-in,
    // instead of the one the main run edited.
    bool freshView = false;
    // Before the actions, the host's window grows to the window the view made inside it when that
    // is larger than the size the view reported (a view that counts its size in points, not in
    // the pixels of the X11 embedding); without it the difference fails the run.
    bool fitViewWindow = false;
    // Input, probes and checks on the embedded editor; they need an X display (and imply
    // --open-view).
    std::vector<ViewAction> actions;

    // Throws HostFailure with the usage text on a malformed command line.
    static HostOptions parse(int argc, const char* const* argv);
};

} // namespace halvo::vst3host
