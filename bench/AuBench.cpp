// The Audio Unit adapter's cost over the reverb, as a host sees it: a unit opened through the
// adapter's factory by the scripted test host, stereo in and out at 48 kHz, 512-sample blocks,
// dry/wet 0.5.
//
// Block: blocks paced in real time for kMeasuredSeconds after kWarmUpSeconds; each block goes
// either through AudioUnitRender (input pulled from the host's callback) or straight to the same
// plug-in's own process, chosen at random so that the engine's periodic large partitions fall on
// both alike. Mean, 99.9th percentile and worst of each, the adapter's share of the reverb's block
// time (mean and median), and operator-new calls per rendered block.
// Parameters: AudioUnitSetParameter over every parameter, on the render thread between blocks and
// on the main thread while another thread renders paced blocks; calls per second.

#include "BlockTiming.h"

#include "../tests/toolkit_multiwindow/wrappers/au/AuScriptedHost.h"
#include "support/AllocationCounter.h"
#include "toolkit_multiwindow/AudioPluginBase.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using halvo::bench::BlockTiming;
using halvo::test::au::AuHostUnit;
using halvo::test::au::HostSource;

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
constexpr double kPeriod = kBlock / kRate;
constexpr double kWarmUpSeconds = 1.0;
constexpr double kMeasuredSeconds = 16.0;
constexpr int kDryWet = 102;
constexpr int kParameterRounds = 200; // passes over every parameter per measurement

// A started unit with its host buffers.
class Session {
  public:
    Session()
        : source{std::vector<std::vector<float>>(2, std::vector<float>(kBlock))},
          outputs(halvo::test::au::channels(2, kBlock)), outputList(outputs) {
        unit.setFormat(kAudioUnitScope_Input, 0, 2);
        unit.setFormat(kAudioUnitScope_Output, 0, 2);
        plugin().setParameterMappedValue(kDryWet, 0.5f);
        if (unit.initialize() != noErr || unit.connect(source) != noErr)
            throw std::runtime_error("the unit did not initialise");
        direct = halvo::test::au::channels(2, kBlock);
    }

    AudioPluginBase& plugin() { return *unit.wrapper().plugin(); }
    int parameterCount() { return plugin().getParameterCount(); }

    void nextInput() {
        BlockTiming::detunedTones(source.channels[0].data(), source.channels[1].data(), kBlock, t);
    }
    // The host's buffer list is made once, as a host keeps its own, so that the count below is the
    // adapter's alone.
    void renderThroughAdapter() {
        AudioUnitRenderActionFlags flags = 0;
        const AudioTimeStamp stamp = halvo::test::au::timeStamp(kSMPTETimeType25, static_cast<Float64>(t));
        AudioUnitRender(unit.instance, &flags, &stamp, 0, kBlock, &outputList.get());
    }
    void processDirectly() {
        float* in[2] = {source.channels[0].data(), source.channels[1].data()};
        float* out[2] = {direct[0].data(), direct[1].data()};
        plugin().process(in, out, kBlock);
    }
    OSStatus setParameter(int id, float value) {
        return AudioUnitSetParameter(unit.instance, static_cast<AudioUnitParameterID>(id),
                                     kAudioUnitScope_Global, 0, value, 0);
    }

  private:
    AuHostUnit unit;
    HostSource source;
    std::vector<std::vector<float>> outputs;
    halvo::test::au::HostBufferList outputList;
    std::vector<std::vector<float>> direct;
    long t = 0;
};

void BM_AuRenderAgainstProcess(benchmark::State& state) {
    Session session;
    BlockTiming::measureAdapterAgainstProcess<halvo::test::AllocationCounter>(
        state, session, kPeriod, kWarmUpSeconds, kMeasuredSeconds);
}
BENCHMARK(BM_AuRenderAgainstProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every parameter set once per pass, to a value that differs from the last pass.
double setEveryParameter(Session& session, int count, int round) {
    const float value = (round & 1) != 0 ? 0.25f : 0.75f;
    const double begin = BlockTiming::nowSeconds();
    for (int id = 0; id < count; ++id)
        session.setParameter(id, value);
    return BlockTiming::nowSeconds() - begin;
}

// The host's automation on the render thread: every parameter, then one block.
void BM_AuSetParameterOnRenderThread(benchmark::State& state) {
    Session session;
    const int count = session.parameterCount();
    double spent = 0.0;
    for (auto _ : state) {
        for (int round = 0; round < kParameterRounds; ++round) {
            spent += setEveryParameter(session, count, round);
            session.nextInput();
            session.renderThroughAdapter();
        }
    }
    state.counters["calls_per_s"] =
        static_cast<double>(count) * kParameterRounds * static_cast<double>(state.iterations()) / spent;
    state.counters["ns_per_call"] =
        spent * 1e9 /
        (static_cast<double>(count) * kParameterRounds * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_AuSetParameterOnRenderThread)->Iterations(5)->Unit(benchmark::kMillisecond);

// A main-thread host edit while the audio thread renders paced blocks.
void BM_AuSetParameterOnMainThread(benchmark::State& state) {
    Session session;
    const int count = session.parameterCount();
    std::atomic<bool> running{true};
    std::thread audio([&] {
        BlockTiming::Pacer pacer(kPeriod);
        while (running.load(std::memory_order_acquire)) {
            session.nextInput();
            session.renderThroughAdapter();
            pacer.waitForNextBlock();
        }
    });
    double spent = 0.0;
    for (auto _ : state)
        for (int round = 0; round < kParameterRounds; ++round)
            spent += setEveryParameter(session, count, round);
    running.store(false, std::memory_order_release);
    audio.join();
    state.counters["calls_per_s"] =
        static_cast<double>(count) * kParameterRounds * static_cast<double>(state.iterations()) / spent;
    state.counters["ns_per_call"] =
        spent * 1e9 /
        (static_cast<double>(count) * kParameterRounds * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_AuSetParameterOnMainThread)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
