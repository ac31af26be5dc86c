#include "tools/vst3host/PngFile.h"

#include "tools/vst3host/HostFailure.h"

#include <dlfcn.h>
#include <png.h>

#include <memory>
#include <string>

namespace halvo::vst3host {

void writePng(const std::filesystem::path& file, int width, int height,
              const std::vector<std::uint32_t>& pixels) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw HostFailure("a screenshot of " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels has " + std::to_string(pixels.size()) + " values");
    const std::unique_ptr<void, int (*)(void*)> library(dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL),
                                                        dlclose);
    if (!library)
        throw HostFailure("libpng16.so.16 is not installed: no screenshot");
    using WriteFn = decltype(&png_image_write_to_file);
    using FreeFn = decltype(&png_image_free);
    auto write = reinterpret_cast<WriteFn>(dlsym(library.get(), "png_image_write_to_file"));
    auto release = reinterpret_cast<FreeFn>(dlsym(library.get(), "png_image_free"));
    if (write == nullptr || release == nullptr)
        throw HostFailure("libpng16.so.16 has no simplified writing interface");
    std::vector<std::uint8_t> rgb(pixels.size() * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        rgb[i * 3] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const int written = write(&image, file.c_str(), 0, rgb.data(), width * 3, nullptr);
    const std::string message = image.message;
    release(&image);
    if (written == 0)
        throw HostFailure("writing " + file.string() + " failed: " + message);
}

} // namespace halvo::vst3host
