#pragma once
// Renders an SVG document into a bitmap through the painter, the same drawing path the editor
// uses. The document is fitted into the requested size (kept in proportion, centred) on a
// transparent ground; the bitmap carries the pixel scale, so its size in units is the request.

#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/SVG.h"

namespace halvo::tools {

class ArtRenderer {
  public:
    // False (and `out` untouched) for a document without a size, a size or scale that is not
    // finite and above 0, or a bitmap that cannot be had. A width or height of 0 takes the
    // document's own.
    static bool render(const Toolkit::SVG& svg, float width, float height, float scale, Toolkit::Bitmap& out);
};

} // namespace halvo::tools
