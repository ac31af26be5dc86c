#pragma once
// Pixel memory for drawing tests (R, G, B, A premultiplied, as the product's bitmaps) with the
// statistics the tests check instead of golden images: probes, alpha mass, centroid, ink bounds.

#include "toolkit_multiwindow/graphics/Canvas.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace halvo::test {

class PixelTarget {
  public:
    PixelTarget(int width, int height)
        : width_(width), height_(height), pixels_(size_t(width) * height * 4, 0) {}

    int width() const { return width_; }
    int height() const { return height_; }
    uint8_t* data() { return pixels_.data(); }
    size_t rowBytes() const { return size_t(width_) * 4; }
    Toolkit::graphics::ImageView view() const { return {pixels_.data(), width_, height_, rowBytes()}; }

    const uint8_t* at(int x, int y) const { return &pixels_[(size_t(y) * width_ + x) * 4]; }
    uint8_t* at(int x, int y) { return &pixels_[(size_t(y) * width_ + x) * 4]; }
    void fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        for (size_t i = 0; i < pixels_.size(); i += 4) {
            pixels_[i] = r, pixels_[i + 1] = g, pixels_[i + 2] = b, pixels_[i + 3] = a;
        }
    }

    // Sum of one channel over the image, in units of full pixels (255 = 1).
    double mass(int channel = 3) const {
        double sum = 0.0;
        for (size_t i = channel; i < pixels_.size(); i += 4)
            sum += pixels_[i] / 255.0;
        return sum;
    }
    // Weighted centre of one channel, at pixel centres.
    void centroid(double& cx, double& cy, int channel = 3) const {
        double sum = 0.0, sx = 0.0, sy = 0.0;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const double w = at(x, y)[channel];
                sum += w, sx += w * (x + 0.5), sy += w * (y + 0.5);
            }
        cx = sum > 0 ? sx / sum : 0.0;
        cy = sum > 0 ? sy / sum : 0.0;
    }
    // Standard deviation of the alpha mass along x (sum over rows).
    double spreadX() const {
        double cx = 0.0, cy = 0.0;
        centroid(cx, cy);
        double sum = 0.0, var = 0.0;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const double w = at(x, y)[3];
                sum += w, var += w * (x + 0.5 - cx) * (x + 0.5 - cx);
            }
        return sum > 0 ? std::sqrt(var / sum) : 0.0;
    }
    struct Box {
        int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive; all 0 when blank
    };
    Box inkBounds(int threshold = 0) const {
        Box b{width_, height_, 0, 0};
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (at(x, y)[3] > threshold) {
                    b.left = std::min(b.left, x), b.top = std::min(b.top, y);
                    b.right = std::max(b.right, x + 1), b.bottom = std::max(b.bottom, y + 1);
                }
        return b.right == 0 ? Box{} : b;
    }

  private:
    int width_, height_;
    std::vector<uint8_t> pixels_;
};

} // namespace halvo::test
