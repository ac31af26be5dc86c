#pragma once
// The SVG reader's fuzz entry in the shape libFuzzer calls (LLVMFuzzerTestOneInput) and the
// replay test feeds: parse the bytes, then walk the whole model checking what the drawing relies
// on. A broken invariant aborts, so a fuzzer reports it like a crash.

#include "toolkit_multiwindow/svg/NSVGimage.h"

#include <cstddef>
#include <cstdint>

namespace Toolkit::svg {

class SvgFuzzTarget {
  public:
    // Returns 0, as libFuzzer expects.
    static int run(const std::uint8_t* data, std::size_t size);

    // Every number finite, every path a start point plus whole cubic segments, gradients with
    // at least two stops in order, paint types within the table.
    static bool modelIsSound(const NSVGimage& image);
};

} // namespace Toolkit::svg
