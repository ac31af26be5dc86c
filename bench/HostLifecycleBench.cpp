// The product bundle's life in a host, through the test host's own rounds (tools/vst3host):
//
// BM_ValidatorRates: at each rate the standard validator sets up, an instance made, set up,
// activated, 8 blocks of 512 processed and released at once (the chain may still be building), and
// another one released only after its chain has played 8 blocks. Counters per rate (in kHz):
// the slowest setActive(false) or release of the quick round ("release_ms") and of the played one
// ("played_release_ms") in ms, and the process's resident peak during the played round over its
// resident memory when that round began ("build_MB"), in MB.
//
// BM_InstanceCycles: 60 rounds in one process with the module loaded: create, activate, play 1 s
// at 48 kHz once the chain plays, release. Resident memory after round 5 and after round 60, and
// the growth in between, in MB.
//
// The bundle is this build's (HALVO_HOST_BENCH_BUNDLE names another); HALVO_FOLDER_ROOT defaults
// to the test host's folder root of this tree, which holds the init preset.

#include "ProcessUsage.h"
#include "tools/vst3host/ComponentHandler.h"
#include "tools/vst3host/HostApplication.h"
#include "tools/vst3host/HostScenario.h"
#include "tools/vst3host/Vst3Module.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace halvo::vst3host;

std::filesystem::path buildTree() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

std::filesystem::path bundlePath() {
    if (const char* chosen = std::getenv("HALVO_HOST_BENCH_BUNDLE"))
        return chosen;
    return buildTree() / "Ostrell Tarrow Reverb Vemo.vst3";
}

void useTheTreesFolders() {
    ::setenv("HALVO_FOLDER_ROOT", (buildTree() / "vst3host-roots" / "normal").c_str(), 0);
}

// Resident memory by where it lies: the main thread's heap, the other threads' allocator arenas
// (anonymous heaps at 64 MB boundaries) and everything else, in MB.
struct ResidentSplit {
    double mainHeap = 0.0;
    double threadArenas = 0.0;
    double other = 0.0;
};

ResidentSplit residentSplit() {
    ResidentSplit split;
    std::ifstream maps("/proc/self/smaps");
    double* current = nullptr;
    for (std::string line; std::getline(maps, line);) {
        if (line.empty())
            continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
            line.find(':') > line.find(' ')) {
            const unsigned long start = std::stoul(line.substr(0, line.find('-')), nullptr, 16);
            const bool anonymous = line.find('/') == std::string::npos && line.find('[') == std::string::npos;
            if (line.find("[heap]") != std::string::npos)
                current = &split.mainHeap;
            else if (anonymous && start % (64UL << 20) == 0)
                current = &split.threadArenas;
            else
                current = &split.other;
        } else if (line.starts_with("Rss:") && current != nullptr) {
            *current += std::strtod(line.c_str() + 4, nullptr) / 1024.0;
        }
    }
    return split;
}

void BM_ValidatorRates(benchmark::State& state) {
    useTheTreesFolders();
    HostApplication host;
    ComponentHandler handler;
    Vst3Module module(bundlePath(), &host);
    for (auto _ : state) {
        for (const double rate : HostScenario::kValidatorRates) {
            const auto quick = HostScenario::rateRound(module, host, handler, rate, 8, false, false);
            const auto played = HostScenario::rateRound(module, host, handler, rate, 8, true,
                                                              HostScenario::hallPlaysAt(rate));
            char name[64];
            std::snprintf(name, sizeof name, "%.4gk_release_ms", rate / 1000.0);
            state.counters[name] = std::max(quick.deactivateMs, quick.releaseMs);
            std::snprintf(name, sizeof name, "%.4gk_played_release_ms", rate / 1000.0);
            state.counters[name] = std::max(played.deactivateMs, played.releaseMs);
            std::snprintf(name, sizeof name, "%.4gk_build_MB", rate / 1000.0);
            state.counters[name] = static_cast<double>(played.peakResidentKb - played.residentBeforeKb) / 1024.0;
        }
    }
    module.close();
}
BENCHMARK(BM_ValidatorRates)->Iterations(1)->Unit(benchmark::kSecond);

void BM_InstanceCycles(benchmark::State& state) {
    useTheTreesFolders();
    constexpr int kCycles = 60;
    constexpr int kSettled = 5;
    constexpr double kRate = 48000.0;
    const int blocks = static_cast<int>(kRate) / HostScenario::kBlockSize;
    HostApplication host;
    ComponentHandler handler;
    Vst3Module module(bundlePath(), &host);
    for (auto _ : state) {
        double settled = 0.0;
        ResidentSplit settledSplit;
        for (int cycle = 1; cycle <= kCycles; ++cycle) {
            HostScenario::rateRound(module, host, handler, kRate, blocks, true, true);
            if (cycle == kSettled) {
                settled = halvo::bench::ProcessUsage::residentMegabytes();
                settledSplit = residentSplit();
            }
        }
        const double last = halvo::bench::ProcessUsage::residentMegabytes();
        const ResidentSplit lastSplit = residentSplit();
        state.counters["main_heap_growth_MB"] = lastSplit.mainHeap - settledSplit.mainHeap;
        state.counters["arena_growth_MB"] = lastSplit.threadArenas - settledSplit.threadArenas;
        state.counters["other_growth_MB"] = lastSplit.other - settledSplit.other;
        state.counters["rss_after_5_MB"] = settled;
        state.counters["rss_after_60_MB"] = last;
        state.counters["growth_MB"] = last - settled;
    }
    module.close();
}
BENCHMARK(BM_InstanceCycles)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
