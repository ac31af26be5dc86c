#pragma once

// Thrown where a script would grow a string, array, table or blob past the sizes below, which no
// editor script comes near, or the engine past its memory limit (SharedState::kMemoryLimit): a
// hostile script is refused long before it takes the host's memory. The dispatch loop turns it into
// a script error that the script can catch; code that knows only std::bad_alloc still answers "out
// of memory".

#include <cstddef>
#include <new>

namespace halvo::script {

class SizeLimitError : public std::bad_alloc {
  public:
    static constexpr size_t kMaxStringBytes = size_t(1) << 24;  // 16 MiB of text
    static constexpr size_t kMaxArrayItems = size_t(1) << 20;   // 16 MiB of values
    static constexpr size_t kMaxTableEntries = size_t(1) << 18; // 16 MiB of hashed slots
    // Pictures reach scripts decoded in bitmaps; a blob of 2048 x 2048 RGBA pixels still fits.
    static constexpr size_t kMaxBlobBytes = size_t(1) << 24;

    explicit SizeLimitError(const char* message) noexcept : message_(message) {}
    const char* what() const noexcept override { return message_; }

  private:
    const char* message_;
};

} // namespace halvo::script
