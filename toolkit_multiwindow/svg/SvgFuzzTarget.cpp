#include "toolkit_multiwindow/svg/SvgFuzzTarget.h"

#include "toolkit_multiwindow/svg/SvgParser.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace Toolkit::svg {

namespace {

bool finite(float v) {
    return std::isfinite(v);
}

bool paintIsSound(const NSVGpaint& paint) {
    switch (paint.type) {
    case NSVG_PAINT_NONE:
    case NSVG_PAINT_COLOR:
        return true;
    case NSVG_PAINT_LINEAR_GRADIENT:
    case NSVG_PAINT_RADIAL_GRADIENT:
        break;
    default:
        return false;
    }
    const NSVGgradient* g = paint.gradient.get();
    if (!g || g->nstops() < 2)
        return false;
    for (float v : g->xform)
        if (!finite(v))
            return false;
    if (!finite(g->fx) || !finite(g->fy))
        return false;
    float previous = 0.0f;
    for (const auto& stop : g->stops) {
        if (!(stop.offset >= previous && stop.offset <= 1.0f))
            return false;
        previous = stop.offset;
    }
    return true;
}

} // namespace

bool SvgFuzzTarget::modelIsSound(const NSVGimage& image) {
    if (!finite(image.width) || !finite(image.height))
        return false;
    for (const NSVGshape& shape : image.shapes) {
        if (shape.paths.empty() || !paintIsSound(shape.fill) || !paintIsSound(shape.stroke))
            return false;
        if (!finite(shape.strokeWidth) || shape.strokeWidth < 0.0f ||
            !(shape.opacity >= 0.0f && shape.opacity <= 1.0f))
            return false;
        for (float d : shape.strokeDashArray)
            if (!finite(d))
                return false;
        for (const NSVGpath& path : shape.paths) {
            if (path.pts.size() < 8 || (path.pts.size() - 2) % 6 != 0)
                return false;
            for (float v : path.pts)
                if (!finite(v))
                    return false;
        }
    }
    return true;
}

int SvgFuzzTarget::run(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto image = SvgParser::parse(text);
    if (image && !modelIsSound(*image))
        std::abort();
    return 0;
}

} // namespace Toolkit::svg
