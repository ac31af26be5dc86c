#include "toolkit_multiwindow/graphics/ImageFilter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Toolkit::graphics {

namespace {

// Below this the original leaves the image as it is.
constexpr double kMinSigma = 0.03;
constexpr double kSigmaReach = 3.0;
// The original's largest blur sigma, in device pixels.
constexpr double kMaxSigma = 532.0;
// From this sigma on, three box blurs stand in for the Gaussian (their whole-pixel sizes
// then match the variance within 2%).
constexpr double kBoxBlurSigma = 8.0;
// Filters may spread a draw this far at most (device pixels); it bounds the scratch layers.
constexpr double kMaxReach = 512.0;

std::vector<float> gaussianKernel(double sigma) {
    const int radius = static_cast<int>(std::ceil(kSigmaReach * sigma));
    std::vector<float> k(static_cast<size_t>(2 * radius + 1));
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i) {
        const double v = std::exp(-(i * i) / (2.0 * sigma * sigma));
        k[static_cast<size_t>(i + radius)] = static_cast<float>(v);
        sum += v;
    }
    for (float& v : k)
        v = static_cast<float>(v / sum);
    return k;
}

// The box size whose three passes have the variance closest to sigma squared. (The SVG rule,
// floor(sigma * 3 * sqrt(2 pi) / 4 + 0.5), comes out about 10% narrow.)
int boxWindow(double sigma) {
    auto variance = [](double d) {
        return static_cast<int>(d) % 2 == 1 ? (d * d - 1.0) / 4.0
                                            : (2.0 * (d * d - 1.0) + (d + 1.0) * (d + 1.0) - 1.0) / 12.0;
    };
    const double target = sigma * sigma;
    int best = 1;
    const int guess = static_cast<int>(std::sqrt(4.0 * target + 1.0));
    for (int d = std::max(1, guess - 1); d <= guess + 1; ++d)
        if (std::fabs(variance(d) - target) < std::fabs(variance(best) - target))
            best = d;
    return best;
}

// Pixels of `channels` floats over a rectangle; the blur works on every channel alike.
struct Plane {
    float* data;
    int width, height, channels;
    float* pixel(int x, int y) const {
        return data + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                          static_cast<size_t>(channels);
    }
};

// One Gaussian pass along rows (horizontal) or columns; outside the layer is transparent.
void gaussianPass(const Plane& layer, double sigma, bool horizontal) {
    const std::vector<float> k = gaussianKernel(sigma);
    const int radius = static_cast<int>(k.size() / 2);
    const int n = layer.channels;
    const int lines = horizontal ? layer.height : layer.width;
    const int length = horizontal ? layer.width : layer.height;
    std::vector<float> in(static_cast<size_t>(length) * static_cast<size_t>(n));
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < length; ++i) {
            const float* p = horizontal ? layer.pixel(i, line) : layer.pixel(line, i);
            for (int c = 0; c < n; ++c)
                in[static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(c)] = p[c];
        }
        for (int i = 0; i < length; ++i) {
            float acc[4] = {0, 0, 0, 0};
            const int j0 = std::max(0, i - radius), j1 = std::min(length - 1, i + radius);
            for (int j = j0; j <= j1; ++j) {
                const float w = k[static_cast<size_t>(j - i + radius)];
                for (int c = 0; c < n; ++c)
                    acc[c] +=
                        w * in[static_cast<size_t>(j) * static_cast<size_t>(n) + static_cast<size_t>(c)];
            }
            float* out = horizontal ? layer.pixel(i, line) : layer.pixel(line, i);
            for (int c = 0; c < n; ++c)
                out[c] = acc[c];
        }
    }
}

// Box average over rows [y - lo, y + hi] (transparent outside) of `rows` rows of `rowFloats`
// floats; rows lie inStride and outStride floats apart. The running sums of a whole row advance
// together, so neighbouring columns never wait for each other and the additions vectorise.
void slideBox(const float* in, size_t inStride, float* out, size_t outStride, int rowFloats, int rows, int lo,
              int hi, std::vector<double>& sum) {
    const auto width = static_cast<size_t>(rowFloats);
    sum.assign(width, 0.0);
    for (int y = 0; y <= std::min(hi, rows - 1); ++y) {
        const float* r = in + static_cast<size_t>(y) * inStride;
        for (size_t k = 0; k < width; ++k)
            sum[k] += r[k];
    }
    const double scale = 1.0 / (lo + hi + 1);
    for (int y = 0; y < rows; ++y) {
        float* o = out + static_cast<size_t>(y) * outStride;
        for (size_t k = 0; k < width; ++k)
            o[k] = static_cast<float>(sum[k] * scale);
        if (y + 1 + hi < rows) {
            const float* r = in + static_cast<size_t>(y + 1 + hi) * inStride;
            for (size_t k = 0; k < width; ++k)
                sum[k] += r[k];
        }
        if (y - lo >= 0) {
            const float* r = in + static_cast<size_t>(y - lo) * inStride;
            for (size_t k = 0; k < width; ++k)
                sum[k] -= r[k];
        }
    }
}

// Scratch memory one blur pass reuses from strip to strip.
struct BoxScratch {
    std::vector<float> a, b, transposed;
    std::vector<double> sum;
};

// Three box blurs of window d down a strip of columns (rows `stride` floats apart, rowFloats
// wide), in place.
void boxStrip(float* data, size_t stride, int rowFloats, int rows, int d, BoxScratch& s) {
    const auto width = static_cast<size_t>(rowFloats);
    s.a.resize(width * static_cast<size_t>(rows));
    s.b.resize(s.a.size());
    const int lo1 = d / 2, hi1 = d % 2 == 1 ? d / 2 : d / 2 - 1;
    const int lo2 = d % 2 == 1 ? d / 2 : d / 2 - 1, hi2 = d / 2;
    slideBox(data, stride, s.a.data(), width, rowFloats, rows, lo1, hi1, s.sum);
    slideBox(s.a.data(), width, s.b.data(), width, rowFloats, rows, lo2, hi2, s.sum);
    slideBox(s.b.data(), width, data, stride, rowFloats, rows, d / 2, d / 2, s.sum);
}

// Copies `rows` rows of `columns` n-float pixels (rows inStride floats apart) into out with the
// axes swapped (out rows outStride floats apart). Tiles keep both sides in the cache.
void transpose(const float* in, size_t inStride, float* out, size_t outStride, int columns, int rows, int n) {
    constexpr int kTile = 16;
    const auto pixel = static_cast<size_t>(n);
    for (int y0 = 0; y0 < rows; y0 += kTile)
        for (int x0 = 0; x0 < columns; x0 += kTile) {
            const int y1 = std::min(y0 + kTile, rows), x1 = std::min(x0 + kTile, columns);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const float* from =
                        in + static_cast<size_t>(y) * inStride + static_cast<size_t>(x) * pixel;
                    float* to = out + static_cast<size_t>(x) * outStride + static_cast<size_t>(y) * pixel;
                    for (size_t c = 0; c < pixel; ++c)
                        to[c] = from[c];
                }
        }
}

// One pass along rows (horizontal) or columns; outside the layer is transparent. Small sigmas
// use the Gaussian kernel; larger ones three box blurs (the SVG approximation the original also
// uses), whose cost does not grow with sigma. The boxes run over strips, so the scratch memory
// stays small whatever the layer's size.
void blurPass(const Plane& layer, double sigma, bool horizontal) {
    if (!(sigma >= kMinSigma) || layer.width <= 0 || layer.height <= 0)
        return;
    if (sigma < kBoxBlurSigma) {
        gaussianPass(layer, sigma, horizontal);
        return;
    }
    constexpr int kStripFloats = 256;
    constexpr int kStripRows = 32;
    const int d = boxWindow(sigma);
    const int n = layer.channels;
    const auto rowFloats = static_cast<size_t>(layer.width) * static_cast<size_t>(n);
    BoxScratch scratch;
    if (!horizontal) {
        for (size_t x0 = 0; x0 < rowFloats; x0 += kStripFloats)
            boxStrip(layer.data + x0, rowFloats,
                     static_cast<int>(std::min<size_t>(kStripFloats, rowFloats - x0)), layer.height, d,
                     scratch);
        return;
    }
    // Along rows: a strip of rows, transposed, is blurred down its columns and put back.
    for (int y0 = 0; y0 < layer.height; y0 += kStripRows) {
        const int rows = std::min(kStripRows, layer.height - y0);
        const auto stripFloats = static_cast<size_t>(rows) * static_cast<size_t>(n);
        scratch.transposed.resize(stripFloats * static_cast<size_t>(layer.width));
        float* strip = layer.data + static_cast<size_t>(y0) * rowFloats;
        transpose(strip, rowFloats, scratch.transposed.data(), stripFloats, layer.width, rows, n);
        boxStrip(scratch.transposed.data(), stripFloats, static_cast<int>(stripFloats), layer.width, d,
                 scratch);
        transpose(scratch.transposed.data(), stripFloats, strip, rowFloats, rows, layer.width, n);
    }
}

void mappedSigmas(const Matrix& ctm, double sx, double sy, double& outX, double& outY) {
    double vx = sx, vy = sy;
    ctm.mapVector(vx, vy);
    outX = std::min(std::fabs(vx), kMaxSigma);
    outY = std::min(std::fabs(vy), kMaxSigma);
}

void blur(const Plane& plane, double sx, double sy) {
    blurPass(plane, sx, true);
    blurPass(plane, sy, false);
}

void blur(FilterLayer& layer, double sx, double sy) {
    blur(Plane{layer.rgba.data(), layer.width, layer.height, 4}, sx, sy);
}

void dropShadow(FilterLayer& layer, double sigmaX, double sigmaY, double dx, double dy, uint32_t argb) {
    // Only the input's alpha shapes the shadow, so only alpha is blurred.
    std::vector<float> shadow(static_cast<size_t>(layer.width) * static_cast<size_t>(layer.height));
    for (size_t i = 0; i < shadow.size(); ++i)
        shadow[i] = layer.rgba[i * 4 + 3];
    blur(Plane{shadow.data(), layer.width, layer.height, 1}, sigmaX, sigmaY);
    const float a = static_cast<float>(((argb >> 24) & 0xffu) / 255.0);
    const float tint[4] = {static_cast<float>(((argb >> 16) & 0xffu) / 255.0) * a,
                           static_cast<float>(((argb >> 8) & 0xffu) / 255.0) * a,
                           static_cast<float>((argb & 0xffu) / 255.0) * a, a};
    const int ox = static_cast<int>(std::lround(dx)), oy = static_cast<int>(std::lround(dy));
    for (int y = 0; y < layer.height; ++y) {
        for (int x = 0; x < layer.width; ++x) {
            const int sxp = x - ox, syp = y - oy;
            float s[4] = {0, 0, 0, 0};
            if (sxp >= 0 && syp >= 0 && sxp < layer.width && syp < layer.height) {
                const float alpha = shadow[static_cast<size_t>(syp) * static_cast<size_t>(layer.width) +
                                           static_cast<size_t>(sxp)];
                for (int c = 0; c < 4; ++c)
                    s[c] = tint[c] * alpha;
            }
            float* d = layer.pixel(x, y);
            const float inv = 1.0f - d[3];
            for (int c = 0; c < 4; ++c)
                d[c] = d[c] + s[c] * inv;
        }
    }
}

void magnify(FilterLayer& layer, double srcX, double srcY, double srcW, double srcH, double inset) {
    const int width = layer.width, height = layer.height;
    if (width <= 0 || height <= 0 || !(srcW > 0.0) || !(srcH > 0.0))
        return;
    const FilterLayer src = layer;
    const double invInset = inset > 0.0 ? 1.0 / inset : 1.0;
    const double invXZoom = srcW / width, invYZoom = srcH / height;
    // The source rectangle arrives in device space; the layer has its own origin.
    const double offX = srcX - layer.x, offY = srcY - layer.y;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double xDist = std::min(x, width - x - 1) * invInset;
            double yDist = std::min(y, height - y - 1) * invInset;
            double weight;
            // Rounded lens corners: work on a square twice the inset.
            if (xDist < 2.0 && yDist < 2.0) {
                xDist = 2.0 - xDist;
                yDist = 2.0 - yDist;
                const double dist = std::max(2.0 - std::sqrt(xDist * xDist + yDist * yDist), 0.0);
                weight = std::min(dist * dist, 1.0);
            } else {
                weight = std::min(std::min(xDist * xDist, yDist * yDist), 1.0);
            }
            const double xi = weight * (offX + x * invXZoom) + (1.0 - weight) * x;
            const double yi = weight * (offY + y * invYZoom) + (1.0 - weight) * y;
            const int sxp = std::clamp(static_cast<int>(std::floor(xi)), 0, width - 1);
            const int syp = std::clamp(static_cast<int>(std::floor(yi)), 0, height - 1);
            const float* s = src.rgba.data() + (static_cast<size_t>(syp) * width + sxp) * 4;
            std::copy(s, s + 4, layer.pixel(x, y));
        }
    }
}

} // namespace

void ImageFilter::addBlur(double sigmaX, double sigmaY) {
    if (!std::isfinite(sigmaX) || !std::isfinite(sigmaY))
        return;
    steps_.push_back({Kind::Blur, std::max(sigmaX, 0.0), std::max(sigmaY, 0.0), 0, 0, 0, 0});
}

void ImageFilter::addMagnifier(double x, double y, double width, double height, double inset) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
        !std::isfinite(inset) || !(width > 0.0) || !(height > 0.0) || inset < 0.0)
        return;
    steps_.push_back({Kind::Magnifier, x, y, width, height, inset, 0});
}

void ImageFilter::setDropShadow(double blurSigma, double dx, double dy, uint32_t argb) {
    steps_.clear();
    if (!std::isfinite(blurSigma) || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    steps_.push_back({Kind::DropShadow, std::max(blurSigma, 0.0), dx, dy, 0, 0, argb});
}

double ImageFilter::reach(const Matrix& ctm) const noexcept {
    double total = 0.0;
    for (const Step& s : steps_) {
        double sx = 0.0, sy = 0.0;
        if (s.kind == Kind::Blur) {
            mappedSigmas(ctm, s.a, s.b, sx, sy);
            total += kSigmaReach * std::max(sx, sy) + 1.0;
        } else if (s.kind == Kind::DropShadow) {
            mappedSigmas(ctm, s.a, s.a, sx, sy);
            double dx = s.b, dy = s.c;
            ctm.mapVector(dx, dy);
            total += kSigmaReach * std::max(sx, sy) + std::max(std::fabs(dx), std::fabs(dy)) + 1.0;
        }
    }
    return std::min(total, kMaxReach);
}

void ImageFilter::apply(FilterLayer& layer, const Matrix& ctm) const {
    for (const Step& s : steps_) {
        switch (s.kind) {
        case Kind::Blur: {
            double sx = 0.0, sy = 0.0;
            mappedSigmas(ctm, s.a, s.b, sx, sy);
            blur(layer, sx, sy);
            break;
        }
        case Kind::DropShadow: {
            double sx = 0.0, sy = 0.0;
            mappedSigmas(ctm, s.a, s.a, sx, sy);
            double dx = s.b, dy = s.c;
            ctm.mapVector(dx, dy);
            dropShadow(layer, sx, sy, dx, dy, s.argb);
            break;
        }
        case Kind::Magnifier: {
            // The source rectangle follows the canvas matrix (its device bounds).
            double xs[4] = {s.a, s.a + s.c, s.a, s.a + s.c}, ys[4] = {s.b, s.b, s.b + s.d, s.b + s.d};
            for (int i = 0; i < 4; ++i)
                ctm.map(xs[i], ys[i]);
            const double l = *std::min_element(xs, xs + 4), r = *std::max_element(xs, xs + 4);
            const double t = *std::min_element(ys, ys + 4), b = *std::max_element(ys, ys + 4);
            const double inset = s.e * std::sqrt(std::fabs(ctm.determinant()));
            magnify(layer, l, t, r - l, b - t, inset);
            break;
        }
        }
    }
}

} // namespace Toolkit::graphics
