// A small editor scene written as a script (gradient round rectangles, text in a face the script
// embeds and adds to the font cache, an SVG icon, bitmaps, a clip region and a shadow) and the same
// scene written in C++: the two frames must be identical byte for byte.

#include "PainterScriptHarness.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/FontCache.h"
#include "toolkit_multiwindow/drawing/Painter.h"
#include "toolkit_multiwindow/drawing/Region.h"
#include "toolkit_multiwindow/drawing/SVG.h"
#include "toolkit_multiwindow/drawing/Shader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace Toolkit::test {
namespace painter_script_api_scene_test {
namespace {

constexpr int kWidth = 192;
constexpr int kHeight = 100;
constexpr float kScale = 2.0f;
constexpr std::uint32_t kBackground = 0xFF181C22u;
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kIconSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
    "<circle cx='12' cy='12' r='10' fill='#2a2f38'/>"
    "<path d='M12 4 L14 10 L20 12 L14 14 L12 20 L10 14 L4 12 L10 10 Z' fill='#e0e4ea'/>"
    "<rect x='3' y='3' width='18' height='18' rx='4' fill='none' stroke='#8fa3bf' "
    "stroke-width='1.5'/></svg>";

const std::string kSceneScript = std::string(R"(
var face = embed ")") + kFontFile +
                                 R"(";
::fontAdded := FontCache.getInstance().add("Scene Sans", userDataPointer(face), userDataSize(face));

var p = Painter();
p.init(frame);

var sh = Shader();
sh.addColor(0.0, 0xFF50607A);
sh.addColor(1.0, 0xFF10151F);
for (var i = 0; i < 4; i += 1) {
    var x = 6 + i * 46;
    sh.createLinear(x, 6, x, 40);
    p.setShader(sh);
    p.roundRect(x, 6, 42, 34, 6, 6);
    p.fill();
    p.setColor(0xFF0A0C10);
    p.setStrokeWidth(2);
    p.roundRect(x, 6, 42, 34, 6, 6, 6, 6, 2, 2, 2, 2);
    p.stroke();
}

p.setFont("Scene Sans");
p.setTextSize(11);
p.setColor(0xFFE8ECF2);
p.setTextAlign(Painter.ALIGN_Center);
p.drawTextRect("Decay 1.8 s", 6, 6, 88, 34);
p.drawText("Halvo", 100, 56);

var icon = SVG();
icon.initFromString(")" + std::string(kIconSvg) +
                                 R"(");
p.save(Painter.SAVE_Paint);
p.drawSVGRect(icon, 150, 44, 24, 24, 0.9);
p.restore();

var pic = Bitmap();
pic.init(16, 16);
pic.fillColor(0xC08040C0);
p.drawBitmap(pic, 8, 46);
p.drawBitmapRect(pic, 30, 46, 40, 20, Painter.FILTERMODE_Linear, Painter.MIPMAPMODE_None);

var rg = Region();
rg.addRect(0, 140, 200, 30);
rg.addRect(240, 150, 60, 10);
p.save(Painter.SAVE_Canvas);
p.clipRegion(rg);
p.setColor(0xFFFF9A3C);
p.setStrokeWidth(3);
p.moveTo(4, 84);
for (var i = 1; i < 46; i += 1)
    p.lineTo(4 + i * 4, 72 + (i % 5) * 4);
p.stroke();
p.restore();

p.save(Painter.SAVE_Paint);
p.setShadow(3, 0, 2, 0x80000000);
p.setColor(0xFF2E3440);
p.roundRect(110, 86, 70, 10, 4, 4);
p.fill();
p.restore();
)";

void drawScene(Bitmap& frame) {
    Painter p;
    p.init(frame);

    Shader sh;
    sh.addColor(0.0f, 0xFF50607Au);
    sh.addColor(1.0f, 0xFF10151Fu);
    for (int i = 0; i < 4; ++i) {
        const float x = static_cast<float>(6 + i * 46);
        sh.createLinear(x, 6, x, 40, 0);
        p.setShader(&sh);
        p.roundRect(x, 6, 42, 34, 6, 6, 0);
        p.fill();
        p.setColor(0xFF0A0C10u);
        p.setStrokeWidth(2);
        p.roundRecti(x, 6, 42, 34, 6, 6, 6, 6, 2, 2, 2, 2, 0);
        p.stroke();
    }

    p.setFont("Scene Sans");
    p.setTextSize(11);
    p.setColor(0xFFE8ECF2u);
    p.setTextAlign(1);
    p.drawTextRect("Decay 1.8 s", 6, 6, 88, 34);
    p.drawText("Halvo", 100, 56);

    SVG icon;
    icon.initFromString(kIconSvg);
    p.save(2);
    p.drawSVGRect(icon, 150, 44, 24, 24, 0.9f);
    p.restore();

    Bitmap pic;
    pic.init(16, 16);
    pic.fillColor(0xC08040C0u);
    p.drawBitmap(pic, 8, 46, 0, 0);
    p.drawBitmapRect(pic, 30, 46, 40, 20, 1, 0);

    Region rg;
    rg.addRect(0, 140, 200, 30);
    rg.addRect(240, 150, 60, 10);
    p.save(1);
    p.clipRegion(rg, 1);
    p.setColor(0xFFFF9A3Cu);
    p.setStrokeWidth(3);
    p.moveTo(4, 84);
    for (int i = 1; i < 46; ++i)
        p.lineTo(static_cast<float>(4 + i * 4), static_cast<float>(72 + (i % 5) * 4));
    p.stroke();
    p.restore();

    p.save(2);
    p.setShadow(3, 0, 2, 0x80000000u);
    p.setColor(0xFF2E3440u);
    p.roundRect(110, 86, 70, 10, 4, 4, 0);
    p.fill();
    p.restore();
}

// Pixels that differ from the background in the pixel box [x0, x1) x [y0, y1).
int inkIn(const Bitmap& b, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += b.color(x, y) != kBackground ? 1 : 0;
    return count;
}

TEST(PainterScriptApiSceneTest, ScriptSceneEqualsTheSceneInCpp) {
    if (!std::filesystem::exists(kFontFile))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // Held across the script, so the face it adds is still there for the C++ scene.
    const std::shared_ptr<FontCache> fonts = FontCache::getInstance();
    PainterScriptHarness h;
    SharedPtr<Bitmap> scripted = makePainterTestBitmap(
        static_cast<int>(kWidth * kScale), static_cast<int>(kHeight * kScale), kBackground, kScale);
    h.setRootBitmap("frame", scripted);
    ASSERT_EQ(h.errorOf(kSceneScript), "");
    EXPECT_TRUE(h.eval<bool>("::fontAdded") || fonts->contains("Scene Sans"));
    ASSERT_TRUE(fonts->contains("Scene Sans"));

    SharedPtr<Bitmap> expected = makePainterTestBitmap(
        static_cast<int>(kWidth * kScale), static_cast<int>(kHeight * kScale), kBackground, kScale);
    drawScene(*expected);

    const std::vector<std::uint8_t> a = painterTestBytes(*scripted);
    const std::vector<std::uint8_t> b = painterTestBytes(*expected);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "the script's frame differs from the C++ frame";
    // Every element reached the frame (pixel boxes at scale 2).
    EXPECT_GT(inkIn(*expected, 200, 90, 260, 112), 50);  // "Halvo"
    EXPECT_GT(inkIn(*expected, 300, 88, 348, 136), 200); // the icon
    EXPECT_GT(inkIn(*expected, 240, 150, 300, 160), 50); // the curve inside the region
    EXPECT_EQ(inkIn(*expected, 240, 140, 300, 148), 0);  // and clipped outside it
    EXPECT_GT(inkIn(*expected, 240, 193, 340, 199), 50); // the shadow below its rectangle
}

} // namespace
} // namespace painter_script_api_scene_test
} // namespace Toolkit::test
