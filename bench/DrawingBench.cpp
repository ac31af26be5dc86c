// The drawing classes as the editor uses them, in two parts.
//
// 1. Layer overhead: the same small fills, strokes, text and bitmap draws through Toolkit::Painter
//    and straight on Cairo (same pixels, same font file, same anti-aliasing), batches of 100 draws
//    into two 512 x 512 targets, the painter's batch and Cairo's alternating. Raw Cairo keeps its
//    surface for the bitmap, as a Cairo program would. The ratios (painter over Cairo, median over
//    the iterations) are printed at the end; the target is at most 1.10.
// 2. An editor-sized frame: 960 x 670 points at scale 2 (1920 x 1340 pixels) with a background
//    picture, 200 gradient widgets, 150 labels, 30 SVG icons, a 500-point curve and 10 shadowed
//    panels, drawn on the benchmark thread pinned to one core. Mean and 99th percentile of the
//    frame and the mean of each kind are reported as counters (milliseconds); the target is the
//    99th percentile within one 60 Hz frame, 16.7 ms.

#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/FontCache.h"
#include "toolkit_multiwindow/drawing/Painter.h"
#include "toolkit_multiwindow/drawing/SVG.h"
#include "toolkit_multiwindow/drawing/Shader.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <sched.h>
#include <string>
#include <vector>

namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFontName = "sans";
constexpr int kTargetSide = 512;
constexpr int kDrawsPerIteration = 100;
constexpr double kTextSize = 13.0;
constexpr const char* kLabel = "Reverb Time 1.80 s";
constexpr int kIconSide = 64;

constexpr int kSceneWidth = 960;
constexpr int kSceneHeight = 670;
constexpr float kSceneScale = 2.0f;
constexpr int kWidgets = 200;
constexpr int kLabels = 150;
constexpr int kIcons = 30;
constexpr int kCurvePoints = 500;
constexpr int kShadows = 10;

std::vector<char> fileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps the font cache (and the sans face in it) for the whole run.
std::shared_ptr<Toolkit::FontCache> fontCache() {
    static const std::shared_ptr<Toolkit::FontCache> cache = [] {
        auto c = Toolkit::FontCache::getInstance();
        const std::vector<char> bytes = fileBytes(kFontFile);
        if (bytes.empty() || !c->add(kFontName, bytes.data(), static_cast<uint32_t>(bytes.size())))
            std::fprintf(stderr, "DrawingBench: %s is missing; text draws nothing\n", kFontFile);
        return c;
    }();
    return cache;
}

// A deterministic spread of positions over the target.
float spread(int i, int range) {
    return static_cast<float>((i * 7919) % range);
}

// An opaque bitmap with a soft pattern, drawn both ways.
Toolkit::Bitmap makeIcon() {
    Toolkit::Bitmap icon;
    icon.init(kIconSide, kIconSide);
    auto* px = static_cast<uint8_t*>(icon.pixels());
    for (int y = 0; y < kIconSide; ++y)
        for (int x = 0; x < kIconSide; ++x) {
            uint8_t* p = px + static_cast<size_t>(y) * icon.rowBytes() + static_cast<size_t>(x) * 4;
            p[0] = static_cast<uint8_t>(x * 4), p[1] = static_cast<uint8_t>(y * 4), p[2] = 128, p[3] = 255;
        }
    return icon;
}

// --- Part 1: painter against raw Cairo ---------------------------------------------------------

enum class Op { Fill, Stroke, Text, Bitmap };

struct PainterSetup {
    PainterSetup() {
        fontCache();
        target.init(kTargetSide, kTargetSide);
        painter.init(target);
        painter.setFont(kFontName);
        painter.setTextSize(static_cast<float>(kTextSize));
    }
    Toolkit::Bitmap target;
    Toolkit::Painter painter;
    Toolkit::Bitmap icon = makeIcon();
};

struct CairoSetup {
    CairoSetup() : pixels(static_cast<size_t>(kTargetSide) * kTargetSide * 4, 0) {
        surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, kTargetSide,
                                                      kTargetSide, kTargetSide * 4);
        cr = cairo_create(surface);
        FT_Init_FreeType(&library);
        FT_New_Face(library, kFontFile, 0, &face);
        fontFace = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
        options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr, options);
        cairo_set_font_face(cr, fontFace);
        cairo_set_font_size(cr, kTextSize);
        const Toolkit::Bitmap source = makeIcon();
        iconPixels.assign(static_cast<const uint8_t*>(source.pixels()),
                          static_cast<const uint8_t*>(source.pixels()) + source.rowBytes() * kIconSide);
        icon = cairo_image_surface_create_for_data(iconPixels.data(), CAIRO_FORMAT_ARGB32, kIconSide,
                                                   kIconSide, kIconSide * 4);
    }
    ~CairoSetup() {
        cairo_surface_destroy(icon);
        cairo_font_options_destroy(options);
        cairo_destroy(cr);
        cairo_font_face_destroy(fontFace);
        cairo_surface_destroy(surface);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> iconPixels;
    cairo_surface_t* surface = nullptr;
    cairo_surface_t* icon = nullptr;
    cairo_t* cr = nullptr;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* fontFace = nullptr;
    cairo_font_options_t* options = nullptr;
};

void drawWithPainter(PainterSetup& s, Op op) {
    Toolkit::Painter& p = s.painter;
    for (int i = 0; i < kDrawsPerIteration; ++i) {
        const float x = spread(i, kTargetSide - 64), y = spread(i + 17, kTargetSide - 64);
        switch (op) {
        case Op::Fill:
            p.setColor(0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8));
            p.rect(x, y, 12, 8);
            p.fill();
            break;
        case Op::Stroke:
            p.setColor(0xFF4080C0u);
            p.setStrokeWidth(1.5f);
            p.roundRect(x, y, 40, 16, 4, 4);
            p.stroke();
            break;
        case Op::Text:
            p.setColor(0xFFE0E0E0u);
            p.drawText(kLabel, x, y + 20);
            break;
        case Op::Bitmap:
            p.drawBitmap(s.icon, x, y);
            break;
        }
    }
    p.flush();
}

void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    constexpr double kQuarter = std::numbers::pi / 2.0;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kQuarter, 0.0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0.0, kQuarter);
    cairo_arc(cr, x + r, y + h - r, r, kQuarter, 2.0 * kQuarter);
    cairo_arc(cr, x + r, y + r, r, 2.0 * kQuarter, 3.0 * kQuarter);
    cairo_close_path(cr);
}

void drawWithCairo(CairoSetup& s, Op op) {
    cairo_t* cr = s.cr;
    for (int i = 0; i < kDrawsPerIteration; ++i) {
        const double x = spread(i, kTargetSide - 64), y = spread(i + 17, kTargetSide - 64);
        switch (op) {
        case Op::Fill: {
            const uint32_t c = i * 2654435761u >> 8;
            cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                 ((c >> 16) & 0xFF) / 255.0);
            cairo_rectangle(cr, x, y, 12, 8);
            cairo_fill(cr);
            break;
        }
        case Op::Stroke:
            cairo_set_source_rgb(cr, 0xC0 / 255.0, 0x80 / 255.0, 0x40 / 255.0);
            cairo_set_line_width(cr, 1.5);
            roundedRectangle(cr, x, y, 40, 16, 4);
            cairo_stroke(cr);
            break;
        case Op::Text:
            cairo_set_source_rgb(cr, 0xE0 / 255.0, 0xE0 / 255.0, 0xE0 / 255.0);
            cairo_move_to(cr, x, y + 20);
            cairo_show_text(cr, kLabel);
            break;
        case Op::Bitmap:
            cairo_set_source_surface(cr, s.icon, x, y);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_rectangle(cr, x, y, kIconSide, kIconSide);
            cairo_fill(cr);
            break;
        }
    }
    cairo_surface_flush(s.surface);
}

// Painter and Cairo batches alternate within each iteration, so a neighbour's load falls on both
// alike; the ratio is the median of the per-iteration ratios.
void BM_Overhead(benchmark::State& state, Op op) {
    using Clock = std::chrono::steady_clock;
    PainterSetup painter;
    CairoSetup cairo;
    std::vector<double> ratios;
    double painterSeconds = 0.0, cairoSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        drawWithPainter(painter, op);
        const auto t1 = Clock::now();
        drawWithCairo(cairo, op);
        const auto t2 = Clock::now();
        const double p = std::chrono::duration<double>(t1 - t0).count();
        const double c = std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(p);
        painterSeconds += p;
        cairoSeconds += c;
        if (c > 0.0)
            ratios.push_back(p / c);
    }
    std::sort(ratios.begin(), ratios.end());
    const double n = static_cast<double>(state.iterations()) * kDrawsPerIteration;
    state.counters["painter_ns"] = 1e9 * painterSeconds / n;
    state.counters["cairo_ns"] = 1e9 * cairoSeconds / n;
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}

// --- Part 2: an editor frame ---------------------------------------------------------------------

constexpr const char* kIconSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    "<circle cx=\"12\" cy=\"12\" r=\"10\" fill=\"#2a2f38\"/>"
    "<path d=\"M12 4 L14 10 L20 12 L14 14 L12 20 L10 14 L4 12 L10 10 Z\" fill=\"#e0e4ea\"/>"
    "<rect x=\"3\" y=\"3\" width=\"18\" height=\"18\" rx=\"4\" fill=\"none\" stroke=\"#8fa3bf\" "
    "stroke-width=\"1.5\"/>"
    "<circle cx=\"12\" cy=\"12\" r=\"3\" fill=\"#ff9a3c\" opacity=\"0.8\"/></svg>";

enum Kind { kBackgroundKind, kWidgetsKind, kLabelsKind, kIconsKind, kCurveKind, kShadowsKind, kKinds };
constexpr const char* kKindNames[kKinds] = {"background", "widgets", "labels", "icons", "curve", "shadows"};

struct Scene {
    Scene() {
        fontCache();
        frame.init(static_cast<int>(kSceneWidth * kSceneScale), static_cast<int>(kSceneHeight * kSceneScale),
                   4, 2, kSceneScale);
        background.init(static_cast<int>(kSceneWidth * kSceneScale),
                        static_cast<int>(kSceneHeight * kSceneScale), 4, 1, kSceneScale);
        {
            // The background picture, made once.
            Toolkit::Painter p;
            p.init(background);
            Toolkit::Shader s;
            s.addColor(0.0f, 0xFF1C2028u);
            s.addColor(1.0f, 0xFF30384Au);
            s.createLinear(0, 0, 0, kSceneHeight);
            p.setShader(&s);
            p.rect(0, 0, kSceneWidth, kSceneHeight);
            p.fill();
        }
        for (int i = 0; i < 8; ++i) {
            shaders.emplace_back();
            shaders.back().addColor(0.0f, 0xFF505A6Au + static_cast<uint32_t>(i) * 0x080808u);
            shaders.back().addColor(1.0f, 0xFF262B34u);
        }
        icon.initFromString(kIconSvg);
        painter.init(frame);
        painter.setFont(kFontName);
    }

    void draw(double seconds[kKinds]) {
        using Clock = std::chrono::steady_clock;
        Toolkit::Painter& p = painter;
        auto t = Clock::now();
        auto lap = [&](Kind k) {
            const auto now = Clock::now();
            seconds[k] = std::chrono::duration<double>(now - t).count();
            t = now;
        };
        p.drawBitmap(background, 0, 0);
        lap(kBackgroundKind);

        for (int i = 0; i < kWidgets; ++i) {
            const float x = 4.0f + static_cast<float>(i % 20) * 48.0f,
                        y = 40.0f + static_cast<float>(i / 20) * 32.0f;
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
        lap(kWidgetsKind);

        p.setTextSize(11.0f);
        p.setTextAlign(1);
        p.setColor(0xFFE8ECF2u);
        for (int i = 0; i < kLabels; ++i) {
            const float x = 4.0f + static_cast<float>(i % 20) * 48.0f,
                        y = 40.0f + static_cast<float>(i / 20) * 32.0f;
            char text[16];
            std::snprintf(text, sizeof text, "%d.%d dB", i % 24 - 12, i % 10);
            p.drawTextRect(text, x, y, 44, 28);
        }
        lap(kLabelsKind);

        for (int i = 0; i < kIcons; ++i) {
            p.save(2);
            p.drawSVGRect(icon, 8.0f + static_cast<float>(i) * 31.0f, 380.0f, 24.0f, 24.0f, 0.9f);
            p.restore();
        }
        lap(kIconsKind);

        p.setColor(0xFFFF9A3Cu);
        p.setStrokeWidth(2.0f);
        p.moveTo(20.0f, 500.0f);
        for (int i = 1; i < kCurvePoints; ++i) {
            const float x = 20.0f + static_cast<float>(i) * (920.0f / kCurvePoints);
            p.lineTo(x, 500.0f - 60.0f * std::sin(static_cast<float>(i) * 0.05f) *
                                     std::exp(-static_cast<float>(i) / 400.0f));
        }
        p.stroke();
        lap(kCurveKind);

        p.save(2);
        p.setShadow(4.0f, 0.0f, 2.0f, 0x80000000u);
        p.setColor(0xFF2E3440u);
        for (int i = 0; i < kShadows; ++i) {
            p.roundRect(16.0f + static_cast<float>(i) * 94.0f, 600.0f, 80.0f, 40.0f, 6.0f, 6.0f);
            p.fill();
        }
        p.restore();
        p.flush();
        lap(kShadowsKind);
    }

    Toolkit::Bitmap frame;
    Toolkit::Bitmap background;
    std::vector<Toolkit::Shader> shaders;
    Toolkit::SVG icon;
    Toolkit::Painter painter;
};

void pinToOneCore() {
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

void BM_EditorFrame(benchmark::State& state) {
    pinToOneCore();
    Scene scene;
    double seconds[kKinds] = {};
    for (int i = 0; i < 5; ++i) // warm the glyph, outline and pattern caches
        scene.draw(seconds);
    std::vector<double> frames;
    double kindTotals[kKinds] = {};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        scene.draw(seconds);
        const double frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(frame);
        frames.push_back(frame);
        for (int k = 0; k < kKinds; ++k)
            kindTotals[k] += seconds[k];
    }
    std::sort(frames.begin(), frames.end());
    const double n = static_cast<double>(frames.size());
    double sum = 0.0;
    for (double f : frames)
        sum += f;
    const size_t p99 = std::min(frames.size() - 1, static_cast<size_t>(std::ceil(0.99 * n)) - 1);
    state.counters["mean_ms"] = 1e3 * sum / n;
    state.counters["p99_ms"] = 1e3 * frames[p99];
    for (int k = 0; k < kKinds; ++k)
        state.counters[std::string(kKindNames[k]) + "_ms"] = 1e3 * kindTotals[k] / n;
}

// Prints the painter-over-Cairo ratios after the usual console output.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto ratio = run.counters.find("ratio");
            if (run.run_type == Run::RT_Iteration && ratio != run.counters.end())
                ratios.emplace_back(run.run_name.function_name, ratio->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (ratios.empty())
            return;
        std::printf("\nPainter over raw Cairo, median of paired batches (target at most 1.10):\n");
        for (const auto& [name, ratio] : ratios)
            std::printf("  %-18s %.3fx\n", name.c_str(), ratio);
    }

  private:
    std::vector<std::pair<std::string, double>> ratios;
};

} // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, Op> ops[] = {
        {"fill", Op::Fill}, {"stroke", Op::Stroke}, {"text", Op::Text}, {"bitmap", Op::Bitmap}};
    for (const auto& [name, op] : ops)
        benchmark::RegisterBenchmark((std::string("Overhead/") + name).c_str(), BM_Overhead, op)
            ->UseManualTime()
            ->MinTime(1.0);
    benchmark::RegisterBenchmark("EditorFrame", BM_EditorFrame)
        ->UseManualTime()
        ->Iterations(300)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
