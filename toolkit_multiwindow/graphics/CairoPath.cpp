#include "toolkit_multiwindow/graphics/CairoPath.h"

#include "toolkit_multiwindow/graphics/Matrix.h"

#include <cstddef>

namespace Toolkit::graphics {

void CairoPath::emit(cairo_t* cr, const Path& path, const Matrix* transform) {
    // Every fill, stroke and clip consumes Cairo's path, so each emit starts on an empty one.
    Bounds box;
    if (!transform && isPlainRectangle(path, box)) {
        cairo_rectangle(cr, box.left, box.top, box.right - box.left, box.bottom - box.top);
        return;
    }
    const auto& pts = path.points();
    auto at = [&](size_t i) {
        Point p = pts[i];
        if (transform)
            transform->map(p.x, p.y);
        return p;
    };
    size_t p = 0;
    Point last{};
    for (Path::Verb v : path.verbs()) {
        switch (v) {
        case Path::Verb::Move:
            last = at(p++);
            cairo_move_to(cr, last.x, last.y);
            break;
        case Path::Verb::Line:
            last = at(p++);
            cairo_line_to(cr, last.x, last.y);
            break;
        case Path::Verb::Quad: {
            const Point c = at(p), e = at(p + 1);
            cairo_curve_to(cr, last.x + 2.0 / 3.0 * (c.x - last.x), last.y + 2.0 / 3.0 * (c.y - last.y),
                           e.x + 2.0 / 3.0 * (c.x - e.x), e.y + 2.0 / 3.0 * (c.y - e.y), e.x, e.y);
            last = e;
            p += 2;
            break;
        }
        case Path::Verb::Cubic: {
            const Point c1 = at(p), c2 = at(p + 1), e = at(p + 2);
            cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, e.x, e.y);
            last = e;
            p += 3;
            break;
        }
        case Path::Verb::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

} // namespace Toolkit::graphics
