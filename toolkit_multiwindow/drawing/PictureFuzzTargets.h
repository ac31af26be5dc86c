#pragma once
// One entry per picture reader taking raw bytes, in the shape libFuzzer calls
// (LLVMFuzzerTestOneInput) and the replay test feeds: header, size cap, allocation and decode,
// then the same bytes through Bitmap. Hostile bytes must never crash or allocate past the cap.

#include <cstddef>
#include <cstdint>

namespace Toolkit {

class PictureFuzzTargets {
  public:
    // Each returns 0, as libFuzzer expects; the work is the point.
    static int png(const std::uint8_t* data, std::size_t size);
    static int jpeg(const std::uint8_t* data, std::size_t size);
    static int webp(const std::uint8_t* data, std::size_t size);
    // By signature, as Bitmap::initFromData chooses.
    static int anyPicture(const std::uint8_t* data, std::size_t size);
};

} // namespace Toolkit
