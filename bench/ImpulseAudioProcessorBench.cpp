// The reverb engine as a host sees it, on the carried hall pack (position 18, stereo in and out,
// dry/wet 0.5).
//
// Block: 512-sample host blocks at 48 kHz, paced in real time (one block per block period, to
// absolute deadlines) for kMeasuredSeconds after 0.5 s of warm-up; the audio thread's wall time
// per block (mean, 99.9th percentile, worst) and the CPU time of the whole process per second of
// audio. "steady" plays one chain; "fading" sends a new description from another thread every
// 0.25 s and times only the blocks in which a swap is under way (the loader's build is in the CPU
// figure).
// Build: buildPositionChain on this thread, for three reverb times at 48 kHz and at 96 kHz, after
// a first build that pays the process's one-off FFT planning (reported apart).
// Memory: the heap a built chain holds (impulse spectra, rings, buffers).

#include "BlockTiming.h"
#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/ThreadPool.h"
#include "dsp/FadedProcessor.h"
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
#include <ctime>
#include <memory>
#include <thread>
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
    std::thread sender;
    if (fading)
        sender = std::thread([&] {
            for (int k = 1; running.load(); ++k) {
                engine.setNewData(description(kPosition + (k % 3), 1.0));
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
            const bool inSwap = faded->getNext() != nullptr || faded->getFadeInRemaining() > 0;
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
}

void BM_ProcessSteady(benchmark::State& state) {
    processBlocks(state, false);
}
void BM_ProcessFading(benchmark::State& state) {
    processBlocks(state, true);
}
BENCHMARK(BM_ProcessSteady)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessFading)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

PositionChainContext contextFor(double rate, const ChainLiveValues& values) {
    PositionChainContext context;
    context.config = {3, 3, kBlock, rate};
    context.blockSize = kBlock;
    context.pack = hall();
    context.live = &values;
    return context;
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

// range(0): sample rate; range(1): reverb time stretch in percent; range(2): 1 when all nine
// microphones are mixed.
void BM_ChainBuild(benchmark::State& state) {
    ChainLiveValues values;
    const auto context = contextFor(static_cast<double>(state.range(0)), values);
    const auto dto = description(kPosition, static_cast<double>(state.range(1)) / 100.0, state.range(2) != 0);
    std::atomic<bool> cancelled{false};
    static bool planned = false;
    if (!planned) {
        const auto start = std::chrono::steady_clock::now();
        delete buildPositionChain(context, dto, cancelled);
        state.counters["first_build_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        planned = true;
    }
    std::size_t held = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const std::size_t before = heapInUse();
        std::unique_ptr<PositionProcessorChain> chain(buildPositionChain(context, dto, cancelled));
        held = heapInUse() - before;
        benchmark::DoNotOptimize(chain.get());
        state.PauseTiming();
        chain.reset();
        state.ResumeTiming();
    }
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
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
