#pragma once

namespace Toolkit {

// The script's layout rectangle in logical units. Width and height may be negative; the
// measuring operations normalise, the cutting operations work on the raw fields.
class Rect {
  public:
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    Rect() = default;
    Rect(float x, float y, float width, float height) : x(x), y(y), width(width), height(height) {}

    static Rect create(float x, float y, float width, float height) { return Rect(x, y, width, height); }
    Rect copy() const { return *this; }

    float x2() const { return x + width; }
    float y2() const { return y + height; }

    bool contains(float px, float py) const;
    bool contains(float ox, float oy, float owidth, float oheight) const;
    bool intersects(float ox, float oy, float owidth, float oheight) const;

    void move(float dx, float dy);
    Rect moved(float dx, float dy) const;
    void scale(float sx, float sy);
    Rect scaled(float sx, float sy) const;

    Rect removeFromLeft(float amount);
    Rect removeFromRight(float amount);
    Rect removeFromTop(float amount);
    Rect removeFromBottom(float amount);

    Rect getUnion(const Rect& other) const;
    Rect expanded(float d) const;
    Rect reduced(float d) const;
};

} // namespace Toolkit
