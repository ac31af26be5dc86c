// The convolution facade as a host sees it, against zita-convolver and a plain uniformly
// partitioned FFTW convolver doing the same work: 2 inputs x 2 outputs, a 3 s impulse at 48 kHz,
// latency 64, host blocks of 64 and 512 samples.
//
// Method: the facade's larger segments run on worker threads that get a whole partition period for
// each job, so a fair measurement must give them that period. Every run is therefore paced in real
// time: the benchmark thread plays the audio thread and hands over one host block per block period
// (clock_nanosleep to absolute deadlines), 0.5 s of warm-up first, then kMeasuredSeconds measured.
// Per run it records the audio thread's wall time per host block (mean, 99.9th percentile, worst)
// and the CPU time of the whole process (all threads: CLOCK_PROCESS_CPUTIME_ID) per second of
// audio, in percent of one core. zita-convolver runs with quantum 64, minpart 64, maxpart 8192,
// its workers under SCHED_OTHER like the facade's, and process(sync = true), so that it, too,
// always waits for late partitions instead of playing an incomplete block. Impulse loading and
// thread start are outside the measurement. The whole comparison runs kRepetitions times; the
// ratios of the medians (facade over each reference) are printed at the end. Targets: CPU at most
// 0.9 x zita's, p99.9 at or below zita's.
//
// Under load: the facade alone, set up and played by a thread at real-time priority
// RealtimeScope::kHostAudioPriority (as a host's audio thread; its workers take their priorities from it), with
// and without a load generator that keeps every core it may use busy at the normal policy (pin the
// program with taskset to load only some). Reports the audio thread's p99.9 and its late blocks
// (wall time above the block period) at 64 and 512 samples.
// Targets under load: p99.9 below half the period at 512, no late block at 64.
//
// Before the runs it times the facade's set-up twice (the first pays for measuring the FFT plans).
// With --alone=<facade|zita|uniform>:<block>[:<seconds>] it plays one convolver by itself instead,
// for a profiler.

#include "RealtimeScope.h"
#include "dsp/QConvolutionReverb.h"
#include "dsp/QLib.h"
#include "dsp/RealFFT.h"

#include <zita-convolver.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;
constexpr int kImpulseLength = 3 * kSampleRate;
constexpr int kLatency = 64;
constexpr double kWarmUpSeconds = 0.5;
constexpr double kMeasuredSeconds = 8.0;
constexpr int kRounds = 8;
constexpr int kRepetitions = 3;
constexpr double kCpuTarget = 0.9;
// Samples of output 0 kept from each run to check that all three do the same convolution.
constexpr std::size_t kKeptSamples = kSampleRate;

using Channels = std::vector<std::vector<float>>;

Channels noise(int channels, std::size_t length, unsigned seed, float amplitude) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> distribution(-amplitude, amplitude);
    Channels signal(static_cast<std::size_t>(channels), std::vector<float>(length));
    for (auto& channel : signal)
        for (float& sample : channel)
            sample = distribution(random);
    return signal;
}

// [input][output]: decaying noise, 60 dB over the 3 s.
std::vector<Channels> makeImpulses() {
    std::vector<Channels> impulses;
    for (int i = 0; i < kChannels; ++i) {
        Channels perOutput = noise(kChannels, kImpulseLength, 10 + unsigned(i), 0.5f);
        for (auto& impulse : perOutput)
            for (std::size_t n = 0; n < impulse.size(); ++n)
                impulse[n] *= float(std::exp(-std::log(1000.0) * double(n) / kImpulseLength));
        impulses.push_back(std::move(perOutput));
    }
    return impulses;
}

const std::vector<Channels>& impulses() {
    static const std::vector<Channels> set = makeImpulses();
    return set;
}

// One convolver behind the same host-block call.
class Convolver {
  public:
    virtual ~Convolver() = default;
    virtual void process(float* const* outputs, const float* const* inputs, int numSamples) = 0;
};

class FacadeConvolver : public Convolver {
  public:
    explicit FacadeConvolver(int hostBlock) {
        if (!reverb.init(kChannels, kChannels, hostBlock, kLatency, 1) || !reverb.setImpulses(impulses()))
            throw std::runtime_error("facade set-up failed");
        // As the chain builder does: one long priming block, then reset.
        const Channels priming = noise(kChannels, 32768, 3, 0.1f);
        Channels out(kChannels, std::vector<float>(32768));
        const float* in[] = {priming[0].data(), priming[1].data()};
        float* o[] = {out[0].data(), out[1].data()};
        reverb.process(o, in, 32768);
        reverb.reset();
    }
    void process(float* const* outputs, const float* const* inputs, int numSamples) override {
        reverb.process(outputs, inputs, numSamples);
    }

  private:
    QConvolutionReverb reverb;
};

class ZitaConvolver : public Convolver {
  public:
    ZitaConvolver() {
        if (convproc.configure(kChannels, kChannels, kImpulseLength, 64, 64, 8192, 0.0f) != 0)
            throw std::runtime_error("zita configure failed");
        for (int i = 0; i < kChannels; ++i)
            for (int o = 0; o < kChannels; ++o)
                convproc.impdata_create(i, o, 1,
                                        const_cast<float*>(impulses()[std::size_t(i)][std::size_t(o)].data()),
                                        0, kImpulseLength);
        if (convproc.start_process(0, SCHED_OTHER) != 0)
            throw std::runtime_error("zita start failed");
    }
    ~ZitaConvolver() override {
        convproc.stop_process();
        while (!convproc.check_stop())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        convproc.cleanup();
    }
    void process(float* const* outputs, const float* const* inputs, int numSamples) override {
        for (int offset = 0; offset < numSamples; offset += 64) {
            for (int i = 0; i < kChannels; ++i)
                std::copy(inputs[i] + offset, inputs[i] + offset + 64, convproc.inpdata(unsigned(i)));
            convproc.process(true);
            for (int o = 0; o < kChannels; ++o)
                std::copy(convproc.outdata(unsigned(o)), convproc.outdata(unsigned(o)) + 64,
                          outputs[o] + offset);
        }
    }

  private:
    Convproc convproc;
};

// Every partition of 64 on the calling thread: one 128-point transform per input and per output
// and a frequency-domain delay line of 2250 spectra per input.
class UniformConvolver : public Convolver {
  public:
    UniformConvolver() : qlib(QLib::getInstance()), fft(2 * kPartition) {
        partitions = (kImpulseLength + kPartition - 1) / kPartition;
        const std::size_t spectrum = kBins * 2;
        std::vector<float> time(2 * kPartition);
        for (int i = 0; i < kChannels; ++i)
            for (int o = 0; o < kChannels; ++o) {
                auto& pair = impulseSpectra[std::size_t(i)][std::size_t(o)];
                pair.assign(std::size_t(partitions) * spectrum, 0.0f);
                const auto& h = impulses()[std::size_t(i)][std::size_t(o)];
                for (int k = 0; k < partitions; ++k) {
                    std::fill(time.begin(), time.end(), 0.0f);
                    for (int n = 0; n < kPartition && k * kPartition + n < kImpulseLength; ++n)
                        time[std::size_t(n)] = h[std::size_t(k * kPartition + n)] / float(2 * kPartition);
                    float* s = pair.data() + std::size_t(k) * spectrum;
                    fft.forward(time.data(), s, s + kBins);
                }
            }
        for (int i = 0; i < kChannels; ++i)
            inputSpectra[std::size_t(i)].assign(std::size_t(partitions) * spectrum, 0.0f);
        for (auto& overlap : overlaps)
            overlap.assign(kPartition, 0.0f);
        inputTime.assign(2 * kPartition, 0.0f);
        outputTime.assign(2 * kPartition, 0.0f);
        accumulator.assign(spectrum, 0.0f);
    }
    void process(float* const* outputs, const float* const* inputs, int numSamples) override {
        const std::size_t spectrum = kBins * 2;
        for (int offset = 0; offset < numSamples; offset += kPartition) {
            for (int i = 0; i < kChannels; ++i) {
                std::copy(inputs[i] + offset, inputs[i] + offset + kPartition, inputTime.begin());
                float* s = inputSpectra[std::size_t(i)].data() + std::size_t(slot) * spectrum;
                fft.forward(inputTime.data(), s, s + kBins);
            }
            for (int o = 0; o < kChannels; ++o) {
                std::fill(accumulator.begin(), accumulator.end(), 0.0f);
                for (int i = 0; i < kChannels; ++i) {
                    const float* h = impulseSpectra[std::size_t(i)][std::size_t(o)].data();
                    const float* x = inputSpectra[std::size_t(i)].data();
                    for (int k = 0; k < partitions; ++k) {
                        int s = slot - k;
                        if (s < 0)
                            s += partitions;
                        const float* xs = x + std::size_t(s) * spectrum;
                        const float* hs = h + std::size_t(k) * spectrum;
                        qlib->complexMultiplyAdd(accumulator.data(), accumulator.data() + kBins, xs,
                                                 xs + kBins, hs, hs + kBins, kBins);
                    }
                }
                fft.inverse(accumulator.data(), accumulator.data() + kBins, outputTime.data());
                auto& overlap = overlaps[std::size_t(o)];
                for (int n = 0; n < kPartition; ++n)
                    outputs[o][offset + n] = outputTime[std::size_t(n)] + overlap[std::size_t(n)];
                std::copy(outputTime.begin() + kPartition, outputTime.end(), overlap.begin());
            }
            slot = (slot + 1) % partitions;
        }
    }

  private:
    static constexpr int kPartition = 64;
    static constexpr std::size_t kBins = kPartition + 1;
    std::shared_ptr<QLib> qlib;
    halvo::dsp::RealFFT fft;
    int partitions = 0;
    int slot = 0;
    std::vector<float> impulseSpectra[kChannels][kChannels];
    std::vector<float> inputSpectra[kChannels];
    std::vector<float> overlaps[kChannels];
    std::vector<float> inputTime, outputTime, accumulator;
};

// What one convolver's paced runs add up to.
struct Tally {
    std::vector<double> blockMicros;
    double processCpuSeconds = 0.0;
    double audioCpuSeconds = 0.0;
    double audioSeconds = 0.0;
    std::vector<float> kept; // output 0, the first kKeptSamples measured

    double meanMicros() const {
        double sum = 0.0;
        for (double micros : blockMicros)
            sum += micros;
        return sum / double(blockMicros.size());
    }
    double percentileMicros(double fraction) const {
        std::vector<double> sorted = blockMicros;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(fraction * double(sorted.size())))];
    }
    double worstMicros() const { return *std::max_element(blockMicros.begin(), blockMicros.end()); }
    double processCpuPercent() const { return 100.0 * processCpuSeconds / audioSeconds; }
    double audioCpuPercent() const { return 100.0 * audioCpuSeconds / audioSeconds; }
};

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void addNanos(timespec& time, long nanos) {
    time.tv_nsec += nanos;
    while (time.tv_nsec >= 1000000000L) {
        time.tv_nsec -= 1000000000L;
        ++time.tv_sec;
    }
}

// Plays `blocks` host blocks at the real block period; the first `warmUpBlocks` are not counted.
void pacedRun(Convolver& convolver, int hostBlock, const Channels& input, std::size_t& position,
              std::size_t warmUpBlocks, std::size_t blocks, Tally& tally) {
    std::vector<float> out0(static_cast<std::size_t>(hostBlock)), out1(static_cast<std::size_t>(hostBlock));
    float* outputs[] = {out0.data(), out1.data()};
    const long periodNanos = long(1e9 * hostBlock / kSampleRate);
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    double cpuStart = 0.0, audioCpuStart = 0.0;
    for (std::size_t block = 0; block < warmUpBlocks + blocks; ++block) {
        if (block == warmUpBlocks) {
            cpuStart = seconds(CLOCK_PROCESS_CPUTIME_ID);
            audioCpuStart = seconds(CLOCK_THREAD_CPUTIME_ID);
        }
        if (position + std::size_t(hostBlock) > input[0].size())
            position = 0;
        const float* inputs[] = {input[0].data() + position, input[1].data() + position};
        position += std::size_t(hostBlock);
        const double begin = seconds(CLOCK_MONOTONIC);
        convolver.process(outputs, inputs, hostBlock);
        const double end = seconds(CLOCK_MONOTONIC);
        if (block >= warmUpBlocks) {
            tally.blockMicros.push_back((end - begin) * 1e6);
            if (tally.kept.size() < kKeptSamples)
                tally.kept.insert(tally.kept.end(), out0.begin(), out0.end());
        }
        addNanos(deadline, periodNanos);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    }
    tally.processCpuSeconds += seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    tally.audioCpuSeconds += seconds(CLOCK_THREAD_CPUTIME_ID) - audioCpuStart;
    tally.audioSeconds += double(blocks) * hostBlock / kSampleRate;
}

const char* const kNames[] = {"facade", "zita", "uniform"};

// Per host block, one entry per repetition.
std::map<int, std::vector<std::array<Tally, 3>>>& tallies() {
    static std::map<int, std::vector<std::array<Tally, 3>>> table;
    return table;
}

template <typename Measure> double medianOver(const std::vector<std::array<Tally, 3>>& runs, std::size_t c,
                                              Measure measure) {
    std::vector<double> values;
    for (const auto& run : runs)
        values.push_back(measure(run[c]));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The three convolvers take turns, kRounds times, so that all of them meet the same machine load.
void BM_PacedConvolution(benchmark::State& state) {
    const int hostBlock = int(state.range(0));
    for (auto _ : state) {
        std::unique_ptr<Convolver> convolvers[] = {std::make_unique<FacadeConvolver>(hostBlock),
                                                   std::make_unique<ZitaConvolver>(),
                                                   std::make_unique<UniformConvolver>()};
        const std::size_t warmUpBlocks = std::size_t(kWarmUpSeconds * kSampleRate / hostBlock);
        const std::size_t blocksPerRound = std::size_t(kMeasuredSeconds / kRounds * kSampleRate / hostBlock);
        const Channels input = noise(kChannels, std::size_t(kSampleRate) * 4, 77, 0.5f);
        std::size_t positions[3] = {0, 0, 0};
        std::array<Tally, 3> tally;
        const double begin = seconds(CLOCK_MONOTONIC);
        for (int round = 0; round < kRounds; ++round)
            for (std::size_t c = 0; c < 3; ++c)
                pacedRun(*convolvers[c], hostBlock, input, positions[c], round == 0 ? warmUpBlocks : 0,
                         blocksPerRound, tally[c]);
        state.SetIterationTime(seconds(CLOCK_MONOTONIC) - begin);
        for (std::size_t c = 0; c < 3; ++c) {
            const std::string name = kNames[c];
            state.counters[name + "_cpu_%core"] = tally[c].processCpuPercent();
            state.counters[name + "_p99.9_us"] = tally[c].percentileMicros(0.999);
        }
        tallies()[hostBlock].push_back(std::move(tally));
    }
}

BENCHMARK(BM_PacedConvolution)
    ->Arg(64)
    ->Arg(512)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

constexpr double kLoadedSeconds = 6.0;

// The cores this process may run on (all of them unless pinned, e.g. with taskset).
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return std::max(1u, static_cast<unsigned>(CPU_COUNT(&set)));
}

// One busy thread per usable core at the normal policy: other work on a loaded machine.
class LoadGenerator {
  public:
    explicit LoadGenerator(bool on) {
        const unsigned cores = on ? usableCores() : 0u;
        for (unsigned c = 0; c < cores; ++c)
            threads.emplace_back([this] {
                // Made by a real-time thread: drop to the normal policy first.
                sched_param normal{};
                pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
                volatile double sink = 1.0;
                while (!stopping.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k)
                        sink = sink * 1.0000001 + 1e-9;
            });
    }
    ~LoadGenerator() {
        stopping = true;
        for (auto& thread : threads)
            thread.join();
    }

  private:
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;
};

struct LoadedRun {
    int hostBlock = 0;
    bool load = false;
    bool realtime = false;
    Tally tally;
    std::size_t lateBlocks = 0;
};

std::vector<LoadedRun>& loadedRuns() {
    static std::vector<LoadedRun> runs;
    return runs;
}

void BM_LoadedFacade(benchmark::State& state) {
    LoadedRun run;
    run.hostBlock = int(state.range(0));
    run.load = state.range(1) != 0;
    for (auto _ : state) {
        std::thread audio([&run] {
            const halvo::bench::RealtimeScope realtime;
            run.realtime = realtime.isGranted();
            FacadeConvolver facade(run.hostBlock);
            const Channels input = noise(kChannels, std::size_t(kSampleRate) * 4, 78, 0.5f);
            const LoadGenerator generator(run.load);
            std::size_t position = 0;
            pacedRun(facade, run.hostBlock, input, position,
                     std::size_t(kWarmUpSeconds * kSampleRate / run.hostBlock),
                     std::size_t(kLoadedSeconds * kSampleRate / run.hostBlock), run.tally);
        });
        audio.join();
        state.SetIterationTime(kLoadedSeconds);
    }
    const double periodMicros = 1e6 * run.hostBlock / kSampleRate;
    for (double micros : run.tally.blockMicros)
        if (micros > periodMicros)
            ++run.lateBlocks;
    state.counters["p99.9_us"] = run.tally.percentileMicros(0.999);
    state.counters["worst_us"] = run.tally.worstMicros();
    state.counters["late_blocks"] = double(run.lateBlocks);
    state.counters["audio_thread_realtime"] = run.realtime ? 1.0 : 0.0;
    loadedRuns().push_back(std::move(run));
}

BENCHMARK(BM_LoadedFacade)
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({512, 0})
    ->Args({512, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void printLoadedSummary() {
    if (loadedRuns().empty())
        return;
    std::printf(
        "\nFacade alone, audio thread at real-time priority %d, %.1f s per run; load: %u busy threads "
        "at the normal policy\n",
        halvo::bench::RealtimeScope::kHostAudioPriority, kLoadedSeconds, usableCores());
    std::printf("%-6s %-5s %-9s %12s %12s %12s %12s %8s\n", "block", "load", "realtime", "mean us",
                "p99.9 us", "worst us", "p99.9 %per", "late");
    for (const LoadedRun& run : loadedRuns()) {
        const double period = 1e6 * run.hostBlock / kSampleRate;
        const double p999 = run.tally.percentileMicros(0.999);
        std::printf("%-6d %-5s %-9s %12.1f %12.1f %12.1f %12.2f %8zu\n", run.hostBlock,
                    run.load ? "yes" : "no", run.realtime ? "yes" : "refused", run.tally.meanMicros(), p999,
                    run.tally.worstMicros(), 100.0 * p999 / period, run.lateBlocks);
    }
    for (const LoadedRun& run : loadedRuns()) {
        if (!run.load)
            continue;
        const double period = 1e6 * run.hostBlock / kSampleRate;
        if (run.hostBlock == 512)
            std::printf("block 512 under load, target p99.9 below half the period: %s\n",
                        run.tally.percentileMicros(0.999) < period / 2 ? "met" : "NOT met");
        if (run.hostBlock == 64)
            std::printf("block 64 under load, target no late block: %s\n",
                        run.lateBlocks == 0 ? "met" : "NOT met");
    }
}

// Largest difference between two runs' output 0 relative to the first one's peak, at the lag
// (-256 to 256 samples) that fits best: shows that the runs did the same convolution.
std::pair<int, double> bestMatch(const std::vector<float>& a, const std::vector<float>& b) {
    double peak = 0.0;
    for (float sample : a)
        peak = std::max(peak, double(std::fabs(sample)));
    std::pair<int, double> best{0, 1e30};
    for (int lag = -256; lag <= 256; ++lag) {
        double worst = 0.0;
        for (std::size_t n = 1024; n + 1024 < a.size(); ++n)
            worst = std::max(worst, std::fabs(double(a[n]) - double(b[std::size_t(long(n) + lag)])));
        if (worst < best.second)
            best = {lag, worst};
    }
    best.second /= peak;
    return best;
}

void printSummary() {
    std::printf("\nPaced in real time, %d interleaved rounds, %.1f s of audio per convolver, block size and "
                "repetition\n",
                kRounds, kMeasuredSeconds);
    std::printf("%-6s %-4s %-8s %12s %12s %12s %12s %14s %14s\n", "block", "rep", "", "mean us", "p99.9 us",
                "worst us", "p99.9 %per", "cpu all %core", "cpu audio %core");
    for (const auto& [block, runs] : tallies()) {
        const double period = 1e6 * block / kSampleRate;
        for (std::size_t r = 0; r < runs.size(); ++r)
            for (std::size_t c = 0; c < 3; ++c)
                std::printf("%-6d %-4zu %-8s %12.1f %12.1f %12.1f %12.2f %14.2f %14.2f\n", block, r + 1, kNames[c],
                            runs[r][c].meanMicros(), runs[r][c].percentileMicros(0.999), runs[r][c].worstMicros(),
                            100.0 * runs[r][c].percentileMicros(0.999) / period, runs[r][c].processCpuPercent(),
                            runs[r][c].audioCpuPercent());
    }
    const auto cpu = [](const Tally& t) { return t.processCpuPercent(); };
    const auto p999 = [](const Tally& t) { return t.percentileMicros(0.999); };
    const auto mean = [](const Tally& t) { return t.meanMicros(); };
    const auto worst = [](const Tally& t) { return t.worstMicros(); };
    std::printf("\nRatios of the medians over the repetitions, facade over the reference (below 1: the facade "
                "is cheaper)\n");
    for (const auto& [block, runs] : tallies()) {
        for (std::size_t c = 1; c < 3; ++c) {
            const auto match = bestMatch(runs[0][0].kept, runs[0][c].kept);
            std::printf(
                "block %-4d facade/%-7s cpu all threads %.3f   audio p99.9 %.3f   mean %.3f   worst %.3f   "
                "[same output: lag %d, max diff %.1e of peak]\n",
                block, kNames[c], medianOver(runs, 0, cpu) / medianOver(runs, c, cpu),
                medianOver(runs, 0, p999) / medianOver(runs, c, p999),
                medianOver(runs, 0, mean) / medianOver(runs, c, mean),
                medianOver(runs, 0, worst) / medianOver(runs, c, worst), match.first, match.second);
        }
        std::printf("block %-4d target (cpu at most %.1f x zita's, p99.9 at or below zita's): %s\n", block,
                    kCpuTarget,
                    medianOver(runs, 0, cpu) <= kCpuTarget * medianOver(runs, 1, cpu) &&
                            medianOver(runs, 0, p999) <= medianOver(runs, 1, p999)
                        ? "met"
                        : "NOT met");
    }
}

// What a chain build pays for the facade's set-up: init + setImpulses (2 in x 2 out, the 3 s impulse,
// latency 64, maxSamples 512), the first time in the process (the FFT plans of every partition size
// are measured then) and a second time (the plans are reused). Runs before anything else in the
// process has made a transform.
void timeFirstChainBuild() {
    const auto build = [] {
        const double begin = seconds(CLOCK_MONOTONIC);
        QConvolutionReverb reverb;
        if (!reverb.init(kChannels, kChannels, 512, kLatency, 1) || !reverb.setImpulses(impulses()))
            throw std::runtime_error("facade set-up failed");
        return seconds(CLOCK_MONOTONIC) - begin;
    };
    impulses(); // made outside the timing
    const int plannedBefore = halvo::dsp::RealFFT::getPlannedSizeCount();
    const double first = build();
    const int plannedAfter = halvo::dsp::RealFFT::getPlannedSizeCount();
    const double second = build();
    std::printf("Facade init + setImpulses (2 x 2, %d samples, latency %d, maxSamples 512): first in process "
                "%.1f ms (%d FFT sizes planned), second %.1f ms\n",
                kImpulseLength, kLatency, first * 1e3, plannedAfter - plannedBefore, second * 1e3);
}

// --alone=<facade|zita|uniform>:<block>[:<seconds>] plays one convolver by itself for a profiler
// (perf record) and prints its figures; the comparison does not run.
int runAlone(const std::string& request) {
    const std::size_t colon = request.find(':');
    const std::string name = request.substr(0, colon);
    const int hostBlock = colon == std::string::npos ? 512 : std::atoi(request.c_str() + colon + 1);
    const std::size_t second = colon == std::string::npos ? std::string::npos : request.find(':', colon + 1);
    const double duration = second == std::string::npos ? 20.0 : std::atof(request.c_str() + second + 1);
    std::unique_ptr<Convolver> convolver;
    if (name == "facade")
        convolver = std::make_unique<FacadeConvolver>(hostBlock);
    else if (name == "zita")
        convolver = std::make_unique<ZitaConvolver>();
    else if (name == "uniform")
        convolver = std::make_unique<UniformConvolver>();
    if (!convolver || hostBlock <= 0 || duration <= 0.0) {
        std::fprintf(stderr, "usage: --alone=<facade|zita|uniform>:<block>[:<seconds>]\n");
        return 1;
    }
    const Channels input = noise(kChannels, std::size_t(kSampleRate) * 4, 77, 0.5f);
    std::size_t position = 0;
    Tally tally;
    pacedRun(*convolver, hostBlock, input, position, std::size_t(kWarmUpSeconds * kSampleRate / hostBlock),
             std::size_t(duration * kSampleRate / hostBlock), tally);
    std::printf(
        "%s alone, block %d, %.1f s: mean %.1f us, p99.9 %.1f us, worst %.1f us, cpu all %.2f %%core, "
        "cpu audio %.2f %%core\n",
        name.c_str(), hostBlock, duration, tally.meanMicros(), tally.percentileMicros(0.999),
        tally.worstMicros(), tally.processCpuPercent(), tally.audioCpuPercent());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--alone=", 8) == 0)
            return runAlone(argv[i] + 8);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    timeFirstChainBuild();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    printLoadedSummary();
    return 0;
}
