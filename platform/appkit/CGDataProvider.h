#pragma once
// Core Graphics data provider over memory someone else owns (CGDataProviderCreateWithData
// without a release callback): the bytes must outlive every image made from it.

#include "platform/appkit/NSObject.h"

#include <cstddef>

namespace platform {

class CGDataProvider : public NSObject {
  public:
    CGDataProvider(const void* data, std::size_t size)
        : bytes(static_cast<const unsigned char*>(data)), length(size) {}

    const unsigned char* data() const noexcept { return bytes; }
    std::size_t size() const noexcept { return length; }

  private:
    const unsigned char* bytes;
    std::size_t length;
};

} // namespace platform
