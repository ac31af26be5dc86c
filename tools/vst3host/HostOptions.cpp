#include "tools/vst3host/HostOptions.h"

#include "tools/vst3host/HostFailure.h"

#include <charconv>
#include <string_view>

namespace halvo::vst3host {

namespace {

constexpr int kMaxBlocks = 1'000'000;

} // namespace

HostOptions HostOptions::parse(int argc, const char* const* argv) {
    HostOptions options;
    bool haveBundle = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--check-determinism") {
            options.checkDeterminism = true;
        } else if (argument == "--stress") {
            options.stress = true;
        } else if (argument == "--open-view") {
            options.openView = true;
        } else if (argument == "--display-file") {
            if (i + 1 >= argc)
                throw HostFailure(std::string("--display-file needs a path; ") + kUsage);
            options.displayFile = argv[++i];
        } else if (argument == "--blocks") {
            if (i + 1 >= argc)
                throw HostFailure(std::string("--blocks needs a number; ") + kUsage);
            const std::string_view text = argv[++i];
            int value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > kMaxBlocks)
                throw HostFailure("--blocks takes a number from 1 to " + std::to_string(kMaxBlocks));
            options.blocks = value;
        } else if (argument.starts_with("--") || haveBundle) {
            throw HostFailure("unexpected argument \"" + std::string(argument) + "\"; " + kUsage);
        } else {
            options.bundle = argument;
            haveBundle = true;
        }
    }
    if (!haveBundle)
        throw HostFailure(std::string("no bundle given; ") + kUsage);
    return options;
}

} // namespace halvo::vst3host
