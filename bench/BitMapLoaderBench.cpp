// What the editor feels of its pictures: 37 pictures of 960 x 670 asked for at once (one per
// position of the hall), timed from the first request to the last answer on the main thread, and
// the main thread's own time per answer (the request, the hand-back job and its answer; the
// decode runs on the pool). The answer keeps its bitmap as the script would; every iteration
// starts with nothing cached, so all 37 are decoded again.

#include "common/utils/DispatchMain.h"
#include "platform/DispatchQueue.h"
#include "reverb/BitMapLoader.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPictures = 37;
constexpr int kWidth = 960;
constexpr int kHeight = 670;

using Clock = std::chrono::steady_clock;

// Pictures below the temporary folder, removed again when the benchmark ends. Smooth gradients
// with a little noise, so that they compress about as well as photographs of a room.
class PictureFolder {
  public:
    PictureFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "halvo-picture-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a folder for the pictures");
        base = pattern;
        std::uint32_t noise = 12345;
        for (int p = 0; p < kPictures; ++p) {
            Toolkit::Bitmap bitmap;
            if (!bitmap.init(kWidth, kHeight, 4, 1))
                throw std::runtime_error("cannot make a picture");
            auto* row = static_cast<std::uint8_t*>(bitmap.pixels());
            for (int y = 0; y < kHeight; ++y, row += bitmap.rowBytes()) {
                for (int x = 0; x < kWidth; ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    const int grain = static_cast<int>(noise >> 29);
                    row[4 * x + 0] = static_cast<std::uint8_t>((x * 255 / kWidth + grain + p) & 0xFF);
                    row[4 * x + 1] = static_cast<std::uint8_t>((y * 255 / kHeight + grain) & 0xFF);
                    row[4 * x + 2] = static_cast<std::uint8_t>(((x + y) / 7 + p * 5) & 0xFF);
                    row[4 * x + 3] = 0xFF;
                }
            }
            bitmap.notifyPixelsChanged();
            if (!bitmap.saveToFile(path(p).c_str()))
                throw std::runtime_error("cannot write a picture");
        }
    }
    ~PictureFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
    std::string path(int picture) const { return base + "/room" + std::to_string(picture) + ".png"; }

  private:
    std::string base;
};

void BM_ThirtySevenPicturesAtOnce(benchmark::State& state) {
    const PictureFolder pictures;
    halvo::tarrow::BitMapLoader loader(halvo::utils::DispatchMain::getInstance());
    std::vector<Toolkit::SharedPtr<Toolkit::Bitmap>> held;
    held.reserve(kPictures);
    const auto answer = [&held](std::uint64_t, Toolkit::SharedPtr<Toolkit::Bitmap> bitmap) {
        held.push_back(std::move(bitmap));
    };

    Clock::duration mainThread{};
    Clock::duration toLastAnswer{};
    std::int64_t answers = 0;
    bool allDecoded = true;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int p = 0; p < kPictures; ++p)
            loader.loadBitMapAsync(pictures.path(p), static_cast<std::uint64_t>(p), answer, 1.0f);
        mainThread += Clock::now() - start;
        while (held.size() < static_cast<std::size_t>(kPictures)) {
            const Clock::time_point drainStart = Clock::now();
            if (platform::drainMainQueue() > 0)
                mainThread += Clock::now() - drainStart;
            else
                std::this_thread::yield();
        }
        toLastAnswer += Clock::now() - start;
        answers += kPictures;

        state.PauseTiming();
        for (const auto& bitmap : held)
            allDecoded = allDecoded && bitmap && bitmap->pixelWidth() == kWidth;
        held.clear();
        state.ResumeTiming();
    }
    if (!allDecoded)
        state.SkipWithError("a picture was not decoded");
    const auto microseconds = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    const double iterations = static_cast<double>(state.iterations());
    state.counters["last_answer_ms"] = microseconds(toLastAnswer) / 1000.0 / iterations;
    state.counters["main_us_per_answer"] = microseconds(mainThread) / static_cast<double>(answers);
    state.counters["pool_workers"] = static_cast<double>(std::thread::hardware_concurrency());
}
BENCHMARK(BM_ThirtySevenPicturesAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
