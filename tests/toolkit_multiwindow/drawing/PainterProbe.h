#pragma once
// A painter drawing into a fresh bitmap, with the probes the painter tests check instead of
// golden images: premultiplied pixels, alpha mass, ink bounds and centroid.

#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/FontCache.h"
#include "toolkit_multiwindow/drawing/Painter.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace painter_test {

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive; all 0 when blank
    bool operator==(const Box&) const = default;
};

struct Scene {
    explicit Scene(int width, int height, float scale = 1.0f) {
        bitmap.init(width, height, 4, 2, scale);
        painter.init(bitmap);
    }

    // Premultiplied R, G, B, A bytes of one pixel.
    const uint8_t* at(int x, int y) const {
        return static_cast<const uint8_t*>(bitmap.pixels()) + static_cast<size_t>(y) * bitmap.rowBytes() +
               static_cast<size_t>(x) * 4;
    }
    int alpha(int x, int y) const { return at(x, y)[3]; }

    Box inkBounds(int threshold = 0) const {
        Box b{bitmap.pixelWidth(), bitmap.pixelHeight(), 0, 0};
        for (int y = 0; y < bitmap.pixelHeight(); ++y)
            for (int x = 0; x < bitmap.pixelWidth(); ++x)
                if (alpha(x, y) > threshold) {
                    b.left = std::min(b.left, x), b.top = std::min(b.top, y);
                    b.right = std::max(b.right, x + 1), b.bottom = std::max(b.bottom, y + 1);
                }
        return b.right == 0 ? Box{} : b;
    }
    // Sum of one channel in units of full pixels (255 = 1).
    double mass(int channel = 3) const {
        double sum = 0.0;
        for (int y = 0; y < bitmap.pixelHeight(); ++y)
            for (int x = 0; x < bitmap.pixelWidth(); ++x)
                sum += at(x, y)[channel] / 255.0;
        return sum;
    }
    // Alpha-weighted centre, at pixel centres.
    void centroid(double& cx, double& cy) const {
        double sum = 0.0, sx = 0.0, sy = 0.0;
        for (int y = 0; y < bitmap.pixelHeight(); ++y)
            for (int x = 0; x < bitmap.pixelWidth(); ++x) {
                const double w = alpha(x, y);
                sum += w, sx += w * (x + 0.5), sy += w * (y + 0.5);
            }
        cx = sum > 0 ? sx / sum : 0.0;
        cy = sum > 0 ? sy / sum : 0.0;
    }
    bool isBlank() const { return inkBounds() == Box{}; }

    Toolkit::Bitmap bitmap;
    Toolkit::Painter painter;
};

inline constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// Registers a DejaVu face in the font cache under its file name; false when the package with
// the test fonts is missing.
inline bool registerFont(const std::string& file) {
    std::ifstream in(kFontFolder + file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return false;
    auto cache = Toolkit::FontCache::getInstance();
    return cache->contains(file.c_str()) ||
           cache->add(file.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
}

} // namespace painter_test
