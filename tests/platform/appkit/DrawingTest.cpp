#include "HeadlessFixture.h"

#include "platform/appkit/CGImage.h"
#include "platform/appkit/NSGraphicsContext.h"
#include "platform/appkit/NSView.h"
#include "platform/appkit/NSWindow.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace drawing_test {

namespace {

using namespace platform;
using Pixel = std::array<std::uint8_t, 4>;

constexpr Pixel kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};
constexpr Pixel kClear{0, 0, 0, 0}, kGrey{7, 7, 7, 255};

// Shows a buffer of device pixels (bytes R, G, B, A premultiplied) the way the editor's view does:
// one buffer pixel per device pixel, upright, replacing what lies below.
class BufferView : public NSView {
  public:
    BufferView(NSRect frame, int w, int h)
        : NSView(frame), width(w), height(h), pixels(std::size_t(w) * h * 4) {}
    bool isFlipped() const override { return true; }

    void drawRect(NSRect dirtyRect) override {
        CGContext* cg = NSGraphicsContext::currentContext()->cgContext();
        const auto m = cg->getUserSpaceToDeviceSpaceTransform();
        const double sx = std::abs(m.a), sy = std::abs(m.d);
        auto provider = make<CGDataProvider>(pixels.data(), pixels.size());
        auto image = CGImage::create(width, height, 8, 32, width * 4, CGColorSpace::createDeviceRGB(),
                                     kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big, provider);
        ASSERT_TRUE(image);
        cg->saveGState();
        cg->clipToRect(dirtyRect);
        cg->scaleCTM(1 / sx, -1 / sy);
        cg->translateCTM(0, -height);
        cg->setInterpolationQuality(CGInterpolationQuality::None);
        cg->setBlendMode(CGBlendMode::Copy);
        cg->drawImage(CGRectMake(0, 0, width, height), image.get());
        cg->restoreGState();
        ++draws;
    }

    void fill(int x0, int y0, int x1, int y1, Pixel p) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                std::copy(p.begin(), p.end(), pixels.begin() + (std::size_t(y) * width + x) * 4);
    }

    int width, height, draws = 0;
    std::vector<std::uint8_t> pixels;
};

Pixel pixelAt(const NSWindow& window, int x, int y) {
    const std::uint8_t* p = window.backingPixels() + std::size_t(y) * window.backingBytesPerRow() + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

using DrawingTest = halvo::test::HeadlessFixture;

TEST_F(DrawingTest, QuadrantsLandOnTheirDevicePixelsAt2x) {
    auto window = make<NSWindow>(NSMakeRect(0, 0, 200, 100), 0, kNSBackingStoreBuffered, false);
    window->orderFront();
    auto view = make<BufferView>(NSMakeRect(0, 0, 200, 100), 400, 200);
    view->fill(0, 0, 200, 100, kRed);
    view->fill(200, 0, 400, 100, kGreen);
    view->fill(0, 100, 200, 200, kBlue);
    view->fill(200, 100, 400, 200, kWhite);
    window->contentView()->addSubview(view.get());
    NSRunLoop::mainRunLoop().runUntilIdle();
    ASSERT_GE(view->draws, 1);
    const struct {
        int x, y;
        Pixel expected;
    } probes[] = {
        {0, 0, kRed},    {199, 99, kRed},   {200, 0, kGreen},   {399, 99, kGreen},
        {0, 100, kBlue}, {199, 199, kBlue}, {200, 100, kWhite}, {399, 199, kWhite},
    };
    for (const auto& p : probes)
        EXPECT_EQ(pixelAt(*window, p.x, p.y), p.expected) << "device pixel " << p.x << ", " << p.y;
    EXPECT_EQ(headless->surfaceState(window.get())->presents, 1);
}

TEST_F(DrawingTest, OnlyTheDirtyRectangleIsDrawnAndPresented) {
    auto window = make<NSWindow>(NSMakeRect(0, 0, 200, 100), 0, kNSBackingStoreBuffered, false);
    window->orderFront();
    auto view = make<BufferView>(NSMakeRect(0, 0, 200, 100), 400, 200);
    view->fill(0, 0, 400, 200, kGrey);
    window->contentView()->addSubview(view.get());
    NSRunLoop::mainRunLoop().runUntilIdle();
    view->fill(0, 0, 400, 200, kRed);
    view->setNeedsDisplayInRect(NSMakeRect(10, 20, 30, 40)); // points, top-left origin
    NSRunLoop::mainRunLoop().runUntilIdle();
    EXPECT_EQ(pixelAt(*window, 20, 40), kRed);
    EXPECT_EQ(pixelAt(*window, 79, 119), kRed);
    EXPECT_EQ(pixelAt(*window, 19, 40), kGrey);
    EXPECT_EQ(pixelAt(*window, 80, 40), kGrey);
    EXPECT_EQ(pixelAt(*window, 20, 39), kGrey);
    EXPECT_EQ(pixelAt(*window, 20, 120), kGrey);
    const auto* state = headless->surfaceState(window.get());
    EXPECT_EQ(state->lastX, 20);
    EXPECT_EQ(state->lastY, 40);
    EXPECT_EQ(state->lastWidth, 60);
    EXPECT_EQ(state->lastHeight, 80);
}

TEST_F(DrawingTest, TransparentPixelsReplaceWhatLayBelow) {
    auto window = make<NSWindow>(NSMakeRect(0, 0, 10, 10), 0, kNSBackingStoreBuffered, false);
    window->orderFront();
    auto view = make<BufferView>(NSMakeRect(0, 0, 10, 10), 20, 20);
    view->fill(0, 0, 20, 20, kWhite);
    window->contentView()->addSubview(view.get());
    NSRunLoop::mainRunLoop().runUntilIdle();
    view->fill(0, 0, 20, 20, kClear);
    view->setNeedsDisplay(true);
    view->displayIfNeeded();
    EXPECT_EQ(pixelAt(*window, 5, 5), kClear);
}

TEST_F(DrawingTest, ImagesOfOtherShapesAreRefused) {
    std::vector<std::uint8_t> bytes(16 * 4);
    auto provider = make<CGDataProvider>(bytes.data(), bytes.size());
    const auto rgb = CGColorSpace::createDeviceRGB();
    EXPECT_TRUE(CGImage::create(4, 4, 8, 32, 16, rgb, 0x4001, provider));
    EXPECT_FALSE(CGImage::create(4, 4, 8, 32, 16, rgb, 0x4003, provider)) << "alpha not premultiplied";
    EXPECT_FALSE(CGImage::create(4, 5, 8, 32, 16, rgb, 0x4001, provider)) << "provider too short";
    EXPECT_FALSE(CGImage::create(0, 4, 8, 32, 16, rgb, 0x4001, provider));
}

} // namespace
} // namespace drawing_test
