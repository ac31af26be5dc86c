#pragma once
// One picture to render: an SVG file drawn into a PNG of a given size in units at a pixel scale.

#include <string>
#include <string_view>
#include <vector>

namespace halvo::tools {

class ArtRenderJob {
  public:
    // Largest side in pixels a job may ask for; keeps a typo from allocating gigabytes.
    static constexpr int kMaxPixelSide = 8192;

    // One job per line of a list: input, output, width, height and scale separated by tabs
    // (paths may hold spaces); empty lines and lines starting with '#' are skipped. A width and
    // height of 0 take the document's own size. Throws std::invalid_argument naming the line.
    static std::vector<ArtRenderJob> parseList(std::string_view text);
    // Throws std::invalid_argument for sizes below 0, a scale not above 0 (or not finite), or
    // more pixels than kMaxPixelSide on a side once the size is known.
    void validate() const;

    std::string input;
    std::string output;
    float width = 0.0f;  // units; 0: the document's width
    float height = 0.0f; // units; 0: the document's height
    float scale = 1.0f;  // pixels per unit
};

} // namespace halvo::tools
