// A host's automation of Reverb Time and Width in real time, without a gesture: stereo in and out
// at 48 kHz, 512-sample blocks paced to absolute deadlines on a thread of real-time priority where
// the system grants it (as a host's audio thread: the builds then cannot take its core), the values
// set on that thread before each block as the VST 3 adapter sets its parameter changes. A 10 s ramp (Reverb Time
// 1.8 -> 0.9 -> 3.6 s while Width goes from 100 % to 0 %), then the last values held until they play.
//
// Reports: the builds the ramp started (descriptions handed to the engine) against its blocks; the
// audio thread's block times (mean, 99.9th percentile, worst) against the same paced render
// without automation and against the block period; the CPU of every thread of the process during
// the ramp against the same time of steady play; the memory the ramp added (resident, and the
// engine's mapped blocks) at its end; and the time from the ramp's end until its last values play,
// against the time one change takes to play (a gesture's end until its chain plays).
//
// The init preset of this build is used when found beside the program (InitPresetBenchMain.cpp).

#include "BlockTiming.h"
#include "RealtimeScope.h"
#include "dsp/FadedProcessor.h"
#include "dsp/SampleBuffer.h"
#include "reverb/ChainParameterFollower.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/Plugin.h"
#include "reverb/PluginFactory.h"
#include "reverb/PluginParameters.h"
#include "reverb/PositionProcessorChain.h"
#include "toolkit_multiwindow/AudioPluginBase.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using halvo::bench::BlockTiming;
using halvo::bench::RealtimeScope;
using halvo::tarrow::PluginParameters;

constexpr float kRate = 48000.0f;
constexpr int kBlock = 512;
constexpr double kRampSeconds = 10.0;
constexpr double kMaxWaitSeconds = 20.0;
constexpr float kHallReverbTime = 1.8f;

// CPU seconds of every thread of the process so far.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Resident bytes of the process now.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0.0;
    double resident = 0.0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

struct Destroy {
    void operator()(AudioPluginBase* plugin) const { plugin->destroy(); }
};

// Plays paced blocks of two detuned tones; `before` runs ahead of each block.
class PacedHost {
  public:
    explicit PacedHost(AudioPluginBase& plugin)
        : plugin(plugin), in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(kBlock)) {}

    double play() {
        BlockTiming::detunedTones(in[0].data(), in[1].data(), kBlock, t);
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        const double begin = BlockTiming::nowSeconds();
        plugin.process(inputs, outputs, kBlock);
        const double spent = BlockTiming::nowSeconds() - begin;
        pacer.waitForNextBlock();
        return spent;
    }

    // Plays until done() holds after a block; the seconds of audio that took, or a negative number
    // when kMaxWaitSeconds passed first.
    template <typename Done> double playUntil(Done&& done) {
        for (int b = 1; b <= static_cast<int>(kMaxWaitSeconds * kRate / kBlock); ++b) {
            play();
            if (done())
                return b * static_cast<double>(kBlock) / kRate;
        }
        return -1.0;
    }

  private:
    AudioPluginBase& plugin;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    long t = 0;
    BlockTiming::Pacer pacer{kBlock / kRate};
};

void BM_HostAutomationRamp(benchmark::State& state) {
    const std::unique_ptr<AudioPluginBase, Destroy> plugin(createPluginInstance());
    auto* reverb = dynamic_cast<halvo::tarrow::Plugin*>(plugin.get());
    if (reverb == nullptr) {
        state.SkipWithError("not the reverb plug-in");
        return;
    }
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(kBlock);
    plugin->setOffline(false);
    plugin->start();
    const auto& engine = reverb->getImpulseAudioProcessor();
    const auto& viewModel = reverb->getImpulseAudioViewModel();
    const auto newestChainPlays = [&] {
        const auto* faded = engine.getFadedProcessor();
        return faded != nullptr && faded->getCurrent() != nullptr && faded->isSettled() &&
               faded->getPlayingGeneration() == faded->getFeeder().getRequestedGeneration();
    };
    const auto requested = [&] { return engine.getFadedProcessor()->getFeeder().getRequestedGeneration(); };

    const RealtimeScope realtime;
    PacedHost host(*plugin);
    if (host.playUntil(newestChainPlays) < 0.0) {
        state.SkipWithError("no chain");
        return;
    }
    const int blocks = static_cast<int>(kRampSeconds * kRate / kBlock);
    BlockTiming plain(static_cast<std::size_t>(blocks));
    BlockTiming automated(static_cast<std::size_t>(blocks));
    std::uint64_t builds = 0;
    std::uint64_t handOvers = 0;
    double lastValuesAfter = 0.0;
    double oneChangeAfter = 0.0;
    double plainCpu = 0.0;
    double rampCpu = 0.0;
    double residentAdded = 0.0;
    double mappedAdded = 0.0;
    for (auto _ : state) {
        const double plainStart = processCpuSeconds();
        for (int b = 0; b < blocks; ++b)
            plain.add(host.play());
        plainCpu = processCpuSeconds() - plainStart;
        const double residentBefore = residentBytes();
        const auto mappedBefore = static_cast<double>(halvo::dsp::SampleBuffer::getMappedBytes());
        const double rampStart = processCpuSeconds();

        const std::uint64_t requestedBefore = requested();
        const std::uint64_t handOversBefore = reverb->getChainParameterFollower().getHandOvers();
        float reverbTime = kHallReverbTime;
        for (int b = 0; b < blocks; ++b) {
            const float x = static_cast<float>(b + 1) / static_cast<float>(blocks);
            reverbTime = x <= 0.5f ? kHallReverbTime - 0.9f * 2.0f * x : 0.9f + 2.7f * (2.0f * x - 1.0f);
            plugin->setParameterMappedValue(PluginParameters::kReverbTime, reverbTime);
            plugin->setParameterMappedValue(PluginParameters::kWidth, 1.0f - x);
            automated.add(host.play());
        }
        rampCpu = processCpuSeconds() - rampStart;
        residentAdded = residentBytes() - residentBefore;
        mappedAdded = static_cast<double>(halvo::dsp::SampleBuffer::getMappedBytes()) - mappedBefore;
        const double stretch = static_cast<double>(reverbTime / kHallReverbTime);
        lastValuesAfter = host.playUntil([&] {
            const auto sent = viewModel.getLastSent();
            return sent && sent->timeStretch == stretch && newestChainPlays();
        });
        builds = requested() - requestedBefore;
        handOvers = reverb->getChainParameterFollower().getHandOvers() - handOversBefore;

        // One change by a gesture, for the time a build takes to be heard.
        plugin->setParameterEditing(PluginParameters::kReverbTime, true);
        plugin->setParameterMappedValue(PluginParameters::kReverbTime, kHallReverbTime);
        plugin->setParameterEditing(PluginParameters::kReverbTime, false);
        oneChangeAfter = host.playUntil(newestChainPlays);
        state.SetIterationTime(2.0 * kRampSeconds);
    }
    plain.report(state, "plain_");
    automated.report(state, "ramp_");
    state.counters["ramp_blocks"] = blocks;
    state.counters["ramp_builds_started"] = static_cast<double>(builds);
    state.counters["ramp_hand_overs"] = static_cast<double>(handOvers);
    state.counters["ramp_worst_over_plain_worst"] = automated.worst() / plain.worst();
    const double period = kBlock / static_cast<double>(kRate);
    state.counters["ramp_worst_over_block_period"] = automated.worst() / period;
    state.counters["ramp_cpu_over_steady_cpu"] = rampCpu / plainCpu;
    state.counters["ramp_resident_added_mb"] = residentAdded / 1048576.0;
    state.counters["ramp_mapped_added_mb"] = mappedAdded / 1048576.0;
    state.counters["last_values_play_after_s"] = lastValuesAfter;
    state.counters["one_change_plays_after_s"] = oneChangeAfter;
    state.counters["audio_thread_realtime"] = realtime.isGranted() ? 1.0 : 0.0;
    std::printf("\n10 s ramp in real time (audio thread %s): %d blocks, %llu builds started (%llu hand-overs); worst block "
                "%.0f us against %.0f us without automation and a %.0f us block period (p99.9 %.0f against %.0f us); "
                "CPU of the process %.2f s against %.2f s of steady play (x%.2f); memory added %.1f MB resident, "
                "%.1f MB of engine blocks; the last values play %.3f s after the ramp, one change %.3f s after its "
                "gesture.\n",
                realtime.isGranted() ? "real-time" : "at normal priority: real-time refused", blocks,
                static_cast<unsigned long long>(builds), static_cast<unsigned long long>(handOvers),
                automated.worst() * 1e6, plain.worst() * 1e6, period * 1e6, automated.percentile(0.999) * 1e6,
                plain.percentile(0.999) * 1e6, rampCpu, plainCpu, rampCpu / plainCpu, residentAdded / 1048576.0,
                mappedAdded / 1048576.0, lastValuesAfter, oneChangeAfter);
}
BENCHMARK(BM_HostAutomationRamp)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
