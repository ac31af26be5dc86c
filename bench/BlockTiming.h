#pragma once
// Per-block wall times of an audio thread, as a host would see them: mean, 99.9th percentile and
// worst, reported as benchmark counters; plus the clocks, the real-time pacing, the test signal, the
// adapter-against-plug-in driving loop and the init-preset set-up the block benches share. Header only;
// nothing here runs inside a timed block.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace halvo::bench {

class BlockTiming {
  public:
    // Keeps up to maxKept times for the percentiles, reserved here so that adding never allocates;
    // the mean and the worst take every block.
    explicit BlockTiming(std::size_t maxKept) { seconds.reserve(maxKept); }

    void add(double blockSeconds) {
        sum += blockSeconds;
        ++count;
        longest = std::max(longest, blockSeconds);
        if (seconds.size() < seconds.capacity())
            seconds.push_back(blockSeconds);
    }

    std::size_t blocks() const { return count; }
    double total() const { return sum; }
    double mean() const { return count == 0 ? 0.0 : sum / static_cast<double>(count); }
    // The q quantile (0 to 1) by rank over the kept times, no interpolation.
    double percentile(double q) const {
        if (seconds.empty())
            return 0.0;
        std::vector<double> sorted = seconds;
        const auto rank = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1));
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank), sorted.end());
        return sorted[rank];
    }
    double worst() const { return longest; }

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

    // Two detuned tones at a quarter of full scale, continuing from sample t, so that a reverb's
    // silence gate never sleeps.
    static void detunedTones(float* left, float* right, int frames, long& t) {
        for (int j = 0; j < frames; ++j, ++t) {
            left[j] = 0.25f * static_cast<float>(std::sin(0.031 * static_cast<double>(t)));
            right[j] = 0.25f * static_cast<float>(std::sin(0.017 * static_cast<double>(t)));
        }
    }

    // An adapter against its plug-in's own process, as a host sees both: blocks paced in real time
    // for measuredSeconds after warmUpSeconds, each going through session.renderThroughAdapter()
    // or session.processDirectly(), chosen at random so that the engine's periodic large partitions
    // fall on both alike. Reports each side's block times, the adapter's share of the plug-in's
    // block time (mean and median) and Counter's allocations per rendered block.
    template <typename Counter, typename Session>
    static void measureAdapterAgainstProcess(benchmark::State& state, Session& session, double periodSeconds,
                                             double warmUpSeconds, double measuredSeconds) {
        const int warmUp = static_cast<int>(warmUpSeconds / periodSeconds);
        const int measured = static_cast<int>(measuredSeconds / periodSeconds);
        BlockTiming adapter(static_cast<std::size_t>(measured));
        BlockTiming plugin(static_cast<std::size_t>(measured));
        std::mt19937 random(7);
        std::size_t allocations = 0;
        Pacer pacer(periodSeconds);
        for (auto _ : state) {
            for (int b = 0; b < warmUp + measured; ++b) {
                session.nextInput();
                const bool throughAdapter = (random() & 1u) != 0;
                const Counter counter;
                const double begin = nowSeconds();
                if (throughAdapter)
                    session.renderThroughAdapter();
                else
                    session.processDirectly();
                const double spent = nowSeconds() - begin;
                if (b >= warmUp) {
                    (throughAdapter ? adapter : plugin).add(spent);
                    if (throughAdapter)
                        allocations += counter.allocations();
                }
                pacer.waitForNextBlock();
            }
            state.SetIterationTime(measuredSeconds);
        }
        adapter.report(state, "render_");
        plugin.report(state, "process_");
        state.counters["adapter_share_mean_pct"] = (adapter.mean() / plugin.mean() - 1.0) * 100.0;
        state.counters["adapter_share_median_pct"] =
            (adapter.percentile(0.5) / plugin.percentile(0.5) - 1.0) * 100.0;
        state.counters["allocations_per_render"] =
            static_cast<double>(allocations) /
            static_cast<double>(std::max<std::size_t>(adapter.blocks(), 1));
    }

  private:
    std::vector<double> seconds;
    double sum = 0.0;
    double longest = 0.0;
    std::size_t count = 0;
};

} // namespace halvo::bench
