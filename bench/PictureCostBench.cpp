// What one hostile picture or SVG file costs the editor: each is decoded (Bitmap::initFromData) or
// parsed and drawn over the editor's window at 2x (1920 x 1340 pixels) in a child process, which
// reports the memory it gained at its peak and its CPU time. The bounds are 300 MB and 2 s for
// any file; a case past either is an error. Cases: the small files that claimed hundreds of MB,
// the largest files each reader still accepts, arithmetic-coded JPEGs at and past their bounds,
// self-crossing SVG shapes, and the editor's own art.
//
//   flock /tmp/bench.lock taskset -c 6,7 build/release/bench/picture_cost_bench

#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/JpegCodec.h"
#include "toolkit_multiwindow/drawing/Painter.h"
#include "toolkit_multiwindow/drawing/SVG.h"
#include "toolkit_multiwindow/graphics/EditorSurface.h"
#include "toolkit_multiwindow/svg/SvgParser.h"

#include "tests/toolkit_multiwindow/drawing/TestPictures.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using drawing_test::Bytes;

constexpr double kPeakBoundMb = 300.0;
constexpr double kCpuBoundSeconds = 2.0;

struct Cost {
    double peakMb = 0.0;
    double cpuSeconds = 0.0;
    int accepted = 0; // 1 decoded whole or drawn, 0 refused or incomplete
};

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return 0;
}

double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs `work` in a child: the peak resident memory it adds and the CPU time it takes. The work
// calls `sample` while what it made is still alive, since the kernel's peak mark may lag.
Cost measureInChild(const std::function<bool(const std::function<void()>& sample)>& work) {
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // Memory the parent freed would otherwise be reused unseen: it is resident already.
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts from here
        const long before = statusKb("VmRSS:");
        long peak = before;
        const auto sample = [&] { peak = std::max({peak, statusKb("VmRSS:"), statusKb("VmHWM:")}); };
        const double start = cpuNow();
        Cost cost;
        cost.accepted = work(sample) ? 1 : 0;
        cost.cpuSeconds = cpuNow() - start;
        sample();
        cost.peakMb = double(peak - before) * 1024.0 / 1e6;
        [[maybe_unused]] const auto written = ::write(channel[1], &cost, sizeof cost);
        ::_exit(0);
    }
    ::close(channel[1]);
    Cost cost;
    [[maybe_unused]] const auto got = ::read(channel[0], &cost, sizeof cost);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return cost;
}

void report(benchmark::State& state, const Cost& cost) {
    state.counters["peak_MB"] = cost.peakMb;
    state.counters["cpu_s"] = cost.cpuSeconds;
    state.counters["accepted"] = cost.accepted;
    if (cost.peakMb > kPeakBoundMb || cost.cpuSeconds > kCpuBoundSeconds)
        state.SkipWithError("past the bound of 300 MB and 2 s");
}

// --- pictures --------------------------------------------------------------------------------

void decodeCase(benchmark::State& state, const std::function<Bytes()>& make) {
    const Bytes file = make();
    for (auto _ : state) {
        const Cost cost = measureInChild([&](const std::function<void()>& sample) {
            Toolkit::Bitmap bitmap;
            const bool complete = bitmap.initFromData(file.data(), static_cast<int>(file.size()), 2.0f);
            sample();
            return complete;
        });
        report(state, cost);
        state.counters["file_KB"] = double(file.size()) / 1e3;
    }
}

Bytes progressiveJpeg(int width, int height, int scans) {
    return drawing_test::makeJpeg(drawing_test::JpegKind::Progressive, width, height, 95, scans);
}

Bytes noisyPng(int width, int height) {
    std::mt19937 random(7);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    png_set_write_fn(png, &out, drawing_test::appendToBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height * 8);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[std::size_t(y)] = image.data() + std::size_t(y) * width * 8;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes noisyLosslessWebp(int width, int height) {
    std::mt19937 random(11);
    Bytes rgba(static_cast<std::size_t>(width) * height * 4);
    for (auto& byte : rgba)
        byte = static_cast<std::uint8_t>(random());
    std::uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &encoded);
    return drawing_test::webpFromEncoder(encoded, size);
}

// Noise: what costs an entropy decoder most per pixel.
drawing_test::Rgba noisePixel(int x, int y) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 0x9e3779b1u ^ static_cast<std::uint32_t>(y) * 0x85ebca77u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8),
            static_cast<std::uint8_t>(h >> 16), 255};
}

// The tallest noisy arithmetic-coded picture `width` wide (of `scans` scans when above 0) whose
// file stays within the arithmetic bound, from a first guess downwards.
Bytes noisyArithmeticJpegAtItsBound(drawing_test::JpegKind kind, int width, int height, int quality,
                                    int scans) {
    for (;; height = height * 19 / 20) {
        Bytes file = drawing_test::makeJpegOf(kind, width, height, noisePixel, quality, scans);
        if (file.size() <= Toolkit::JpegCodec::kMaxArithmeticFileBytes)
            return file;
    }
}

void registerPictures() {
    using namespace drawing_test;
    const std::vector<std::pair<std::string, std::function<Bytes()>>> cases = {
        {"Picture/AnimatedWebpOn8192Canvas1x1Frame",
         [] { return makeAnimatedWebpOnCanvas(8192, 8192, 1, 1, 0, 0); }},
        {"Picture/ProgressiveJpegClaiming8000Square",
         [] { return jpegClaimingSize(makeJpeg(JpegKind::Progressive, 64, 64), 8000, 8000); }},
        {"Picture/ProgressiveJpeg8192Square199Scans", [] { return progressiveJpeg(8192, 8192, 199); }},
        {"Picture/BaselineJpegClaiming8192Square",
         [] { return jpegClaimingSize(makeJpeg(JpegKind::Baseline, 64, 64), 8192, 8192); }},
        // The largest each reader accepts.
        {"Picture/ProgressiveJpeg4096Square64Scans", [] { return progressiveJpeg(4096, 4096, 64); }},
        {"Picture/ProgressiveJpeg2048Square200Scans", [] { return progressiveJpeg(2048, 2048, 200); }},
        {"Picture/BaselineJpeg8192SquareAtAQuarter", [] { return makeJpeg(JpegKind::Baseline, 8192, 8192); }},
        {"Picture/InterlacedNoisyPng2048Square16Bit", [] { return noisyPng(2048, 2048); }},
        {"Picture/NoisyLosslessWebp2048Square", [] { return noisyLosslessWebp(2048, 2048); }},
        {"Picture/AnimatedWebp2048SquareCanvas", [] { return makeAnimatedWebp(2048, 2048); }},
        // Arithmetic coding: refused past 4 MiB of file, and held to a quarter of the scans.
        {"Picture/ArithmeticNoisyJpeg4096SquareOf17MB",
         [] { return makeJpegOf(JpegKind::ArithmeticSequential, 4096, 4096, noisePixel); }},
        {"Picture/ArithmeticProgressiveJpeg4096Square64Scans",
         [] { return makeJpeg(JpegKind::ArithmeticProgressive, 4096, 4096, 95, 64); }},
        {"Picture/ArithmeticProgressiveJpeg4096Square16Scans",
         [] { return makeJpeg(JpegKind::ArithmeticProgressive, 4096, 4096, 95, 16); }},
        {"Picture/ArithmeticNoisyJpegOf4MiB",
         [] { return noisyArithmeticJpegAtItsBound(JpegKind::ArithmeticSequential, 2048, 2048, 95, 0); }},
        {"Picture/ArithmeticNoisyProgressiveJpegOf4MiB64Scans",
         [] { return noisyArithmeticJpegAtItsBound(JpegKind::ArithmeticProgressive, 2048, 2048, 95, 64); }},
        {"Picture/ArithmeticJpeg8192SquareAtAQuarter",
         [] { return makeJpeg(JpegKind::ArithmeticSequential, 8192, 8192); }},
    };
    for (const auto& [name, make] : cases)
        benchmark::RegisterBenchmark(name.c_str(),
                                     [make](benchmark::State& state) { decodeCase(state, make); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
}

// --- SVG -------------------------------------------------------------------------------------

// The editor's window in points.
constexpr int kEditorWidth = Toolkit::kEditorSurfaceWidth / 2;
constexpr int kEditorHeight = Toolkit::kEditorSurfaceHeight / 2;

void drawCase(benchmark::State& state, const std::function<std::string()>& make) {
    const std::string text = make();
    for (auto _ : state) {
        const Cost cost = measureInChild([&](const std::function<void()>& sample) {
            Toolkit::SVG svg;
            if (!svg.initFromData(text.data(), static_cast<int>(text.size())) || svg.image() == nullptr ||
                svg.image()->shapes.empty())
                return false;
            Toolkit::Bitmap target;
            target.init(kEditorWidth * 2, kEditorHeight * 2, 4, 2, 2.0f);
            Toolkit::Painter painter;
            painter.init(target);
            painter.drawSVGRect(svg, 0, 0, kEditorWidth, kEditorHeight);
            sample();
            return true;
        });
        report(state, cost);
        state.counters["file_KB"] = double(text.size()) / 1e3;
        if (const auto image = Toolkit::svg::SvgParser::parse(text))
            state.counters["shapes"] = double(image->shapes.size());
    }
}

// `shapes` shapes of `points` random points over the editor's window.
std::string randomShape(const char* element, const char* paint, int points, int shapes = 1) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> x(0, kEditorWidth), y(0, kEditorHeight);
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"670\">";
    for (int shape = 0; shape < shapes; ++shape) {
        text += "<";
        text += element;
        text += " ";
        text += paint;
        text += " points=\"";
        for (int i = 0; i < points; ++i)
            text += std::to_string(x(random)) + "," + std::to_string(y(random)) + " ";
        text += "\"/>";
    }
    return text + "</svg>";
}

// `count` rectangles over the whole window.
std::string windowRectangles(int count) {
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"670\">";
    for (int i = 0; i < count; ++i)
        text += "<rect width=\"960\" height=\"670\" fill=\"#123\" opacity=\"0.5\"/>";
    return text + "</svg>";
}

std::string editorArt() {
    // Every document of the editor's art side by side, as one document of groups.
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"670\">";
    for (const char* folder : {"svg", "pictures"})
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(HALVO_GUI_ART_SOURCE_DIR) + "/" + folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto open = document.find("<svg");
            if (open == std::string::npos)
                continue;
            text += "<g>" + document.substr(open) + "</g>";
        }
    return text + "</svg>";
}

// The largest count the reader still accepts for documents made by `make`.
int largestAccepted(const std::function<std::string(int)>& make) {
    int low = 1, high = 1 << 20;
    while (low + 1 < high) {
        const int middle = low + (high - low) / 2;
        (Toolkit::svg::SvgParser::parse(make(middle)) ? low : high) = middle;
    }
    return low;
}

void registerSvg() {
    const char* fill = "fill=\"black\" fill-rule=\"evenodd\"";
    const char* stroke = "fill=\"none\" stroke=\"black\" stroke-width=\"2\"";
    const std::vector<std::pair<std::string, std::function<std::string()>>> cases = {
        {"Svg/FilledPolygon65000RandomPoints", [=] { return randomShape("polygon", fill, 65000); }},
        {"Svg/StrokedPolyline13000RandomPoints", [=] { return randomShape("polyline", stroke, 13000); }},
        {"Svg/StrokedPolyline10000RandomPoints", [=] { return randomShape("polyline", stroke, 10000); }},
        // The largest of each kind the reader accepts.
        {"Svg/LargestFilledRandomPolygon",
         [=] {
             return randomShape("polygon", fill,
                                largestAccepted([=](int n) { return randomShape("polygon", fill, n); }));
         }},
        {"Svg/LargestStrokedRandomPolyline",
         [=] {
             return randomShape("polyline", stroke,
                                largestAccepted([=](int n) { return randomShape("polyline", stroke, n); }));
         }},
        {"Svg/MostRandomPolygonsOf100Points",
         [=] {
             return randomShape("polygon", fill, 100,
                                largestAccepted([=](int n) { return randomShape("polygon", fill, 100, n); }));
         }},
        {"Svg/MostStrokedRandomPolylinesOf30Points",
         [=] {
             return randomShape("polyline", stroke, 30, largestAccepted([=](int n) {
                                    return randomShape("polyline", stroke, 30, n);
                                }));
         }},
        {"Svg/MostRectanglesOverTheWindow",
         [] { return windowRectangles(largestAccepted(windowRectangles)); }},
        {"Svg/EditorArt", [] { return editorArt(); }},
    };
    for (const auto& [name, make] : cases)
        benchmark::RegisterBenchmark(name.c_str(), [make](benchmark::State& state) { drawCase(state, make); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    // Large blocks always come fresh from the system, so that a child's blocks show in its memory.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    registerPictures();
    registerSvg();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
