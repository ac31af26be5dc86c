#pragma once
// The render host's command line:
//
//   halvo_render [options] INPUT OUTPUT
//   halvo_render --make-example FILE [--sample-rate HZ]
//
// Named options set the reverb's parameters by their titles; --set reaches any parameter by title,
// id or host id, with the value in the parameter's own units (an "@SECONDS" suffix makes it an
// automation point at that time of the input). The plug-in runs at the input file's sample rate;
// --sample-rate runs it at another rate without resampling: the samples are taken as they are and
// the output is written at the rate the plug-in ran at.

#include <optional>
#include <string>
#include <vector>

namespace halvo::tools {

class RenderOptions {
  public:
    // The titles the named options look up at run time.
    static constexpr const char* kDryWetTitle = "Dry/Wet";
    static constexpr const char* kReverbTimeTitle = "Reverb Time";
    static constexpr int kDefaultBlockSize = 512;
    static constexpr double kDefaultExampleRate = 48000.0;
    static constexpr double kMaxTailSeconds = 60.0;
    // The rates the plug-in runs at: --sample-rate's, and an input file's own.
    static constexpr double kMinSampleRate = 8000.0;
    static constexpr double kMaxSampleRate = 384000.0;

    struct ParameterSetting {
        std::string name;  // title, id or host id
        std::string value; // in the parameter's units
        double seconds;    // 0 for the start
    };

    // Throws std::invalid_argument with one line for anything it cannot take. argv[0] is skipped.
    static RenderOptions parse(const std::vector<std::string>& arguments);
    static RenderOptions parse(int argc, const char* const* argv);
    static std::string usage();

    bool help = false;
    std::string input;
    std::string output;
    std::optional<std::string> makeExample;
    std::optional<int> position;
    int blockSize = kDefaultBlockSize;
    std::optional<double> sampleRate;
    std::optional<double> tailSeconds; // empty: the plug-in's tail, or the host's default
    std::optional<std::string> loadState;
    std::optional<std::string> saveState;
    bool forceProgress = false;
    // In command-line order; --dry-wet and --reverb-time become settings of their titles.
    std::vector<ParameterSetting> settings;
};

} // namespace halvo::tools
