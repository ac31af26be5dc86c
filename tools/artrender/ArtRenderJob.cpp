#include "tools/artrender/ArtRenderJob.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace halvo::tools {
namespace {

float parseNumber(std::string_view text, std::size_t line, const char* what) {
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty())
        throw std::invalid_argument("line " + std::to_string(line) + ": " + what + " is not a number: '" +
                                    std::string(text) + "'");
    return value;
}

std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

} // namespace

std::vector<ArtRenderJob> ArtRenderJob::parseList(std::string_view text) {
    std::vector<ArtRenderJob> jobs;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::vector<std::string_view> fields = splitTabs(line);
        if (fields.size() != 5)
            throw std::invalid_argument("line " + std::to_string(lineNumber) +
                                        ": expected 5 tab-separated fields, found " +
                                        std::to_string(fields.size()));
        ArtRenderJob job;
        job.input = std::string(fields[0]);
        job.output = std::string(fields[1]);
        if (job.input.empty() || job.output.empty())
            throw std::invalid_argument("line " + std::to_string(lineNumber) + ": empty file name");
        job.width = parseNumber(fields[2], lineNumber, "the width");
        job.height = parseNumber(fields[3], lineNumber, "the height");
        job.scale = parseNumber(fields[4], lineNumber, "the scale");
        try {
            job.validate();
        } catch (const std::invalid_argument& error) {
            throw std::invalid_argument("line " + std::to_string(lineNumber) + ": " + error.what());
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

void ArtRenderJob::validate() const {
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0.0f || height < 0.0f)
        throw std::invalid_argument("the size must be finite and not below 0");
    if (!std::isfinite(scale) || !(scale > 0.0f))
        throw std::invalid_argument("the scale must be above 0");
    if (width * scale > float(kMaxPixelSide) || height * scale > float(kMaxPixelSide))
        throw std::invalid_argument("more than " + std::to_string(kMaxPixelSide) + " pixels on a side");
}

} // namespace halvo::tools
