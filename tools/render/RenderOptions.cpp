#include "tools/render/RenderOptions.h"

#include "tools/render/AudioFileWriter.h"
#include "tools/render/RenderSession.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace halvo::tools {

namespace {

double readNumber(const std::string& option, const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        throw std::invalid_argument(option + " needs a number, not \"" + text + "\"");
    return value;
}

int readInteger(const std::string& option, const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        throw std::invalid_argument(option + " needs a whole number, not \"" + text + "\"");
    return value;
}

RenderOptions::ParameterSetting readSetting(const std::string& text) {
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw std::invalid_argument("--set needs NAME=VALUE, not \"" + text + "\"");
    RenderOptions::ParameterSetting setting{text.substr(0, equals), text.substr(equals + 1), 0.0};
    const auto at = setting.value.rfind('@');
    if (at != std::string::npos) {
        setting.seconds = readNumber("--set (time after @)", setting.value.substr(at + 1));
        if (setting.seconds < 0.0)
            throw std::invalid_argument("--set: the time after @ cannot be negative");
        setting.value.erase(at);
    }
    if (setting.value.empty())
        throw std::invalid_argument("--set needs a value after \"" + setting.name + "=\"");
    return setting;
}

} // namespace

RenderOptions RenderOptions::parse(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return parse(arguments);
}

RenderOptions RenderOptions::parse(const std::vector<std::string>& arguments) {
    RenderOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() < 2 || argument[0] != '-' || argument == "--") {
            if (argument == "--") {
                positional.insert(positional.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                  arguments.end());
                break;
            }
            positional.push_back(argument);
            continue;
        }
        // "--name=value" and "--name value" both work.
        std::string name = argument;
        std::optional<std::string> attached;
        if (const auto equals = argument.find('=');
            argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            attached = argument.substr(equals + 1);
        }
        auto value = [&]() -> std::string {
            if (attached)
                return *attached;
            if (i + 1 >= arguments.size())
                throw std::invalid_argument(name + " needs a value");
            return arguments[++i];
        };
        auto noValue = [&] {
            if (attached)
                throw std::invalid_argument(name + " takes no value");
        };

        if (name == "-h" || name == "--help") {
            noValue();
            options.help = true;
        } else if (name == "--progress") {
            noValue();
            options.forceProgress = true;
        } else if (name == "--make-example") {
            options.makeExample = value();
        } else if (name == "--position") {
            const int position = readInteger(name, value());
            if (position < 0)
                throw std::invalid_argument("--position cannot be negative");
            options.position = position;
        } else if (name == "--dry-wet") {
            options.settings.push_back({kDryWetTitle, value(), 0.0});
        } else if (name == "--reverb-time") {
            options.settings.push_back({kReverbTimeTitle, value(), 0.0});
        } else if (name == "--set") {
            options.settings.push_back(readSetting(value()));
        } else if (name == "--block-size") {
            options.blockSize = readInteger(name, value());
            if (options.blockSize < 1 || options.blockSize > RenderSession::kMaxBlockSize)
                throw std::invalid_argument(std::string("--block-size must lie from 1 to ") +
                                            std::to_string(RenderSession::kMaxBlockSize));
        } else if (name == "--sample-rate") {
            const double rate = readNumber(name, value());
            if (rate < kMinSampleRate || rate > kMaxSampleRate)
                throw std::invalid_argument("--sample-rate must lie from 8000 to 384000");
            options.sampleRate = rate;
        } else if (name == "--tail") {
            const double seconds = readNumber(name, value());
            if (seconds < 0.0 || seconds > kMaxTailSeconds)
                throw std::invalid_argument(std::string("--tail must lie from 0 to ") +
                                            std::to_string(static_cast<int>(kMaxTailSeconds)) + " seconds");
            options.tailSeconds = seconds;
        } else if (name == "--load-state") {
            options.loadState = value();
        } else if (name == "--save-state") {
            options.saveState = value();
        } else {
            throw std::invalid_argument("unknown option \"" + name + "\" (see --help)");
        }
    }
    if (options.help)
        return options;

    if (positional.size() == 2) {
        options.input = positional[0];
        options.output = positional[1];
        AudioFileWriter::checkExtension(options.output);
    } else if (!(positional.empty() && options.makeExample)) {
        throw std::invalid_argument(positional.size() < 2
                                        ? "an input and an output file are needed (see --help)"
                                        : "too many files: \"" + positional[2] + "\"");
    }
    if (options.makeExample)
        AudioFileWriter::checkExtension(*options.makeExample);
    return options;
}

std::string RenderOptions::usage() {
    return "usage: halvo_render [options] INPUT OUTPUT\n"
           "       halvo_render --make-example FILE [--sample-rate HZ]\n"
           "\n"
           "Renders INPUT (WAV, AIFF, FLAC; mono or stereo; - for standard input) through the plug-in\n"
           "into OUTPUT (.wav as 32-bit float, .aiff and .flac as 24-bit), aligned with the input and\n"
           "followed by the tail.\n"
           "\n"
           "  --position N          listening position N (0 is the first)\n"
           "  --dry-wet PERCENT     the parameter \"Dry/Wet\", 0 to 100\n"
           "  --reverb-time SECONDS the parameter \"Reverb Time\", 0.9 to 3.6\n"
           "  --set NAME=VALUE      any parameter by title, id or number, in its own units\n"
           "                        (dB, %, s, names, L 30 / R 30% / C; plain parameters 0 to 1);\n"
           "                        NAME=VALUE@SECONDS changes it at that time of the input\n"
           "  --block-size N        samples per block (default 512)\n"
           "  --sample-rate HZ      run the plug-in at HZ instead of the input's rate; the samples\n"
           "                        are not resampled and the output is written at HZ\n"
           "                        (with --make-example: the example's rate, default 48000)\n"
           "  --tail SECONDS        silence rendered after the input (default 4, at most 60)\n"
           "  --load-state FILE     load a saved plug-in state before rendering (at most 8 MiB)\n"
           "  --save-state FILE     save the plug-in's state after rendering\n"
           "  --progress            show the progress bar also when stderr is not a terminal\n"
           "  --make-example FILE   write the example signal (a click and plucked strings)\n"
           "  -h, --help            this text\n";
}

} // namespace halvo::tools
