#pragma once

// How a draw paints: style, colour or gradient, stroke geometry, blend mode, path effects and
// image filters. A plain value; copying it shares the gradient.

#include "toolkit_multiwindow/graphics/DrawingConstants.h"
#include "toolkit_multiwindow/graphics/Gradient.h"
#include "toolkit_multiwindow/graphics/ImageFilter.h"
#include "toolkit_multiwindow/graphics/Matrix.h"
#include "toolkit_multiwindow/graphics/PathEffect.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Toolkit::graphics {

struct Paint {
    drawing::PaintStyle style = drawing::PaintStyle::Fill;
    uint32_t color = 0xff000000u; // unpremultiplied 0xAARRGGBB; its alpha also scales a gradient
    double strokeWidth = 0.0;     // 0: a hairline of one device pixel
    double strokeMiter = 4.0;
    drawing::StrokeCap cap = drawing::StrokeCap::Butt;
    drawing::StrokeJoin join = drawing::StrokeJoin::Miter;
    bool antiAlias = true;
    drawing::BlendMode blendMode = drawing::BlendMode::SrcOver;
    std::shared_ptr<const Gradient> shader;
    Matrix shaderMatrix;                 // maps the gradient's own space into the paint's units
    std::vector<PathEffect> pathEffects; // applied in order
    ImageFilter imageFilter;
};

} // namespace Toolkit::graphics
