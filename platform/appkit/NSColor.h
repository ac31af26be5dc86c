#pragma once
// AppKit's NSColor, as far as windows use it: a background colour, unpremultiplied components.

namespace platform {

class NSColor {
  public:
    NSColor(double r, double g, double b, double a) : red(r), green(g), blue(b), alpha(a) {}
    static NSColor clearColor() { return {0, 0, 0, 0}; }
    static NSColor windowBackgroundColor() { return {0.93, 0.93, 0.93, 1}; }

    double redComponent() const noexcept { return red; }
    double greenComponent() const noexcept { return green; }
    double blueComponent() const noexcept { return blue; }
    double alphaComponent() const noexcept { return alpha; }

  private:
    double red, green, blue, alpha;
};

} // namespace platform
