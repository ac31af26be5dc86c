#include "tools/vst3host/HostOptions.h"

#include "tools/vst3host/HostFailure.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace halvo::vst3host {

namespace {

constexpr int kMaxBlocks = 1'000'000;

// "a,b,c" as `count` finite numbers.
std::vector<double> numbers(std::string_view option, std::string_view text, std::size_t count) {
    std::vector<double> values;
    while (values.size() < count) {
        const std::size_t comma = text.find(',');
        const std::string part(text.substr(0, comma));
        char* end = nullptr;
        const double value = std::strtod(part.c_str(), &end);
        if (part.empty() || end != part.c_str() + part.size() || !std::isfinite(value))
            break;
        values.push_back(value);
        if (comma == std::string_view::npos) {
            text = {};
            break;
        }
        text.remove_prefix(comma + 1);
    }
    if (values.size() != count || !text.empty())
        throw HostFailure(std::string(option) + " takes " + std::to_string(count) +
                          " numbers separated by commas");
    return values;
}

// "X,Y,0xAARRGGBB".
ViewAction probe(std::string_view text) {
    const std::size_t last = text.rfind(',');
    const std::string_view color =
        last == std::string_view::npos ? std::string_view() : text.substr(last + 1);
    const auto point = numbers("--probe", text.substr(0, last == std::string_view::npos ? 0 : last), 2);
    std::uint32_t value = 0;
    const std::string_view digits =
        color.starts_with("0x") || color.starts_with("0X") ? color.substr(2) : color;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
        throw HostFailure("--probe takes X,Y,0xAARRGGBB");
    ViewAction action;
    action.kind = ViewAction::Kind::Probe;
    action.x = point[0];
    action.y = point[1];
    action.color = value;
    return action;
}

} // namespace

HostOptions HostOptions::parse(int argc, const char* const* argv) {
    HostOptions options;
    bool haveBundle = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc)
                throw HostFailure(std::string(argument) + " needs a value; " + kUsage);
            return argv[++i];
        };
        if (argument == "--scan") {
            options.scan = true;
        } else if (argument == "--cycles") {
            const std::string_view text = value();
            int cycles = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), cycles);
            if (error != std::errc{} || end != text.data() + text.size() || cycles < 2 || cycles > kMaxCycles)
                throw HostFailure("--cycles takes a number from 2 to " + std::to_string(kMaxCycles));
            options.cycles = cycles;
        } else if (argument == "--silence-flags") {
            options.silenceFlags = true;
        } else if (argument == "--sample-rates") {
            options.sampleRates = true;
        } else if (argument == "--check-determinism") {
            options.checkDeterminism = true;
        } else if (argument == "--stress") {
            options.stress = true;
        } else if (argument == "--open-view") {
            options.openView = true;
        } else if (argument == "--fresh-view") {
            options.freshView = true;
        } else if (argument == "--fit-view-window") {
            options.fitViewWindow = true;
        } else if (argument == "--display-file") {
            options.displayFile = value();
        } else if (argument == "--scale") {
            const std::string_view text = value();
            if (text != "1" && text != "2")
                throw HostFailure("--scale takes 1 or 2");
            options.scale = text == "1" ? 1 : 2;
        } else if (argument == "--click" || argument == "--drag") {
            const bool drag = argument == "--drag";
            const auto v = numbers(argument, value(), drag ? 4 : 2);
            ViewAction action;
            action.kind = drag ? ViewAction::Kind::Drag : ViewAction::Kind::Click;
            action.x = v[0];
            action.y = v[1];
            if (drag) {
                action.dx = v[2];
                action.dy = v[3];
            }
            options.actions.push_back(action);
        } else if (argument == "--probe") {
            options.actions.push_back(probe(value()));
        } else if (argument == "--screenshot" || argument == "--expect-edit" ||
                   argument == "--expect-state") {
            ViewAction action;
            action.kind = argument == "--screenshot"    ? ViewAction::Kind::Screenshot
                          : argument == "--expect-edit" ? ViewAction::Kind::ExpectEdit
                                                        : ViewAction::Kind::ExpectState;
            action.text = value();
            if (action.text.empty())
                throw HostFailure(std::string(argument) + " needs a non-empty value");
            options.actions.push_back(action);
        } else if (argument == "--blocks") {
            const std::string_view text = value();
            int blocks = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), blocks);
            if (error != std::errc{} || end != text.data() + text.size() || blocks < 1 || blocks > kMaxBlocks)
                throw HostFailure("--blocks takes a number from 1 to " + std::to_string(kMaxBlocks));
            options.blocks = blocks;
        } else if (argument.starts_with("--") || haveBundle) {
            throw HostFailure("unexpected argument \"" + std::string(argument) + "\"; " + kUsage);
        } else {
            options.bundle = argument;
            haveBundle = true;
        }
    }
    if (!haveBundle)
        throw HostFailure(std::string("no bundle given; ") + kUsage);
    if (!options.actions.empty() || options.freshView)
        options.openView = true;
    const int alone = int{options.scan} + int{options.cycles > 0} + int{options.silenceFlags} +
                      int{options.sampleRates};
    if (alone > 1 || (alone == 1 && (options.checkDeterminism || options.stress || options.openView)))
        throw HostFailure("--scan, --cycles, --silence-flags and --sample-rates run alone (with --blocks and "
                          "--display-file)");
    return options;
}

} // namespace halvo::vst3host
