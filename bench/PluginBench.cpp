// The whole plug-in as a host sees it, made by its factory: stereo in and out at 48 kHz, 512-sample
// blocks, dry/wet 0.5, on the first position of the init preset.
//
// Steady: blocks paced in real time (one per block period, to absolute deadlines) for
// kMeasuredSeconds after kWarmUpSeconds; the audio thread's wall time per block (mean, 99.9th
// percentile, worst) and the CPU time of all threads of the process per second of audio.
// Bypass: the same paced play, with the bypass switched on for one block every kBypassEvery blocks
// and off again for the next; the block that switches it on resets the convolvers. Its wall time
// against the steady blocks' (target: at most twice a normal block).
// Breakdown: the whole plug-in against the engine alone and against the playing chain's convolver
// alone, in turns (see BM_PluginBreakdown); target: the whole within 1.2 times its convolutions.
// Memory: resident memory of the process with 1 and with 8 instances started and playing
// (increase over the resident memory before they were made), and the process's peak so far.
// Creation: making the first instance of a process with a log folder that can be written and with
// one that cannot (target: the second adds less than 100 ms).
//
// The init preset of this build is used when found beside the program (InitPresetBenchMain.cpp).

#include "BlockTiming.h"
#include "common/utils/LogSession.h"
#include "dsp/FadedProcessor.h"
#include "dsp/QConvolutionReverb.h"
#include "platform/SystemFolders.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/Plugin.h"
#include "reverb/PluginFactory.h"
#include "reverb/PositionProcessorChain.h"
#include "support/ReadOnlyFolder.h"
#include "toolkit_multiwindow/AudioPluginBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using halvo::bench::BlockTiming;
using halvo::tarrow::audioprocessor::ImpulseAudioProcessor;

constexpr float kRate = 48000.0f;
constexpr int kBlock = 512;
constexpr double kWarmUpSeconds = 1.0;
constexpr double kMeasuredSeconds = 8.0;
constexpr int kDryWet = 102;
constexpr int kBypass = 136;
constexpr int kBypassEvery = 24;
constexpr int kManyInstances = 8;
constexpr int kBreakdownRounds = 11;
constexpr double kBreakdownSeconds = 1.0;
constexpr double kBreakdownWarmUpSeconds = 0.25;

// A status line of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMegabytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
    return 0.0;
}

struct Destroy {
    void operator()(AudioPluginBase* plugin) const { plugin->destroy(); }
};
using Plugin = std::unique_ptr<AudioPluginBase, Destroy>;

// Offline, the first block waits for the first chain instead of passing silence meanwhile.
Plugin startedPlugin(bool offline) {
    Plugin plugin(createPluginInstance());
    plugin->setParameterMappedValue(kDryWet, 0.5f);
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(kBlock);
    plugin->setOffline(offline);
    plugin->start();
    return plugin;
}

// Two detuned tones, so that the silence gate never sleeps.
class Signal {
  public:
    Signal() : in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(kBlock)) {}

    void play(AudioPluginBase& plugin) {
        for (int j = 0; j < kBlock; ++j, ++t) {
            in[0][std::size_t(j)] = 0.25f * static_cast<float>(std::sin(0.031 * double(t)));
            in[1][std::size_t(j)] = 0.25f * static_cast<float>(std::sin(0.017 * double(t)));
        }
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        plugin.process(inputs, outputs, kBlock);
    }

  private:
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    long t = 0;
};

void BM_PluginSteady(benchmark::State& state) {
    const Plugin plugin = startedPlugin(false);
    Signal signal;
    const double period = kBlock / kRate;
    const int warmUp = static_cast<int>(kWarmUpSeconds / period);
    const int measured = static_cast<int>(kMeasuredSeconds / period);
    BlockTiming times(static_cast<std::size_t>(measured));
    double cpuStart = 0.0;
    BlockTiming::Pacer pacer(period);
    for (auto _ : state) {
        for (int b = 0; b < warmUp + measured; ++b) {
            if (b == warmUp)
                cpuStart = BlockTiming::nowSeconds(CLOCK_PROCESS_CPUTIME_ID);
            const double begin = BlockTiming::nowSeconds();
            signal.play(*plugin);
            if (b >= warmUp)
                times.add(BlockTiming::nowSeconds() - begin);
            pacer.waitForNextBlock();
        }
        state.SetIterationTime(kMeasuredSeconds);
    }
    const double cpu = BlockTiming::nowSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    times.report(state);
    state.counters["cpu_s_per_audio_s"] = cpu / kMeasuredSeconds;
}
BENCHMARK(BM_PluginSteady)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PluginBypassBlock(benchmark::State& state) {
    const Plugin plugin = startedPlugin(false);
    Signal signal;
    const double period = kBlock / kRate;
    const int warmUp = static_cast<int>(kWarmUpSeconds / period);
    const int measured = static_cast<int>(kMeasuredSeconds / period);
    BlockTiming normal(static_cast<std::size_t>(measured));
    BlockTiming switching(static_cast<std::size_t>(measured / kBypassEvery + 1));
    BlockTiming::Pacer pacer(period);
    for (auto _ : state) {
        for (int b = 0; b < warmUp + measured; ++b) {
            const int phase = b % kBypassEvery;
            // Set before the block, as a host's automation would be: the block's drain applies it.
            if (phase == kBypassEvery - 2)
                plugin->setParameterMappedValue(kBypass, 1.0f);
            else if (phase == kBypassEvery - 1)
                plugin->setParameterMappedValue(kBypass, 0.0f);
            const double begin = BlockTiming::nowSeconds();
            signal.play(*plugin);
            const double spent = BlockTiming::nowSeconds() - begin;
            if (b >= warmUp) {
                if (phase == kBypassEvery - 2)
                    switching.add(spent);
                // The first blocks after the bypass ends play the fresh chain: left out of both.
                else if (phase < kBypassEvery - 2 && phase > 1)
                    normal.add(spent);
            }
            pacer.waitForNextBlock();
        }
        state.SetIterationTime(kMeasuredSeconds);
    }
    normal.report(state, "normal_");
    switching.report(state, "bypass_on_");
    state.counters["bypass_worst_over_normal_mean"] = switching.worst() / normal.mean();
    state.counters["bypass_mean_over_normal_mean"] = switching.mean() / normal.mean();
}
BENCHMARK(BM_PluginBypassBlock)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// range(0): instances in the process.
void BM_PluginMemory(benchmark::State& state) {
    const double before = statusMegabytes("VmRSS");
    std::vector<Plugin> plugins;
    std::vector<Signal> signals(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i)
            plugins.push_back(startedPlugin(true));
        // Two seconds of audio each: the first chains are built and playing.
        for (int b = 0; b < static_cast<int>(2.0 * kRate / kBlock); ++b)
            for (std::size_t i = 0; i < plugins.size(); ++i)
                signals[i].play(*plugins[i]);
    }
    state.counters["rss_increase_MB"] = statusMegabytes("VmRSS") - before;
    state.counters["process_peak_MB"] = statusMegabytes("VmHWM");
}
BENCHMARK(BM_PluginMemory)->Arg(1)->Arg(kManyInstances)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same plug-in played three ways in turn, kBreakdownRounds rounds of kBreakdownSeconds each, all
// paced: whole (the host's call: parameter drain, bypass and gate, engine, clamp, output gains and
// meters), the engine alone (pan and balance, then the chain: convolution, shelves, wet gain, EQ,
// dry path, fades), and the playing chain's convolver alone. CPU of all threads per second of audio
// for each, and of the audio thread alone (everything around the convolutions runs there); medians
// over the rounds, the parts are the differences. Target: the whole within 1.2 times its
// convolutions.
void BM_PluginBreakdown(benchmark::State& state) {
    const Plugin plugin = startedPlugin(false);
    auto* product = dynamic_cast<halvo::tarrow::Plugin*>(plugin.get());
    if (product == nullptr) {
        state.SkipWithError("not the reverb plug-in");
        return;
    }
    ImpulseAudioProcessor& engine = product->getImpulseAudioProcessor();
    Signal signal;
    // Until the first chain plays on its own (no fade under way), at most 10 s.
    BlockTiming::Pacer starting(kBlock / kRate);
    for (int b = 0; b < static_cast<int>(10.0 * kRate / kBlock); ++b) {
        signal.play(*plugin);
        starting.waitForNextBlock();
        const auto* faded = engine.getFadedProcessor();
        if (faded != nullptr && faded->getCurrent() != nullptr && faded->isSettled())
            break;
    }
    const auto* faded = engine.getFadedProcessor();
    if (faded == nullptr || faded->getCurrent() == nullptr || !faded->getCurrent()->convolver) {
        state.SkipWithError("no chain");
        return;
    }
    QConvolutionReverb& convolver = *faded->getCurrent()->convolver;

    std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(kBlock));
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    const float* constInputs[2] = {in[0].data(), in[1].data()};
    long t = 0;
    enum Part { kWhole, kEngine, kConvolution, kParts };
    const auto playBlock = [&](int part) {
        BlockTiming::detunedTones(in[0].data(), in[1].data(), kBlock, t);
        if (part == kWhole)
            plugin->process(inputs, outputs, kBlock);
        else if (part == kEngine)
            engine.process(inputs, outputs, kBlock);
        else
            convolver.process(outputs, constInputs, kBlock);
    };
    const double period = kBlock / kRate;
    const int warmUp = static_cast<int>(kBreakdownWarmUpSeconds / period);
    const int measured = static_cast<int>(kBreakdownSeconds / period);
    // Per round and part, in % of one core: all threads, the audio thread.
    std::array<std::vector<double>, kParts> all;
    std::array<std::vector<double>, kParts> thread;
    for (auto _ : state) {
        for (int round = 0; round < kBreakdownRounds; ++round) {
            for (int part = 0; part < kParts; ++part) {
                BlockTiming::Pacer pacer(period);
                double cpuStart = 0.0;
                double threadStart = 0.0;
                for (int b = 0; b < warmUp + measured; ++b) {
                    if (b == warmUp) {
                        cpuStart = BlockTiming::nowSeconds(CLOCK_PROCESS_CPUTIME_ID);
                        threadStart = BlockTiming::nowSeconds(CLOCK_THREAD_CPUTIME_ID);
                    }
                    playBlock(part);
                    pacer.waitForNextBlock();
                }
                const double seconds = measured * period;
                all[std::size_t(part)].push_back(
                    100.0 * (BlockTiming::nowSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / seconds);
                thread[std::size_t(part)].push_back(
                    100.0 * (BlockTiming::nowSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart) / seconds);
            }
        }
        state.SetIterationTime(kBreakdownRounds * kParts * kBreakdownSeconds);
    }
    // Medians over the rounds: a round that met a burst of other work on the machine drops out.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
    };
    const double whole = median(all[kWhole]);
    const double engineOnly = median(all[kEngine]);
    const double convolution = median(all[kConvolution]);
    state.counters["whole_cpu_pct"] = whole;
    state.counters["convolution_cpu_pct"] = convolution;
    state.counters["around_convolution_cpu_pct"] = engineOnly - convolution;
    state.counters["parameters_meters_cpu_pct"] = whole - engineOnly;
    state.counters["whole_over_convolution"] = whole / convolution;
    const double threadWhole = median(thread[kWhole]);
    const double threadEngine = median(thread[kEngine]);
    const double threadConvolution = median(thread[kConvolution]);
    state.counters["audio_thread_whole_pct"] = threadWhole;
    state.counters["audio_thread_engine_pct"] = threadEngine;
    state.counters["audio_thread_convolution_pct"] = threadConvolution;
    std::printf(
        "\nWhole plug-in at %.0f Hz, %d-sample blocks, CPU in %% of one core (medians of %d rounds):\n"
        "  all threads: whole %.2f = convolutions %.2f + around them %.2f + parameters and meters %.2f\n"
        "  whole over convolutions %.3f (target at most 1.2: %s)\n"
        "  audio thread: whole %.2f = convolutions %.2f + around them %.2f + parameters and meters %.2f\n",
        double(kRate), kBlock, kBreakdownRounds, whole, convolution, engineOnly - convolution,
        whole - engineOnly, whole / convolution, whole <= 1.2 * convolution ? "met" : "NOT met", threadWhole,
        threadConvolution, threadEngine - threadConvolution, threadWhole - threadEngine);
}
BENCHMARK(BM_PluginBreakdown)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// range(0): 0 with a log folder that can be written, 1 with one that cannot (a read-only home, a
// sandboxed host). Each instance is made as the first of its process, whose init starts the log
// session, and destroyed; the wall time of making it. Target: the read-only folder adds less than
// 100 ms (it took 13 s when every file name was tried with the logging library's retries).
void BM_PluginCreationLogFolder(benchmark::State& state) {
    if (std::getenv("HALVO_FOLDER_ROOT") == nullptr) {
        state.SkipWithError("no scratch folder root (the build's init preset was not found)");
        return;
    }
    const std::filesystem::path logs =
        std::filesystem::path(Toolkit::fileSystemPath(Toolkit::userAppDataFolder())) /
        "HALVO/Ostrell Tarrow Reverb Vemo/logs";
    // No earlier log, which the folder would let the session append to.
    std::filesystem::remove_all(logs);
    std::filesystem::create_directories(logs);
    std::optional<halvo::test::ReadOnlyFolder> readOnly;
    if (state.range(0) != 0) {
        readOnly.emplace(logs);
        if (!readOnly->refusesNewFiles()) {
            state.SkipWithError("the log folder could not be made read-only");
            return;
        }
    }
    // What a process makes once (the preset's trees, the hall's tables) is made before timing.
    Plugin(createPluginInstance()).reset();
    for (auto _ : state) {
        halvo::utils::endLogSession();
        const double begin = BlockTiming::nowSeconds();
        const Plugin plugin(createPluginInstance());
        state.SetIterationTime(BlockTiming::nowSeconds() - begin);
    }
    halvo::utils::endLogSession();
}
BENCHMARK(BM_PluginCreationLogFolder)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
