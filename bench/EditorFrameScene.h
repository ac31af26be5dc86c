#pragma once
// An editor-sized frame drawn in C++: 960 x 670 points at scale 2 (1920 x 1340 pixels) with a
// background picture, 200 gradient widgets, 150 labels, 30 SVG icons, a 500-point curve and 10
// shadowed panels. The drawing benches share it so that their frame figures stay comparable; the
// script bench draws the same frame through the bindings. Frames are timed on a thread pinned to
// one core (pinToOneCore). Header only.

#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/FontCache.h"
#include "toolkit_multiwindow/drawing/Painter.h"
#include "toolkit_multiwindow/drawing/SVG.h"
#include "toolkit_multiwindow/drawing/Shader.h"
#include "toolkit_multiwindow/drawing/SharedPtr.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sched.h>
#include <utility>
#include <vector>

namespace halvo::bench {

// Keeps the calling thread on the core it runs on, so that a frame's time is not a migration's.
inline void pinToOneCore() {
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

class EditorFrameScene {
  public:
    static constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    static constexpr const char* kFontName = "sans";
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 670;
    static constexpr float kScale = 2.0f;
    static constexpr int kWidgets = 200;
    static constexpr int kLabels = 150;
    static constexpr int kIcons = 30;
    static constexpr int kCurvePoints = 500;
    static constexpr int kShadows = 10;
    static constexpr int kShaders = 8;
    static constexpr const char* kIconSvg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
        "<circle cx='12' cy='12' r='10' fill='#2a2f38'/>"
        "<path d='M12 4 L14 10 L20 12 L14 14 L12 20 L10 14 L4 12 L10 10 Z' fill='#e0e4ea'/>"
        "<rect x='3' y='3' width='18' height='18' rx='4' fill='none' stroke='#8fa3bf' "
        "stroke-width='1.5'/>"
        "<circle cx='12' cy='12' r='3' fill='#ff9a3c' opacity='0.8'/></svg>";

    // The sections of a frame, in drawing order; draw() reports the end of each to its lap callback.
    enum class Section { Background, Widgets, Labels, Icons, Curve, Shadows };
    static constexpr int kSections = 6;
    static constexpr const char* kSectionNames[kSections] = {"background", "widgets", "labels",
                                                             "icons",      "curve",   "shadows"};

    // Keeps the font cache (and the sans face in it) for the whole run.
    static std::shared_ptr<Toolkit::FontCache> fontCache() {
        static const std::shared_ptr<Toolkit::FontCache> cache = [] {
            auto c = Toolkit::FontCache::getInstance();
            std::ifstream in(kFontFile, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
            if (bytes.empty() || !c->add(kFontName, bytes.data(), static_cast<uint32_t>(bytes.size())))
                std::fprintf(stderr, "%s is missing; text draws nothing\n", kFontFile);
            return c;
        }();
        return cache;
    }

    // A frame-sized bitmap; alphaType as Bitmap::init takes it.
    static Toolkit::SharedPtr<Toolkit::Bitmap> makeFrame(int alphaType) {
        Toolkit::SharedPtr<Toolkit::Bitmap> b(new Toolkit::Bitmap());
        b->init(static_cast<int>(kWidth * kScale), static_cast<int>(kHeight * kScale), 4, alphaType, kScale);
        return b;
    }

    // The background picture, made once and shared by every scene that draws it.
    static Toolkit::SharedPtr<Toolkit::Bitmap> makeBackground() {
        Toolkit::SharedPtr<Toolkit::Bitmap> background = makeFrame(1);
        Toolkit::Painter p;
        p.init(*background);
        Toolkit::Shader s;
        s.addColor(0.0f, 0xFF1C2028u);
        s.addColor(1.0f, 0xFF30384Au);
        s.createLinear(0, 0, 0, kHeight);
        p.setShader(&s);
        p.rect(0, 0, kWidth, kHeight);
        p.fill();
        return background;
    }

    explicit EditorFrameScene(Toolkit::SharedPtr<Toolkit::Bitmap> background = makeBackground())
        : background(std::move(background)) {
        fontCache();
        for (int i = 0; i < kShaders; ++i) {
            shaders.emplace_back();
            shaders.back().addColor(0.0f, 0xFF505A6Au + static_cast<uint32_t>(i) * 0x080808u);
            shaders.back().addColor(1.0f, 0xFF262B34u);
        }
        icon.initFromString(kIconSvg);
        painter.init(*frame);
        painter.setFont(kFontName);
    }
    EditorFrameScene(const EditorFrameScene&) = delete;
    EditorFrameScene& operator=(const EditorFrameScene&) = delete;

    void draw() {
        draw([](Section) {});
    }

    // lap(Section) runs as each section ends, the last one after the flush.
    template <typename Lap> void draw(Lap&& lap) {
        Toolkit::Painter& p = painter;
        p.drawBitmap(*background, 0, 0);
        lap(Section::Background);

        for (int i = 0; i < kWidgets; ++i) {
            const float x = cellX(i), y = cellY(i);
            Toolkit::Shader& s = shaders[static_cast<size_t>(i) % shaders.size()];
            s.createLinear(x, y, x, y + 28.0f);
            p.setShader(&s);
            p.roundRect(x, y, 44, 28, 4, 4);
            p.fill();
            p.setColor(0xFF10141Au);
            p.setStrokeWidth(1.0f);
            p.roundRecti(x, y, 44, 28, 4, 4);
            p.stroke();
        }
        lap(Section::Widgets);

        p.setTextSize(11.0f);
        p.setTextAlign(1);
        p.setColor(0xFFE8ECF2u);
        for (int i = 0; i < kLabels; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "%d.%d dB", i % 24 - 12, i % 10);
            p.drawTextRect(text, cellX(i), cellY(i), 44, 28);
        }
        lap(Section::Labels);

        for (int i = 0; i < kIcons; ++i) {
            p.save(2);
            p.drawSVGRect(icon, 8.0f + static_cast<float>(i) * 31.0f, 380.0f, 24.0f, 24.0f, 0.9f);
            p.restore();
        }
        lap(Section::Icons);

        p.setColor(0xFFFF9A3Cu);
        p.setStrokeWidth(2.0f);
        p.moveTo(20.0f, 500.0f);
        for (int i = 1; i < kCurvePoints; ++i) {
            const float x = 20.0f + static_cast<float>(i) * (920.0f / kCurvePoints);
            p.lineTo(x, 500.0f - 60.0f * std::sin(static_cast<float>(i) * 0.05f) *
                                     std::exp(-static_cast<float>(i) / 400.0f));
        }
        p.stroke();
        lap(Section::Curve);

        p.save(2);
        p.setShadow(4.0f, 0.0f, 2.0f, 0x80000000u);
        p.setColor(0xFF2E3440u);
        for (int i = 0; i < kShadows; ++i) {
            p.roundRect(16.0f + static_cast<float>(i) * 94.0f, 600.0f, 80.0f, 40.0f, 6.0f, 6.0f);
            p.fill();
        }
        p.restore();
        p.flush();
        lap(Section::Shadows);
    }

  private:
    // Widgets and labels share a grid of 20 cells a row.
    static float cellX(int i) { return 4.0f + static_cast<float>(i % 20) * 48.0f; }
    static float cellY(int i) { return 40.0f + static_cast<float>(i / 20) * 32.0f; }

    Toolkit::SharedPtr<Toolkit::Bitmap> background;
    Toolkit::SharedPtr<Toolkit::Bitmap> frame = makeFrame(2);
    std::vector<Toolkit::Shader> shaders;
    Toolkit::SVG icon;
    Toolkit::Painter painter;
};

} // namespace halvo::bench
