#include "toolkit_multiwindow/graphics/ColorOrder.h"

#include <algorithm>

namespace Toolkit::graphics {

namespace {
constexpr double kByte = 1.0 / 255.0;
double channel(uint32_t argb, int shift) {
    return static_cast<double>((argb >> shift) & 0xffu) * kByte;
}
} // namespace

void ColorOrder::setSource(cairo_t* cr, uint32_t argb, double alphaScale) noexcept {
    const double a = std::clamp(channel(argb, 24) * alphaScale, 0.0, 1.0);
    cairo_set_source_rgba(cr, channel(argb, 0), channel(argb, 8), channel(argb, 16), a);
}

cairo_pattern_t* ColorOrder::solidPattern(uint32_t argb) noexcept {
    return cairo_pattern_create_rgba(channel(argb, 0), channel(argb, 8), channel(argb, 16),
                                     channel(argb, 24));
}

void ColorOrder::addStop(cairo_pattern_t* pattern, double offset, uint32_t argb) noexcept {
    cairo_pattern_add_color_stop_rgba(pattern, offset, channel(argb, 0), channel(argb, 8), channel(argb, 16),
                                      channel(argb, 24));
}

void ColorOrder::setMeshCornerColor(cairo_pattern_t* mesh, unsigned corner, uint32_t argb) noexcept {
    cairo_mesh_pattern_set_corner_color_rgba(mesh, corner, channel(argb, 0), channel(argb, 8),
                                             channel(argb, 16), channel(argb, 24));
}

void ColorOrder::premultiplied(uint32_t argb, double alphaScale, float out[4]) noexcept {
    const double a = std::clamp(channel(argb, 24) * alphaScale, 0.0, 1.0);
    out[0] = static_cast<float>(channel(argb, 16) * a);
    out[1] = static_cast<float>(channel(argb, 8) * a);
    out[2] = static_cast<float>(channel(argb, 0) * a);
    out[3] = static_cast<float>(a);
}

} // namespace Toolkit::graphics
