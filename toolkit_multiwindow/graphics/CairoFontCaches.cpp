#include "toolkit_multiwindow/graphics/CairoFontCaches.h"

#include "platform/ModuleResources.h"

#include <cairo.h>

#include <chrono>

namespace Toolkit::graphics {

void CairoFontCaches::releaseAtModuleExit() noexcept {
    platform::ModuleResources::endAtModuleExit(&CairoFontCaches::releaseHeldFonts);
}

void CairoFontCaches::releaseHeldFonts() noexcept {
    // "@cairo:" names Cairo's own face, which needs no font file and no code of ours.
    cairo_font_face_t* face =
        cairo_toy_font_face_create("@cairo:", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_matrix_t device;
    cairo_matrix_init_identity(&device);
    // A fraction of its own per call: sizes met before would be taken back out of the cache and put
    // in again, pushing nothing out.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const double fraction = static_cast<double>(now.count() % 1000003) / 1000003.0;
    for (int i = 0; i <= kHeldFonts; ++i) {
        const double size = 1.0 + i + fraction;
        cairo_matrix_t matrix;
        cairo_matrix_init_scale(&matrix, size, size);
        cairo_scaled_font_destroy(cairo_scaled_font_create(face, &matrix, &device, options));
    }
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(face);
}

} // namespace Toolkit::graphics
