#include "tools/artrender/ArtRenderCommand.h"

#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/SVG.h"
#include "tools/artrender/ArtRenderer.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace halvo::tools {
namespace {

float parseFloatArgument(const std::string& text, const char* option) {
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty())
        throw std::invalid_argument(std::string(option) + " needs a number, not '" + text + "'");
    return value;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::invalid_argument("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A build output need not survive a power cut, so no flush to disk (Bitmap::saveToFile syncs each
// file, which made up most of the build step's time); the rename still keeps a half-written
// picture from ever carrying the final name.
bool writeThroughTemporary(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string temporary = path + ".partial";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file)
            return false;
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace

ArtRenderCommand ArtRenderCommand::parse(const std::vector<std::string>& arguments) {
    ArtRenderCommand command;
    ArtRenderJob single;
    std::vector<std::string> files;
    bool sized = false, scaled = false;
    std::string jobList;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](const char* option) -> const std::string& {
            if (i + 1 >= arguments.size())
                throw std::invalid_argument(std::string(option) + " needs a value");
            return arguments[++i];
        };
        if (argument == "--help" || argument == "-h") {
            command.help = true;
        } else if (argument == "--size") {
            const std::string& size = value("--size");
            const std::size_t x = size.find('x');
            if (x == std::string::npos)
                throw std::invalid_argument("--size takes WIDTHxHEIGHT, not '" + size + "'");
            single.width = parseFloatArgument(size.substr(0, x), "--size");
            single.height = parseFloatArgument(size.substr(x + 1), "--size");
            sized = true;
        } else if (argument == "--scale") {
            single.scale = parseFloatArgument(value("--scale"), "--scale");
            scaled = true;
        } else if (argument == "--jobs") {
            jobList = value("--jobs");
        } else if (argument.size() > 1 && argument.front() == '-') {
            throw std::invalid_argument("unknown option " + argument);
        } else {
            files.push_back(argument);
        }
    }
    if (command.help)
        return command;
    if (!jobList.empty()) {
        if (!files.empty() || sized || scaled)
            throw std::invalid_argument("--jobs takes no other arguments");
        command.jobs = ArtRenderJob::parseList(readWholeFile(jobList));
        return command;
    }
    if (files.size() != 2)
        throw std::invalid_argument("expected INPUT.svg and OUTPUT.png");
    single.input = files[0];
    single.output = files[1];
    single.validate();
    command.jobs.push_back(std::move(single));
    return command;
}

std::string ArtRenderCommand::usage() {
    return "usage: halvo_artrender INPUT.svg OUTPUT.png [--size WIDTHxHEIGHT] [--scale S]\n"
           "       halvo_artrender --jobs LIST   (lines: input<TAB>output<TAB>width<TAB>height<TAB>scale)\n";
}

int ArtRenderCommand::run(std::ostream& errors) const {
    int failures = 0;
    for (const ArtRenderJob& job : jobs)
        if (!runJob(job, errors))
            ++failures;
    return failures == 0 ? 0 : 1;
}

bool ArtRenderCommand::runJob(const ArtRenderJob& job, std::ostream& errors) {
    Toolkit::SVG svg;
    if (!svg.initFromFile(job.input.c_str())) {
        errors << "halvo_artrender: cannot read " << job.input << "\n";
        return false;
    }
    Toolkit::Bitmap bitmap;
    if (!ArtRenderer::render(svg, job.width, job.height, job.scale, bitmap)) {
        errors << "halvo_artrender: " << job.input << " has no size or cannot be rendered at " << job.width
               << "x" << job.height << " scale " << job.scale << "\n";
        return false;
    }
    std::vector<std::uint8_t> png;
    if (!bitmap.encodePng(png) || !writeThroughTemporary(job.output, png)) {
        errors << "halvo_artrender: cannot write " << job.output << "\n";
        return false;
    }
    return true;
}

} // namespace halvo::tools
