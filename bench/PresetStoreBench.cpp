// What the editor feels of the preset store and the notification ring: listing a large user preset
// library (2,000 presets in 100 folders; the browser lists it on every refresh, so it should stay
// well under 50 ms), one notification push from the audio thread, and one GUI-thread drain of a full
// ring (8,192 words).

#include "toolkit_multiwindow/PluginObserver.h"
#include "toolkit_multiwindow/scripthost/NotificationRing.h"
#include "toolkit_multiwindow/scripthost/SquirrelPresets.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr int kFolders = 100;
constexpr int kPresetsPerFolder = 20;
constexpr std::uint32_t kParameters = 137;

// A preset library below the temporary folder, removed again when the benchmark ends.
class PresetLibrary {
  public:
    PresetLibrary() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvo-preset-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a folder for the preset library");
        base = pattern;
        const std::filesystem::path presets = std::filesystem::path(base) / "HALVO/Bench/Presets";
        const std::string state(4096, 's');
        for (int f = 0; f < kFolders; ++f) {
            const auto folder = presets / ("Folder " + std::to_string(f));
            std::filesystem::create_directories(folder);
            for (int p = 0; p < kPresetsPerFolder; ++p)
                std::ofstream(folder / ("Preset " + std::to_string(p) + ".json")) << state;
        }
    }
    ~PresetLibrary() {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
    const std::string& path() const { return base; }

  private:
    std::string base;
};

void BM_ListPresetLibrary(benchmark::State& state) {
    const PresetLibrary library;
    Toolkit::SquirrelPresets store;
    store.init("HALVO/Bench/Presets", library.path(), "json");
    std::size_t entries = 0;
    for (auto _ : state) {
        const auto list = store.listPresets(false);
        entries = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    if (entries != kFolders * (kPresetsPerFolder + 1))
        state.SkipWithError("the listing missed entries");
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ListPresetLibrary)->Unit(benchmark::kMillisecond);

// One push as the audio thread makes it; the ring is emptied, untimed, whenever it fills.
void BM_RingPushOne(benchmark::State& state) {
    Toolkit::NotificationRing ring(kParameters);
    std::uint32_t index = 0;
    std::size_t queued = 0;
    for (auto _ : state) {
        ring.push(Toolkit::NotificationRing::makeWord(Toolkit::ParameterValueChanged, index));
        index = (index + 1) % kParameters;
        if (++queued == Toolkit::NotificationRing::kCapacity) {
            state.PauseTiming();
            benchmark::DoNotOptimize(ring.drain().size());
            queued = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_RingPushOne);

// The worst drain the editor's tick sees: a full ring of distinct words to take, sort and merge.
void BM_RingDrainFull(benchmark::State& state) {
    Toolkit::NotificationRing ring(kParameters);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::uint32_t i = 0; i < Toolkit::NotificationRing::kCapacity; ++i)
            ring.push(
                Toolkit::NotificationRing::makeWord(Toolkit::ParameterValueChanged, (i * 7919u) % 65536u));
        state.ResumeTiming();
        benchmark::DoNotOptimize(ring.drain().size());
    }
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(Toolkit::NotificationRing::kCapacity));
}
BENCHMARK(BM_RingDrainFull)->Unit(benchmark::kMicrosecond);

// Pushes and a drain back to back, without pausing the timer: 8,192 pushes plus the drain.
void BM_RingPushAndDrain8192(benchmark::State& state) {
    Toolkit::NotificationRing ring(kParameters);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < Toolkit::NotificationRing::kCapacity; ++i)
            ring.push(Toolkit::NotificationRing::makeWord(Toolkit::ParameterValueChanged, i % kParameters));
        benchmark::DoNotOptimize(ring.drain().size());
    }
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(Toolkit::NotificationRing::kCapacity));
}
BENCHMARK(BM_RingPushAndDrain8192)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
