// The drawing classes as the editor uses them, in two parts.
//
// 1. Layer overhead: the same small fills, strokes, text and bitmap draws through Toolkit::Painter
//    and straight on Cairo (same pixels, same font file, same anti-aliasing), batches of 100 draws
//    into two 512 x 512 targets, the painter's batch and Cairo's alternating. Raw Cairo keeps its
//    surface for the bitmap, as a Cairo program would. The ratios (painter over Cairo, median over
//    the iterations) are printed at the end; the target is at most 1.10.
// 2. An editor-sized frame (EditorFrameScene.h: 960 x 670 points at scale 2 with a background
//    picture, 200 gradient widgets, 150 labels, 30 SVG icons, a 500-point curve and 10 shadowed
//    panels), drawn on the benchmark thread pinned to one core. Mean and 99th percentile of the
//    frame and the mean of each section are reported as counters (milliseconds); the target is the
//    99th percentile within one 60 Hz frame, 16.7 ms.

#include "EditorFrameScene.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/Painter.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kTargetSide = 512;
constexpr int kDrawsPerIteration = 100;
constexpr double kTextSize = 13.0;
constexpr const char* kLabel = "Reverb Time 1.80 s";
constexpr int kIconSide = 64;

using halvo::bench::EditorFrameScene;
using halvo::bench::pinToOneCore;

// The overhead part uses the scene's font.
constexpr const char* kFontFile = EditorFrameScene::kFontFile;
constexpr const char* kFontName = EditorFrameScene::kFontName;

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

// --- Painter against raw Cairo -----------------------------------------------------------------

enum class Op { Fill, Stroke, Text, Bitmap };

struct PainterSetup {
    PainterSetup() {
        EditorFrameScene::fontCache();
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

// --- An editor frame ----------------------------------------------------------------------------

void BM_EditorFrame(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    using Section = EditorFrameScene::Section;
    pinToOneCore();
    EditorFrameScene scene;
    for (int i = 0; i < 5; ++i) // warm the glyph, outline and pattern caches
        scene.draw();
    std::vector<double> frames;
    double sectionTotals[EditorFrameScene::kSections] = {};
    for (auto _ : state) {
        const auto start = Clock::now();
        auto lapStart = start;
        scene.draw([&](Section section) {
            const auto now = Clock::now();
            sectionTotals[static_cast<int>(section)] += std::chrono::duration<double>(now - lapStart).count();
            lapStart = now;
        });
        const double frame = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(frame);
        frames.push_back(frame);
    }
    std::sort(frames.begin(), frames.end());
    const double n = static_cast<double>(frames.size());
    double sum = 0.0;
    for (double f : frames)
        sum += f;
    const size_t p99 = std::min(frames.size() - 1, static_cast<size_t>(std::ceil(0.99 * n)) - 1);
    state.counters["mean_ms"] = 1e3 * sum / n;
    state.counters["p99_ms"] = 1e3 * frames[p99];
    for (int k = 0; k < EditorFrameScene::kSections; ++k)
        state.counters[std::string(EditorFrameScene::kSectionNames[k]) + "_ms"] = 1e3 * sectionTotals[k] / n;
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
