#include "tools/artrender/ArtRenderer.h"

#include "toolkit_multiwindow/drawing/Painter.h"
#include "tools/artrender/ArtRenderJob.h"

#include <algorithm>
#include <cmath>

namespace halvo::tools {

bool ArtRenderer::render(const Toolkit::SVG& svg, float width, float height, float scale,
                         Toolkit::Bitmap& out) {
    const float documentWidth = svg.width();
    const float documentHeight = svg.height();
    if (!(documentWidth > 0.0f) || !(documentHeight > 0.0f) || !std::isfinite(documentWidth) ||
        !std::isfinite(documentHeight))
        return false;
    if (width == 0.0f)
        width = documentWidth;
    if (height == 0.0f)
        height = documentHeight;
    if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(scale) || !(width > 0.0f) ||
        !(height > 0.0f) || !(scale > 0.0f))
        return false;
    const float pixelWidth = std::round(width * scale);
    const float pixelHeight = std::round(height * scale);
    if (pixelWidth < 1.0f || pixelHeight < 1.0f || pixelWidth > float(ArtRenderJob::kMaxPixelSide) ||
        pixelHeight > float(ArtRenderJob::kMaxPixelSide))
        return false;

    Toolkit::Bitmap bitmap;
    if (!bitmap.init(int(pixelWidth), int(pixelHeight), 4, 2, scale))
        return false;
    Toolkit::Painter painter;
    painter.init(bitmap);
    // The canvas carries the whole scale, so strokes grow with the shapes (the painter's own
    // scale argument leaves stroke widths as parsed).
    const float fit = std::min(width / documentWidth, height / documentHeight);
    painter.translate((width - documentWidth * fit) * 0.5f, (height - documentHeight * fit) * 0.5f);
    painter.scale(fit, fit);
    painter.drawSVG(svg, 0.0f, 0.0f, 1.0f, 1.0f);
    painter.flush();
    out = bitmap;
    return true;
}

} // namespace halvo::tools
