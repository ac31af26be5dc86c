// The AAX adapter's cost over the reverb, as a host sees it: the module scanned through its
// description entry and one stereo instance made and initialised by the scripted test host,
// 48 kHz, 512-sample blocks, dry/wet 0.5.
//
// Block: blocks paced in real time for kMeasuredSeconds after kWarmUpSeconds; each block goes
// either through the component's native process procedure (aaxRenderAudio) or straight to the
// same plug-in's own process, chosen at random so that the engine's periodic large partitions fall
// on both alike. Mean, 99.9th percentile and worst of each, the adapter's share of the reverb's
// block time (mean and median), and operator-new calls per rendered block.
// Packets: every parameter but the master bypass changed by the host before each block
// (UpdateParameterNormalizedValue, then GenerateCoefficients dispatches the packets); time per
// block and packets per second of that dispatch, the blocks themselves untimed.

#include "BlockTiming.h"

#include "../tests/toolkit_multiwindow/wrappers/aax/AaxTestHost.h"
#include "support/AllocationCounter.h"
#include "toolkit_multiwindow/AudioPluginBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using halvo::bench::BlockTiming;
using halvo::test::aax::HostInstance;
using halvo::test::aax::Scan;

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
constexpr double kPeriod = kBlock / kRate;
constexpr double kWarmUpSeconds = 1.0;
constexpr double kMeasuredSeconds = 16.0;
constexpr int kDryWet = 102;
constexpr int kPacketBlocks = 2000;
constexpr std::uint32_t kStereoStem = 0x00010002;

// A started stereo instance with its host buffers.
class Session {
  public:
    Session() : in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(kBlock)), direct(out) {
        const auto* component = scan.component(kStereoStem, kStereoStem);
        if (scan.result != AAX_SUCCESS || component == nullptr)
            throw std::runtime_error("no stereo component");
        instance = std::make_unique<HostInstance>(*scan.effect(), *component, AAX_eStemFormat_Stereo,
                                                  AAX_eStemFormat_Stereo);
        if (instance->initResult != AAX_SUCCESS)
            throw std::runtime_error("the instance did not initialise");
        plugin().setParameterMappedValue(kDryWet, 0.5f);
        hostInputs = {in[0].data(), in[1].data()};
        hostOutputs = {out[0].data(), out[1].data()};
    }

    AudioPluginBase& plugin() { return *instance->effect().plugin(); }
    HostInstance& host() { return *instance; }

    void nextInput() { BlockTiming::detunedTones(in[0].data(), in[1].data(), kBlock, t); }
    void renderThroughAdapter() { instance->render(hostInputs, hostOutputs, kBlock); }
    void processDirectly() {
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {direct[0].data(), direct[1].data()};
        plugin().process(inputs, outputs, kBlock);
    }

  private:
    Scan scan;
    std::unique_ptr<HostInstance> instance;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<std::vector<float>> direct;
    std::vector<float*> hostInputs;
    std::vector<float*> hostOutputs;
    long t = 0;
};

void BM_AaxRenderAgainstProcess(benchmark::State& state) {
    Session session;
    BlockTiming::measureAdapterAgainstProcess<halvo::test::AllocationCounter>(
        state, session, kPeriod, kWarmUpSeconds, kMeasuredSeconds);
}
BENCHMARK(BM_AaxRenderAgainstProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AaxPacketsEveryParameterEachBlock(benchmark::State& state) {
    Session session;
    AudioPluginBase& plugin = session.plugin();
    const int bypass = plugin.getParameterIndex("bypass");
    std::vector<std::string> ids;
    for (int index = 0; index < plugin.getParameterCount(); ++index)
        if (index != bypass)
            ids.emplace_back(plugin.getParameterId(index));
    AAX_CEffectParameters& parameters = *session.host().parameters;
    BlockTiming dispatch(kPacketBlocks);
    std::size_t allocations = 0;
    for (auto _ : state) {
        for (int b = 0; b < kPacketBlocks; ++b) {
            const double value = (b & 1) != 0 ? 0.25 : 0.75;
            const halvo::test::AllocationCounter counter;
            const double begin = BlockTiming::nowSeconds();
            for (const std::string& id : ids)
                parameters.UpdateParameterNormalizedValue(id.c_str(), value, AAX_eUpdateSource_Parameter);
            parameters.GenerateCoefficients();
            dispatch.add(BlockTiming::nowSeconds() - begin);
            allocations += counter.allocations();
            session.nextInput();
            session.renderThroughAdapter();
        }
    }
    dispatch.report(state, "dispatch_");
    state.counters["packets_per_block"] = static_cast<double>(ids.size());
    state.counters["packets_per_s"] = static_cast<double>(ids.size()) / dispatch.mean();
    state.counters["allocations_per_block"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<std::size_t>(dispatch.blocks(), 1));
}
BENCHMARK(BM_AaxPacketsEveryParameterEachBlock)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
