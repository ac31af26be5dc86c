#pragma once

#include <string_view>

namespace Toolkit::svg {

class PathBuilder;

// The path data grammar ("d"): every command in absolute and relative form, implicit repeats,
// the smooth forms reflecting the previous control point. As SVG asks, a path is drawn up to
// its first error and the rest is ignored.
class PathDataParser {
  public:
    static void parse(std::string_view data, PathBuilder& builder);
};

} // namespace Toolkit::svg
