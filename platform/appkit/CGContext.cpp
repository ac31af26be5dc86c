#include "platform/appkit/CGContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

CGContext::CGContext(std::uint8_t* pixelData, int w, int h, int bytesPerRow, CGAffineTransform base,
                     CGRect deviceClip)
    : pixels(pixelData), width(w), height(h), rowBytes(bytesPerRow) {
    state.ctm = base;
    state.clip = NSIntersectionRect(deviceClip, CGRectMake(0, 0, w, h));
}

void CGContext::saveGState() {
    if (savedCount < kMaxSavedStates)
        saved[savedCount++] = state;
    else
        ++droppedSaves;
}

void CGContext::restoreGState() {
    if (droppedSaves > 0)
        --droppedSaves;
    else if (savedCount > 0)
        state = saved[--savedCount];
}

void CGContext::scaleCTM(double sx, double sy) noexcept {
    state.ctm.a *= sx;
    state.ctm.d *= sy;
}

void CGContext::translateCTM(double tx, double ty) noexcept {
    state.ctm.tx += state.ctm.a * tx;
    state.ctm.ty += state.ctm.d * ty;
}

CGRect CGContext::toDevice(CGRect rect) const noexcept {
    const auto& m = state.ctm;
    const double x0 = m.a * rect.minX() + m.tx, x1 = m.a * rect.maxX() + m.tx;
    const double y0 = m.d * rect.minY() + m.ty, y1 = m.d * rect.maxY() + m.ty;
    return CGRectMake(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
}

void CGContext::clipToRect(CGRect rect) noexcept {
    state.clip = NSIntersectionRect(state.clip, toDevice(rect));
}

namespace {

// Device pixel centres inside the rectangle, as a half-open range of columns and rows (rows
// counted from the top of the pixel buffer).
struct PixelSpan {
    int x0, x1, row0, row1;
};

PixelSpan spanOf(CGRect device, int height) {
    const int x0 = static_cast<int>(std::ceil(device.minX() - 0.5));
    const int x1 = static_cast<int>(std::ceil(device.maxX() - 0.5));
    const int y0 = static_cast<int>(std::ceil(device.minY() - 0.5));
    const int y1 = static_cast<int>(std::ceil(device.maxY() - 0.5));
    return {x0, x1, height - y1, height - y0};
}

inline void blendOver(std::uint8_t* dst, const std::uint8_t* src) noexcept {
    const unsigned inverse = 255u - src[3];
    for (int i = 0; i < 4; ++i)
        dst[i] = static_cast<std::uint8_t>(src[i] + (dst[i] * inverse + 127u) / 255u);
}

} // namespace

void CGContext::drawImage(CGRect rect, const CGImage* image) noexcept {
    if (image == nullptr || rect.isEmpty() || std::abs(state.ctm.a) < 1e-12 || std::abs(state.ctm.d) < 1e-12)
        return;
    const CGRect target = NSIntersectionRect(toDevice(rect), state.clip);
    if (target.isEmpty())
        return;
    const PixelSpan span = spanOf(target, height);
    const auto& m = state.ctm;
    const int iw = image->width(), ih = image->height();
    // Image column of a device column: u = (userX - rect.x) / rect.w * iw, userX = (devX - tx) / a.
    const double colStep = iw / (m.a * rect.size.width);
    const double col0 = ((span.x0 + 0.5 - m.tx) / m.a - rect.minX()) * iw / rect.size.width;
    const bool copy = state.blend == CGBlendMode::Copy;
    const bool unitColumns = colStep == 1.0 && col0 == std::floor(col0) + 0.5 && !image->isBgra();
    for (int row = span.row0; row < span.row1; ++row) {
        const double deviceY = height - row - 0.5;
        const double userY = (deviceY - m.ty) / m.d;
        const int srcRow = static_cast<int>(std::floor((rect.maxY() - userY) / rect.size.height * ih));
        if (srcRow < 0 || srcRow >= ih)
            continue;
        const std::uint8_t* src = image->row(srcRow);
        std::uint8_t* dst = pixels + static_cast<std::size_t>(row) * rowBytes;
        if (unitColumns && copy) {
            const int first = static_cast<int>(std::floor(col0));
            const int lo = std::max(span.x0, span.x0 - first), hi = std::min(span.x1, span.x0 - first + iw);
            if (hi > lo)
                std::memcpy(dst + 4 * lo, src + 4 * (first + lo - span.x0),
                            4u * static_cast<unsigned>(hi - lo));
            continue;
        }
        double col = col0;
        for (int x = span.x0; x < span.x1; ++x, col += colStep) {
            const int srcCol = static_cast<int>(std::floor(col));
            if (srcCol < 0 || srcCol >= iw)
                continue;
            const std::uint8_t* s = src + 4 * srcCol;
            std::uint8_t pixel[4] = {s[0], s[1], s[2], s[3]};
            if (image->isBgra())
                std::swap(pixel[0], pixel[2]);
            if (copy)
                std::memcpy(dst + 4 * x, pixel, 4);
            else
                blendOver(dst + 4 * x, pixel);
        }
    }
}

void CGContext::fillRect(CGRect rect, double r, double g, double b, double a) noexcept {
    const CGRect target = NSIntersectionRect(toDevice(rect), state.clip);
    if (target.isEmpty())
        return;
    const PixelSpan span = spanOf(target, height);
    const auto byte = [](double v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    const std::uint8_t pixel[4] = {byte(r), byte(g), byte(b), byte(a)};
    for (int row = span.row0; row < span.row1; ++row) {
        std::uint8_t* dst = pixels + static_cast<std::size_t>(row) * rowBytes;
        for (int x = span.x0; x < span.x1; ++x) {
            if (state.blend == CGBlendMode::Copy)
                std::memcpy(dst + 4 * x, pixel, 4);
            else
                blendOver(dst + 4 * x, pixel);
        }
    }
}

} // namespace platform
