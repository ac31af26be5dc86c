#pragma once
// Per-block wall times of an audio thread, as a host would see them: mean, 99.9th percentile and
// worst, reported as benchmark counters; plus the clocks, the real-time pacing and the init-preset
// set-up the block benches share. Header only; nothing here runs inside a timed block.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace halvo::bench {

class BlockTiming {
  public:
    explicit BlockTiming(std::size_t expectedBlocks = 0) { seconds.reserve(expectedBlocks); }

    void add(double blockSeconds) { seconds.push_back(blockSeconds); }

    std::size_t blocks() const { return seconds.size(); }
    double mean() const {
        double sum = 0.0;
        for (const double value : seconds)
            sum += value;
        return seconds.empty() ? 0.0 : sum / static_cast<double>(seconds.size());
    }
    // The q quantile (0 to 1) by rank, no interpolation.
    double percentile(double q) const {
        if (seconds.empty())
            return 0.0;
        std::vector<double> sorted = seconds;
        const auto rank = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1));
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank), sorted.end());
        return sorted[rank];
    }
    double worst() const { return seconds.empty() ? 0.0 : *std::max_element(seconds.begin(), seconds.end()); }

    // Counters "<prefix>blocks", "<prefix>mean_us", "<prefix>p999_us", "<prefix>worst_us".
    void report(benchmark::State& state, const std::string& prefix = "") const {
        state.counters[prefix + "blocks"] = static_cast<double>(blocks());
        state.counters[prefix + "mean_us"] = mean() * 1e6;
        state.counters[prefix + "p999_us"] = percentile(0.999) * 1e6;
        state.counters[prefix + "worst_us"] = worst() * 1e6;
    }

    static double nowSeconds(clockid_t clock = CLOCK_MONOTONIC) {
        timespec t{};
        clock_gettime(clock, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }

    // Sleeps to the next absolute deadline one block period on, so that blocks arrive at the
    // rate a host's audio thread would send them whatever each one took.
    class Pacer {
      public:
        explicit Pacer(double periodSeconds) : period(static_cast<long>(periodSeconds * 1e9)) {
            clock_gettime(CLOCK_MONOTONIC, &deadline);
        }
        void waitForNextBlock() {
            deadline.tv_nsec += period;
            while (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_nsec -= 1000000000L;
                ++deadline.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        }

      private:
        long period;
        timespec deadline{};
    };

    // The plug-in reads its init preset from the system presets folder. When the build's preset is
    // found beside this program (<tree>/presets/init), the folders are pointed at a scratch folder
    // holding it, so a bench never depends on an installation.
    static void useInitPresetOfThisBuild() {
        const std::filesystem::path preset =
            std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "presets" / "init";
        if (!std::filesystem::exists(preset))
            return;
        const std::filesystem::path root = std::filesystem::temp_directory_path() / "halvo-plugin-bench";
        const std::filesystem::path folder =
            root / "local/Library/Application Support/HALVO/Ostrell Tarrow Reverb Vemo/Presets";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(preset, folder / "init",
                                   std::filesystem::copy_options::overwrite_existing);
        setenv("HALVO_FOLDER_ROOT", root.c_str(), 1);
    }

  private:
    std::vector<double> seconds;
};

} // namespace halvo::bench
