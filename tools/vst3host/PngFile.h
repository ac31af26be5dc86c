#pragma once
// Writing a screenshot as an 8-bit RGB PNG file. libpng is loaded at run time, like the X
// libraries, so the host still runs where it is not installed; only writing fails then.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace halvo::vst3host {

// pixels: width × height values 0xAARRGGBB, row by row (alpha dropped). Throws HostFailure.
void writePng(const std::filesystem::path& file, int width, int height,
              const std::vector<std::uint32_t>& pixels);

} // namespace halvo::vst3host
