#include "toolkit_multiwindow/drawing/Rect.h"

#include <algorithm>

namespace Toolkit {

namespace {

struct Edges {
    float left;
    float top;
    float right;
    float bottom;
};

Edges normalised(float x, float y, float width, float height) {
    return {std::min(x, x + width), std::min(y, y + height), std::max(x, x + width), std::max(y, y + height)};
}

bool isEmpty(const Edges& e) {
    return !(e.right > e.left && e.bottom > e.top);
}

} // namespace

bool Rect::contains(float px, float py) const {
    const Edges e = normalised(x, y, width, height);
    return e.left <= px && px < e.right && e.top <= py && py < e.bottom;
}

bool Rect::contains(float ox, float oy, float owidth, float oheight) const {
    const Edges outer = normalised(x, y, width, height);
    const Edges inner = normalised(ox, oy, owidth, oheight);
    if (isEmpty(outer) || isEmpty(inner))
        return false;
    return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool Rect::intersects(float ox, float oy, float owidth, float oheight) const {
    const Edges a = normalised(x, y, width, height);
    const Edges b = normalised(ox, oy, owidth, oheight);
    // Strict comparisons: touching edges and empty rectangles never intersect.
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

void Rect::move(float dx, float dy) {
    x += dx;
    y += dy;
}

Rect Rect::moved(float dx, float dy) const {
    Rect r = *this;
    r.move(dx, dy);
    return r;
}

void Rect::scale(float sx, float sy) {
    width *= sx;
    height *= sy;
}

Rect Rect::scaled(float sx, float sy) const {
    Rect r = *this;
    r.scale(sx, sy);
    return r;
}

// The amounts are limited from above only: layout code relies on a negative amount growing the rest.
Rect Rect::removeFromLeft(float amount) {
    const float a = std::min(width, amount);
    const Rect piece(x, y, a, height);
    x += a;
    width -= a;
    return piece;
}

Rect Rect::removeFromRight(float amount) {
    const float a = std::min(width, amount);
    const Rect piece(x + width - a, y, a, height);
    width -= a;
    return piece;
}

Rect Rect::removeFromTop(float amount) {
    const float a = std::min(height, amount);
    const Rect piece(x, y, width, a);
    y += a;
    height -= a;
    return piece;
}

Rect Rect::removeFromBottom(float amount) {
    const float a = std::min(height, amount);
    const Rect piece(x, y + height - a, width, a);
    height -= a;
    return piece;
}

Rect Rect::getUnion(const Rect& other) const {
    const float left = std::min(x, other.x);
    const float top = std::min(y, other.y);
    const float right = std::max(x + width, other.x + other.width);
    const float bottom = std::max(y + height, other.y + other.height);
    return Rect(left, top, right - left, bottom - top);
}

Rect Rect::expanded(float d) const {
    return Rect(x - d, y - d, std::max(0.0f, width + 2.0f * d), std::max(0.0f, height + 2.0f * d));
}

Rect Rect::reduced(float d) const {
    return Rect(x + d, y + d, std::max(0.0f, width - 2.0f * d), std::max(0.0f, height - 2.0f * d));
}

} // namespace Toolkit
