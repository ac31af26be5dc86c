// A host's automation of Reverb Time and Width in real time, without a gesture: stereo in and out
// at 48 kHz, 512-sample blocks paced to absolute deadlines on a thread of real-time priority where
// the system grants it (as a host's audio thread: the builds then cannot take its core), the values
// set on that thread before each block as the VST 3 adapter sets its parameter changes. A 10 s ramp (Reverb
// Time 1.8 -> 0.9 -> 3.6 s while Width goes from 100 % to 0 %), then the last values held until they play.
//
// Reports: the builds the ramp started (descriptions handed to the engine) against its blocks; the
// audio thread's block times (mean, 99.9th percentile, worst) against the same paced render
// without automation and against the block period; the CPU of every thread of the process during
// the ramp against the same time of steady play; the memory the ramp added (resident, and the
// engine's mapped blocks) at its end; and the time from the ramp's end until its last values play,
// against the time one change takes to play (a gesture's end until its chain plays).
//
// Stepped ramps, as a control surface, thinned automation or a slow knob drag send them: Reverb
// Time 1.8 -> 3.6 s over 6 s, each value held 1, 8, 16 or 48 blocks. Reports the builds started,
// the chains heard during the ramp, the CPU of the process against 6 s of steady play, and when
// the last value plays after the ramp.
//
// Small blocks: the 10 s ramp at 32 and 64 frames, the audio thread alone on one core where the
// system lets it be pinned (every other thread of the process kept off it). Reports the worst
// block and the 99.9th percentile against the block period, steady and while new chains catch up.
//
// The init preset of this build is used when found beside the program (InitPresetBenchMain.cpp).

#include "BlockTiming.h"
#include "ProcessUsage.h"
#include "RealtimeScope.h"
#include "dsp/FadedProcessor.h"
#include "dsp/SampleBuffer.h"
#include "reverb/ChainParameterFollower.h"
#include "reverb/HallReverbTime.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/Plugin.h"
#include "reverb/PluginFactory.h"
#include "reverb/PluginParameters.h"
#include "reverb/PositionProcessorChain.h"
#include "toolkit_multiwindow/AudioPluginBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

using halvo::bench::BlockTiming;
using halvo::bench::RealtimeScope;
using halvo::tarrow::PluginParameters;

constexpr float kRate = 48000.0f;
constexpr int kBlock = 512;
constexpr double kRampSeconds = 10.0;
constexpr double kMaxWaitSeconds = 20.0;
// The product's, in the precision the parameter holds it.
constexpr auto kHallReverbTimeFloat = static_cast<float>(halvo::tarrow::kHallReverbTime);

using halvo::bench::ProcessUsage;

struct Destroy {
    void operator()(AudioPluginBase* plugin) const { plugin->destroy(); }
};

// Plays paced blocks of two detuned tones.
class PacedHost {
  public:
    explicit PacedHost(AudioPluginBase& plugin, int blockSize = kBlock)
        : plugin(plugin), block(blockSize), in(2, std::vector<float>(static_cast<std::size_t>(blockSize))),
          out(2, std::vector<float>(static_cast<std::size_t>(blockSize))),
          pacer(blockSize / static_cast<double>(kRate)) {}

    double play() {
        BlockTiming::detunedTones(in[0].data(), in[1].data(), block, t);
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        const double begin = BlockTiming::nowSeconds();
        plugin.process(inputs, outputs, block);
        const double spent = BlockTiming::nowSeconds() - begin;
        pacer.waitForNextBlock();
        return spent;
    }

    // Plays until done() holds after a block; the seconds of audio that took, or a negative number
    // when kMaxWaitSeconds passed first.
    template <typename Done> double playUntil(Done&& done) {
        for (int b = 1; b <= static_cast<int>(kMaxWaitSeconds * kRate / block); ++b) {
            play();
            if (done())
                return b * static_cast<double>(block) / kRate;
        }
        return -1.0;
    }

  private:
    AudioPluginBase& plugin;
    int block;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    long t = 0;
    BlockTiming::Pacer pacer;
};

// A started instance at 48 kHz and its engine's views.
struct Session {
    explicit Session(int blockSize) : plugin(createPluginInstance()) {
        reverb = dynamic_cast<halvo::tarrow::Plugin*>(plugin.get());
        if (reverb == nullptr)
            return;
        plugin->setSampleRate(kRate);
        plugin->setBlockSize(blockSize);
        plugin->setOffline(false);
        plugin->start();
    }

    const halvo::tarrow::audioprocessor::ImpulseAudioProcessor::Faded& faded() const {
        return *reverb->getImpulseAudioProcessor().getFadedProcessor();
    }
    bool newestChainPlays() const {
        const auto& f = faded();
        return f.getCurrent() != nullptr && f.isSettled() &&
               f.getPlayingGeneration() == f.getFeeder().getRequestedGeneration();
    }
    std::uint64_t requested() const { return faded().getFeeder().getRequestedGeneration(); }
    std::uint64_t handOvers() const { return reverb->getChainParameterFollower().getHandOvers(); }
    bool sentReverbTime(float reverbTime) const {
        const auto sent = reverb->getImpulseAudioViewModel().getLastSent();
        return sent && sent->timeStretch == static_cast<double>(reverbTime / kHallReverbTimeFloat);
    }

    std::unique_ptr<AudioPluginBase, Destroy> plugin;
    halvo::tarrow::Plugin* reverb = nullptr;
};

// Counts the chains that come into play (their crossfades begin), read after each block.
class HeardChains {
  public:
    explicit HeardChains(const Session& session) : session(session), last(playing()) {}
    void afterBlock() {
        const std::uint64_t now = playing();
        if (now != last)
            ++count;
        last = now;
    }
    int heard() const { return count; }

  private:
    std::uint64_t playing() const { return session.faded().getPlayingGeneration(); }
    const Session& session;
    std::uint64_t last;
    int count = 0;
};

// Sets the 10 s ramp's values for block b of blocks: Reverb Time 1.8 -> 0.9 -> 3.6 s while Width
// goes from 100 % to 0 %. Returns the reverb time.
float setRampValues(AudioPluginBase& plugin, int b, int blocks) {
    const float x = static_cast<float>(b + 1) / static_cast<float>(blocks);
    const float reverbTime =
        x <= 0.5f ? kHallReverbTimeFloat - 0.9f * 2.0f * x : 0.9f + 2.7f * (2.0f * x - 1.0f);
    plugin.setParameterMappedValue(PluginParameters::kReverbTime, reverbTime);
    plugin.setParameterMappedValue(PluginParameters::kWidth, 1.0f - x);
    return reverbTime;
}

void BM_HostAutomationRamp(benchmark::State& state) {
    const Session session(kBlock);
    if (session.reverb == nullptr) {
        state.SkipWithError("not the reverb plug-in");
        return;
    }
    AudioPluginBase* plugin = session.plugin.get();
    const auto newestChainPlays = [&] { return session.newestChainPlays(); };
    const auto requested = [&] { return session.requested(); };
    halvo::tarrow::Plugin* reverb = session.reverb;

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
        plainCpu = ProcessUsage::cpuSecondsOf([&] {
            for (int b = 0; b < blocks; ++b)
                plain.add(host.play());
        });
        const double residentBefore = static_cast<double>(ProcessUsage::residentBytes());
        const auto mappedBefore = static_cast<double>(halvo::dsp::SampleBuffer::getMappedBytes());
        const double rampStart = ProcessUsage::cpuSeconds();

        const std::uint64_t requestedBefore = requested();
        const std::uint64_t handOversBefore = reverb->getChainParameterFollower().getHandOvers();
        float reverbTime = kHallReverbTimeFloat;
        for (int b = 0; b < blocks; ++b) {
            reverbTime = setRampValues(*plugin, b, blocks);
            automated.add(host.play());
        }
        rampCpu = ProcessUsage::cpuSeconds() - rampStart;
        residentAdded = static_cast<double>(ProcessUsage::residentBytes()) - residentBefore;
        mappedAdded = static_cast<double>(halvo::dsp::SampleBuffer::getMappedBytes()) - mappedBefore;
        lastValuesAfter =
            host.playUntil([&] { return session.sentReverbTime(reverbTime) && newestChainPlays(); });
        builds = requested() - requestedBefore;
        handOvers = reverb->getChainParameterFollower().getHandOvers() - handOversBefore;

        // One change by a gesture, for the time a build takes to be heard.
        plugin->setParameterEditing(PluginParameters::kReverbTime, true);
        plugin->setParameterMappedValue(PluginParameters::kReverbTime, kHallReverbTimeFloat);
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

constexpr double kStepRampSeconds = 6.0;
constexpr float kLongestReverbTime = 3.6f;

// Reverb Time 1.8 -> 3.6 s over 6 s, each value held state.range(0) blocks of 512.
void BM_HostAutomationSteps(benchmark::State& state) {
    const int held = static_cast<int>(state.range(0));
    const Session session(kBlock);
    if (session.reverb == nullptr) {
        state.SkipWithError("not the reverb plug-in");
        return;
    }
    AudioPluginBase& plugin = *session.plugin;
    const RealtimeScope realtime;
    PacedHost host(plugin);
    if (host.playUntil([&] { return session.newestChainPlays(); }) < 0.0) {
        state.SkipWithError("no chain");
        return;
    }
    const int blocks = static_cast<int>(kStepRampSeconds * kRate / kBlock);
    std::uint64_t builds = 0;
    std::uint64_t handOvers = 0;
    int heard = 0;
    int heardAfter = 0;
    double steadyCpu = 0.0;
    double rampCpu = 0.0;
    double lastValueAfter = 0.0;
    for (auto _ : state) {
        steadyCpu = ProcessUsage::cpuSecondsOf([&] {
            for (int b = 0; b < blocks; ++b)
                host.play();
        });

        const std::uint64_t requestedBefore = session.requested();
        const std::uint64_t handOversBefore = session.handOvers();
        HeardChains chains(session);
        float reverbTime = kHallReverbTimeFloat;
        rampCpu = ProcessUsage::cpuSecondsOf([&] {
            for (int b = 0; b < blocks; ++b) {
                const int heldUpTo = std::min((b / held + 1) * held, blocks);
                reverbTime = kHallReverbTimeFloat + (kLongestReverbTime - kHallReverbTimeFloat) *
                                                        static_cast<float>(heldUpTo) /
                                                        static_cast<float>(blocks);
                plugin.setParameterMappedValue(PluginParameters::kReverbTime, reverbTime);
                host.play();
                chains.afterBlock();
            }
        });
        heard = chains.heard();
        lastValueAfter = host.playUntil([&] {
            chains.afterBlock();
            return session.sentReverbTime(reverbTime) && session.newestChainPlays();
        });
        heardAfter = chains.heard() - heard;
        builds = session.requested() - requestedBefore;
        handOvers = session.handOvers() - handOversBefore;
        state.SetIterationTime(2.0 * kStepRampSeconds);
    }
    state.counters["steps_held_blocks"] = held;
    state.counters["steps_builds_started"] = static_cast<double>(builds);
    state.counters["steps_hand_overs"] = static_cast<double>(handOvers);
    state.counters["steps_chains_heard"] = heard;
    state.counters["steps_cpu_over_steady_cpu"] = rampCpu / steadyCpu;
    state.counters["last_value_plays_after_s"] = lastValueAfter;
    std::printf(
        "\nReverb Time 1.8 -> 3.6 s over 6 s, each value held %d block(s) of 512 (%.0f ms): %llu builds "
        "started (%llu hand-overs), %d chains heard during the ramp and %d after it; CPU of the process "
        "%.2f s against %.2f s of steady play (x%.2f); the last value plays %.3f s after the ramp.\n",
        held, held * kBlock * 1e3 / kRate, static_cast<unsigned long long>(builds),
        static_cast<unsigned long long>(handOvers), heard, heardAfter, rampCpu, steadyCpu,
        rampCpu / steadyCpu, lastValueAfter);
}
BENCHMARK(BM_HostAutomationSteps)
    ->Arg(1)
    ->Arg(8)
    ->Arg(16)
    ->Arg(48)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The audio thread alone on the last core this process may use: every other thread of the process
// (loaders, deleter, convolution workers and those they start later) kept off it while the scope
// lives. Where the system refuses, nothing is pinned.
class DedicatedCore {
  public:
    DedicatedCore() {
        cpu_set_t all;
        CPU_ZERO(&all);
        if (sched_getaffinity(0, sizeof(all), &all) != 0 || CPU_COUNT(&all) < 2)
            return;
        allowed = all;
        for (int c = CPU_SETSIZE - 1; c >= 0; --c)
            if (CPU_ISSET(c, &all)) {
                core = c;
                break;
            }
        cpu_set_t others = all;
        CPU_CLR(core, &others);
        cpu_set_t mine;
        CPU_ZERO(&mine);
        CPU_SET(core, &mine);
        if (sched_setaffinity(0, sizeof(mine), &mine) != 0) {
            core = -1;
            return;
        }
        setOthers(others);
    }
    ~DedicatedCore() {
        if (core < 0)
            return;
        setOthers(allowed);
        sched_setaffinity(0, sizeof(allowed), &allowed);
    }
    DedicatedCore(const DedicatedCore&) = delete;
    DedicatedCore& operator=(const DedicatedCore&) = delete;

    int getCore() const { return core; }

  private:
    static void setOthers(const cpu_set_t& set) {
        const pid_t self = gettid();
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
            const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
            if (tid != self)
                sched_setaffinity(tid, sizeof(set), &set);
        }
    }

    cpu_set_t allowed{};
    int core = -1;
};

// The 10 s ramp at state.range(0) frames a block, after as long of steady play.
void BM_HostAutomationSmallBlocks(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const Session session(frames);
    if (session.reverb == nullptr) {
        state.SkipWithError("not the reverb plug-in");
        return;
    }
    AudioPluginBase& plugin = *session.plugin;
    const DedicatedCore dedicated;
    const RealtimeScope realtime;
    PacedHost host(plugin, frames);
    if (host.playUntil([&] { return session.newestChainPlays(); }) < 0.0) {
        state.SkipWithError("no chain");
        return;
    }
    const int blocks = static_cast<int>(kRampSeconds * kRate / frames);
    BlockTiming steady(static_cast<std::size_t>(blocks));
    BlockTiming ramp(static_cast<std::size_t>(blocks));
    int heard = 0;
    for (auto _ : state) {
        for (int b = 0; b < blocks; ++b)
            steady.add(host.play());
        HeardChains chains(session);
        for (int b = 0; b < blocks; ++b) {
            setRampValues(plugin, b, blocks);
            ramp.add(host.play());
            chains.afterBlock();
        }
        heard = chains.heard();
        state.SetIterationTime(2.0 * kRampSeconds);
    }
    const double period = frames / static_cast<double>(kRate);
    steady.report(state, "steady_");
    ramp.report(state, "ramp_");
    state.counters["ramp_chains_heard"] = heard;
    state.counters["ramp_worst_over_block_period"] = ramp.worst() / period;
    state.counters["steady_worst_over_block_period"] = steady.worst() / period;
    state.counters["dedicated_core"] = dedicated.getCore();
    state.counters["audio_thread_realtime"] = realtime.isGranted() ? 1.0 : 0.0;
    std::printf("\n%d-frame blocks (%.0f us period), audio thread %s, %s: steady worst %.0f us (p99.9 %.0f); "
                "ramp with %d chains heard: worst %.0f us (p99.9 %.0f), %.2f of the period.\n",
                frames, period * 1e6, realtime.isGranted() ? "real-time" : "at normal priority",
                dedicated.getCore() >= 0 ? ("alone on core " + std::to_string(dedicated.getCore())).c_str()
                                         : "not pinned",
                steady.worst() * 1e6, steady.percentile(0.999) * 1e6, heard, ramp.worst() * 1e6,
                ramp.percentile(0.999) * 1e6, ramp.worst() / period);
}
BENCHMARK(BM_HostAutomationSmallBlocks)
    ->Arg(32)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
