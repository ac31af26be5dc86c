// The reverb engine as a host sees it, on the carried hall pack (position 18, stereo in and out,
// dry/wet 0.5).
//
// Block: 512-sample host blocks at 48 kHz, paced in real time (one block per block period, to
// absolute deadlines) for kMeasuredSeconds after 0.5 s of warm-up; the audio thread's wall time
// per block (mean, 99.9th percentile, worst) and the CPU time of the whole process per second of
// audio. "steady" plays one chain; "fading" sends three descriptions 30 ms apart from another
// thread every 0.34 s, each abandoning the build before it, times only the blocks in which a swap
// is under way (the loader's build is in the CPU figure) and reports the longest send.
// Build: buildPositionChain on this thread, for three reverb times at 48 kHz and at 96 kHz, ten
// builds each, the worst reported beside the mean; and, first of all, the process's first build
// (all nine microphones at 96 kHz), which also pays the one-off FFT planning. The build targets are
// for two cores: run it as `taskset -c 0,1 impulse_audio_processor_bench`.
// Memory: the heap a built chain holds (impulse spectra, rings, buffers). Resident memory: eight
// engines play in real time while their live values move at random and one of them, at random,
// is sent a new position (random position, reverb time and width) every 250 ms: each engine
// rebuilds every 2 s on average. The process's resident memory is sampled every second and
// reported as the median, smallest and largest of each tenth of the run, with its spread (largest
// over smallest sample) from the second tenth on and from the second fifth on: over the 300 s run
// (about 1,200 builds, 150 for each engine) the second fifth on stands for minute 2 to minute 10
// of a ten-minute session; the plateau is reached well within the first fifth.

#include "BlockTiming.h"
#include "ProcessUsage.h"
#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/ThreadPool.h"
#include "dsp/FadedProcessor.h"
#include "dsp/SampleBuffer.h"
#include "reverb/EmbeddedDataPack.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/PositionChainBuilder.h"
#include "reverb/PositionProcessorChain.h"
#include "reverb/QPackData.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace halvo::tarrow::audioprocessor;
using halvo::bench::BlockTiming;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kWarmUpSeconds = 0.5;
constexpr double kMeasuredSeconds = 8.0;
constexpr int kPosition = 18;

std::shared_ptr<const halvo::tarrow::data::QPackData> hall() {
    static const auto pack = [] {
        const auto bytes = halvo::tarrow::data::embeddedDataPack();
        return std::make_shared<const halvo::tarrow::data::QPackData>(bytes.data(), bytes.size());
    }();
    return pack;
}

// L, C and R feed the two outputs; with allMicrophones every microphone does (the costliest build).
PositionProcessorDTO description(int position, double stretch, bool allMicrophones = false) {
    PositionProcessorDTO dto;
    PositionProcessorDTO::Channel channel;
    channel.positionIndex = position;
    channel.wetGainMatrix.assign(9, std::vector<double>(51, 0.0));
    channel.delayMatrix.assign(9, std::vector<double>(51, 0.0));
    channel.wetGainMatrix[0][0] = 1.0;
    channel.wetGainMatrix[1][0] = 0.5;
    channel.wetGainMatrix[1][1] = 0.5;
    channel.wetGainMatrix[2][1] = 1.0;
    if (allMicrophones)
        for (std::size_t m = 3; m < 9; ++m) {
            channel.wetGainMatrix[m][0] = 0.3;
            channel.wetGainMatrix[m][1] = 0.3;
        }
    dto.channels = {channel, channel};
    dto.timeStretch = stretch;
    return dto;
}

PositionChainContext contextFor(double rate, const ChainLiveValues& values) {
    PositionChainContext context;
    context.config = {3, 3, kBlock, rate};
    context.blockSize = kBlock;
    context.pack = hall();
    context.live = &values;
    return context;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Registered first, so that no other benchmark has planned the transforms before it (run it alone
// or with the whole binary; a filter that starts elsewhere measures a warm process).
void BM_FirstChainBuild(benchmark::State& state) {
    ChainLiveValues values;
    const auto context = contextFor(96000.0, values);
    const auto dto = description(kPosition, 1.0, true);
    std::atomic<bool> cancelled{false};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<PositionProcessorChain> chain(buildPositionChain(context, dto, cancelled));
        state.counters["first_build_ms"] = millisecondsSince(start);
        benchmark::DoNotOptimize(chain.get());
    }
}
BENCHMARK(BM_FirstChainBuild)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Pools {
    halvo::ThreadPool<PositionProcessorChain*> loader{3, 0, "impulseLoader"};
    halvo::RealtimeThreadPool deleter{1, "processorDeleter"};
};

Pools& pools() {
    static Pools shared;
    return shared;
}

void processBlocks(benchmark::State& state, bool fading) {
    ImpulseAudioProcessor engine(hall());
    engine.setup({3, 3, kBlock, kRate}, pools().loader, pools().deleter);
    engine.setDryWet(0.5f);
    engine.setNewData(description(kPosition, 1.0));

    std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(kBlock));
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    long t = 0;
    const auto play = [&] {
        for (int j = 0; j < kBlock; ++j, ++t) {
            in[0][std::size_t(j)] = 0.25f * static_cast<float>(std::sin(0.031 * double(t)));
            in[1][std::size_t(j)] = 0.25f * static_cast<float>(std::sin(0.017 * double(t)));
        }
        engine.process(inputs, outputs, kBlock);
    };
    while (engine.getFadedProcessor()->getCurrent() == nullptr) {
        play();
        std::this_thread::yield();
    }

    std::atomic<bool> running{true};
    double worstSendMs = 0.0;
    std::thread sender;
    if (fading)
        sender = std::thread([&] {
            // Three descriptions 30 ms apart, so that each abandons a build under way.
            for (int k = 1; running.load(); ++k) {
                for (int burst = 0; burst < 3; ++burst) {
                    const auto dto = description(kPosition + ((k + burst) % 3), 1.0);
                    const auto start = std::chrono::steady_clock::now();
                    engine.setNewData(dto);
                    worstSendMs = std::max(worstSendMs, millisecondsSince(start));
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });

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
            const auto* faded = engine.getFadedProcessor();
            const bool inSwap = !faded->isSettled();
            const double begin = BlockTiming::nowSeconds();
            play();
            const double spent = BlockTiming::nowSeconds() - begin;
            if (b >= warmUp && (!fading || inSwap))
                times.add(spent);
            pacer.waitForNextBlock();
        }
        state.SetIterationTime(kMeasuredSeconds);
    }
    const double cpu = BlockTiming::nowSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    running.store(false);
    if (sender.joinable())
        sender.join();

    times.report(state);
    state.counters["cpu_pct_of_core"] = cpu / kMeasuredSeconds * 100.0;
    if (fading)
        state.counters["main_thread_send_worst_ms"] = worstSendMs;
}

void BM_ProcessSteady(benchmark::State& state) {
    processBlocks(state, false);
}
void BM_ProcessFading(benchmark::State& state) {
    processBlocks(state, true);
}
BENCHMARK(BM_ProcessSteady)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessFading)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The allocator's heap and the engine's own mapped blocks.
std::size_t heapInUse() {
    return mallinfo2().uordblks + halvo::dsp::SampleBuffer::getMappedBytes();
}

// range(0): sample rate; range(1): reverb time stretch in percent; range(2): 1 when all nine
// microphones are mixed.
void BM_ChainBuild(benchmark::State& state) {
    ChainLiveValues values;
    const auto context = contextFor(static_cast<double>(state.range(0)), values);
    const auto dto = description(kPosition, static_cast<double>(state.range(1)) / 100.0, state.range(2) != 0);
    std::atomic<bool> cancelled{false};
    std::size_t held = 0;
    double worst = 0.0;
    for (auto _ : state) {
        malloc_trim(0);
        const std::size_t before = heapInUse();
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<PositionProcessorChain> chain(buildPositionChain(context, dto, cancelled));
        worst = std::max(worst, millisecondsSince(start));
        held = heapInUse() - before;
        benchmark::DoNotOptimize(chain.get());
        state.PauseTiming();
        chain.reset();
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
    state.counters["chain_MB"] = static_cast<double>(held) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ChainBuild)
    ->Args({48000, 50, 0})
    ->Args({48000, 100, 0})
    ->Args({48000, 200, 0})
    ->Args({96000, 100, 0})
    ->Args({48000, 50, 1})
    ->Args({48000, 100, 1})
    ->Args({48000, 200, 1})
    ->Args({96000, 100, 1})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// range(0): seconds of the run; HALVO_MEMORY_RUN_SECONDS sets another length (600 for the full
// ten minutes, whose tenths are its minutes).
void BM_ResidentMemory(benchmark::State& state) {
    constexpr int kInstances = 8;
    constexpr double kChangeSeconds = 0.25;
    const char* chosen = std::getenv("HALVO_MEMORY_RUN_SECONDS");
    const int runSeconds =
        chosen != nullptr ? std::max(std::atoi(chosen), 20) : static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<ImpulseAudioProcessor>> engines;
    for (int i = 0; i < kInstances; ++i) {
        auto engine = std::make_unique<ImpulseAudioProcessor>(hall());
        engine->setup({3, 3, kBlock, kRate}, pools().loader, pools().deleter);
        engine->setDryWet(0.5f);
        engine->setNewData(description(kPosition + i, 1.0, true));
        engines.push_back(std::move(engine));
    }

    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::vector<float> in(kBlock), out0(kBlock), out1(kBlock);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        long t = 0;
        BlockTiming::Pacer pacer(kBlock / kRate);
        while (running.load(std::memory_order_relaxed)) {
            for (int j = 0; j < kBlock; ++j, ++t)
                in[std::size_t(j)] = 0.25f * static_cast<float>(std::sin(0.031 * double(t)));
            for (auto& engine : engines)
                engine->process(inputs, outputs, kBlock);
            pacer.waitForNextBlock();
        }
    });

    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<double> samples;
    int builds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int step = 0; millisecondsSince(start) < runSeconds * 1000.0; ++step) {
            ImpulseAudioProcessor& engine = *engines[random() % kInstances];
            engine.setDryWet(unit(random));
            engine.setHighShelf(unit(random));
            engine.setLowShelf(unit(random));
            engine.setSourceCenter(unit(random));
            auto dto = description(static_cast<int>(random() % 37), 0.4 + 1.4 * unit(random), true);
            for (auto& channel : dto.channels)
                for (auto& row : channel.wetGainMatrix)
                    for (double& gain : row)
                        gain *= 0.5 + unit(random);
            engine.setNewData(dto);
            ++builds;
            std::this_thread::sleep_for(std::chrono::duration<double>(kChangeSeconds));
            if (millisecondsSince(start) >= 1000.0 * static_cast<double>(samples.size() + 1))
                samples.push_back(halvo::bench::ProcessUsage::residentMegabytes());
        }
    }
    running.store(false);
    audio.join();
    engines.clear();
    // Retired chains leave through the deleter and abandoned builds finish on the loader.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    const std::size_t tenth = std::max<std::size_t>(samples.size() / 10, 1);
    for (std::size_t k = 1; k <= 10 && k * tenth <= samples.size(); ++k) {
        std::vector<double> part(samples.begin() + static_cast<std::ptrdiff_t>((k - 1) * tenth),
                                 samples.begin() + static_cast<std::ptrdiff_t>(k * tenth));
        std::nth_element(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2),
                         part.end());
        const std::string tenthName = std::to_string(k) + "_10";
        state.counters["rss_MB_" + tenthName] = part[part.size() / 2];
        const auto [low, high] = std::minmax_element(part.begin(), part.end());
        state.counters["rss_min_MB_" + tenthName] = *low;
        state.counters["rss_max_MB_" + tenthName] = *high;
    }
    const auto spreadFrom = [&](std::size_t first) {
        const auto [low, high] =
            std::minmax_element(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end());
        return (*high - *low) / *low * 100.0;
    };
    if (samples.size() > 2 * tenth) {
        state.counters["rss_spread_pct_after_first_tenth"] = spreadFrom(tenth);
        state.counters["rss_spread_pct_after_first_fifth"] = spreadFrom(2 * tenth);
    }
    state.counters["builds"] = builds;
    state.counters["engine_mapped_MB_at_end"] =
        static_cast<double>(halvo::dsp::SampleBuffer::getMappedBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ResidentMemory)->Arg(300)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
