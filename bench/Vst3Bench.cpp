// The VST 3 adapter's cost as a host sees it: the fake-plug-in bundle loaded with dlopen and driven
// through IAudioProcessor::process (48 kHz, stereo in and out, 512-sample blocks), against the same
// fake plug-in's own process called directly in this binary. The fake plug-in only fills its
// outputs, so the difference is what the adapter adds over a pass-through plug-in.
//
// Per block: mean, 99.9th percentile and worst wall time of the process call, and allocations per
// block, counted by the test allocation counter over this binary's C allocator: the bundle carries
// its own operator new, but every allocation, the bundle's included, ends in malloc. Throughput:
// blocks with 1, 16 and 137 parameter queues and 64 notes (each with its note-off), and
// setParamNormalized. The test bundle publishes few parameters, so 16 and 137 queues repeat ids,
// one queue each; each queue still costs the adapter one plug-in call.
// HALVO_VST3_BENCH_BUNDLE names another bundle.
//
// The reverb's share: the product bundle (HALVO_VST3_BENCH_REVERB_BUNDLE names another) with this
// build's init preset, dry/wet 0.5, blocks paced in real time, each going either through
// IAudioProcessor::process or straight to the same plug-in object's own process, chosen at random
// (bench/BlockTiming.h, as the Audio Unit and AAX benches do). The bundle and this program are
// built from one tree, so the effect's layout is known here and its plug-in object is reached
// through it; the call itself runs the bundle's code.
//
// A preset load as Ardour makes one while rolling: IComponent::setState with a chunk of this build,
// then the getState the host reads back, with a few blocks processed between loads. Two presets
// taken turn about: one at position 1, one at position 2 with the bands of position 0 edited.
// Mean and worst of each call, in microseconds. The host skips the plug-in's process for as long
// as either call runs.

#include "BlockTiming.h"

#include "support/AllocationCounter.h"
#include "support/FakePlugin.h"
#include "toolkit_multiwindow/wrappers/vst3/VST3WrapperEffect.h"
#include "tools/vst3host/ComponentHandler.h"
#include "tools/vst3host/HostApplication.h"
#include "tools/vst3host/MemoryStream.h"
#include "tools/vst3host/PluginInstance.h"
#include "tools/vst3host/ProcessBlock.h"
#include "tools/vst3host/Vst3Module.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace halvo::vst3host;
using namespace Steinberg;
using namespace Steinberg::Vst;
using halvo::bench::BlockTiming;

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
constexpr int kChannels = 2;
constexpr int kNotes = 64;
constexpr int kEditsPerBlock = 64;           // setParamNormalized calls between two processed blocks
constexpr std::size_t kMaxTimings = 1 << 22; // per-iteration times kept for the percentile
constexpr double kPeriod = kBlock / kRate;
constexpr double kWarmUpSeconds = 1.0;
constexpr double kMeasuredSeconds = 16.0;
constexpr int kReverbDryWet = 102; // the reverb's "dryWet" parameter index

std::filesystem::path bundlePath() {
    if (const char* chosen = std::getenv("HALVO_VST3_BENCH_BUNDLE"))
        return chosen;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
           "Halvo Fake Plugin.vst3";
}

// Counters "mean_ns", "p999_ns" and "worst_ns" of one benchmark's iterations.
void reportNanoseconds(benchmark::State& state, const BlockTiming& timings) {
    if (timings.blocks() == 0)
        return;
    state.counters["mean_ns"] = timings.mean() * 1e9;
    state.counters["p999_ns"] = timings.percentile(0.999) * 1e9;
    state.counters["worst_ns"] = timings.worst() * 1e9;
}

// Allocations made on this thread since construction (operator new and the C allocator alike).
class AllocationCount {
  public:
    std::size_t count() const { return counter.allocations(); }

  private:
    halvo::test::AllocationCounter counter;
};

// The CPU time this thread has used.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

template <typename Work> double timed(Work&& work) {
    const double start = BlockTiming::nowSeconds();
    work();
    return BlockTiming::nowSeconds() - start;
}

// The bundle, loaded once and driven as the test host drives it.
struct BundleRig {
    HostApplication host;
    ComponentHandler handler;
    std::unique_ptr<Vst3Module> module;
    std::unique_ptr<PluginInstance> plugin;
    std::unique_ptr<ProcessBlock> block;
    std::vector<ParamID> editable;
    std::string failure;

    BundleRig() {
        try {
            module = std::make_unique<Vst3Module>(bundlePath(), &host);
            plugin = std::make_unique<PluginInstance>(module->factory(), module->audioEffectClass().cid, host,
                                                      handler);
            plugin->arrangeStereo();
            plugin->setupProcessing(kBlock, kRate);
            plugin->readParameters();
            plugin->activate(true);
            for (const auto& parameter : plugin->parameters())
                if (PluginInstance::isHostEditable(parameter.info))
                    editable.push_back(parameter.info.id);
            block = std::make_unique<ProcessBlock>(plugin->inputChannelCounts(),
                                                   plugin->outputChannelCounts(), kBlock, kRate);
            for (int bus = 0; bus < block->inputBusCount(); ++bus)
                for (int channel = 0; channel < block->inputChannels(bus); ++channel)
                    std::fill(block->input(bus, channel), block->input(bus, channel) + kBlock, 0.125f);
            if (editable.empty())
                failure = "the bundle publishes no parameter a host may set";
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }

    void close() {
        if (!failure.empty())
            return;
        try {
            block.reset();
            plugin->shutDown();
            plugin.reset();
            module->close();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "closing the bundle: %s\n", error.what());
        }
    }

    // Whether the allocation hook sees the bundle's own allocations: a state save allocates its
    // text inside the bundle, into a stream with room enough that the host side allocates nothing.
    bool hookSeesBundle() {
        auto* component = [&]() -> IComponent* {
            void* face = nullptr;
            plugin->controller().queryInterface(IComponent::iid.data(), &face);
            return static_cast<IComponent*>(face);
        }();
        if (component == nullptr)
            return false;
        MemoryStream stream(std::vector<std::uint8_t>(1 << 20));
        const AllocationCount counter;
        component->getState(&stream);
        const std::size_t allocations = counter.count();
        component->release();
        return allocations > 0;
    }
};

BundleRig& bundle() {
    static BundleRig rig;
    return rig;
}

// The product bundle against its own plug-in object, for BlockTiming::measureAdapterAgainstProcess.
class ReverbSession {
  public:
    ReverbSession() {
        const char* chosen = std::getenv("HALVO_VST3_BENCH_REVERB_BUNDLE");
        const std::filesystem::path path =
            chosen != nullptr ? std::filesystem::path(chosen)
                              : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
                                    "Ostrell Tarrow Reverb Vemo.vst3";
        module = std::make_unique<Vst3Module>(path, &host);
        instance = std::make_unique<PluginInstance>(module->factory(), module->audioEffectClass().cid, host,
                                                    handler);
        instance->arrangeStereo();
        instance->setupProcessing(kBlock, kRate);
        instance->activate(true);
        auto* effect = static_cast<halvo::vst3::VST3WrapperEffect*>(&instance->processor());
        plugin = effect->plugin();
        if (plugin == nullptr || instance->inputChannelCounts() != std::vector<int>{kChannels} ||
            instance->outputChannelCounts() != std::vector<int>{kChannels})
            throw std::runtime_error("the reverb bundle did not come up stereo in and out");
        plugin->setParameterMappedValue(kReverbDryWet, 0.5f);
        block = std::make_unique<ProcessBlock>(instance->inputChannelCounts(),
                                               instance->outputChannelCounts(), kBlock, kRate);
    }
    ReverbSession(const ReverbSession&) = delete;
    ReverbSession& operator=(const ReverbSession&) = delete;
    ~ReverbSession() {
        try {
            block.reset();
            instance->shutDown();
            instance.reset();
            module->close();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "closing the reverb bundle: %s\n", error.what());
        }
    }

    // The component face of the effect; the caller releases it.
    IComponent* component() {
        void* face = nullptr;
        instance->controller().queryInterface(IComponent::iid.data(), &face);
        return static_cast<IComponent*>(face);
    }

    void nextInput() { BlockTiming::detunedTones(block->input(0, 0), block->input(0, 1), kBlock, t); }
    void renderThroughAdapter() { block->process(instance->processor(), kBlock); }
    void processDirectly() {
        // The host's share of a block (clearing the outputs) is timed on both sides.
        for (auto& channel : direct)
            std::fill(channel.begin(), channel.end(), 0.0f);
        float* in[kChannels] = {block->input(0, 0), block->input(0, 1)};
        float* out[kChannels] = {direct[0].data(), direct[1].data()};
        plugin->process(in, out, kBlock);
    }

  private:
    HostApplication host;
    ComponentHandler handler;
    std::unique_ptr<Vst3Module> module;
    std::unique_ptr<PluginInstance> instance;
    std::unique_ptr<ProcessBlock> block;
    AudioPluginBase* plugin = nullptr;
    std::vector<std::vector<float>> direct =
        std::vector<std::vector<float>>(kChannels, std::vector<float>(kBlock));
    long t = 0;
};

// This thread's allocation calls, in the shape BlockTiming counts with.
class MallocCalls {
  public:
    std::size_t allocations() const { return counter.allocations(); }

  private:
    halvo::test::AllocationCounter counter;
};

// The same fake plug-in, made and called in this binary.
struct DirectRig {
    AudioPluginBase* plugin = nullptr;
    std::vector<float> in = std::vector<float>(kBlock, 0.125f);
    std::vector<std::vector<float>> out =
        std::vector<std::vector<float>>(kChannels, std::vector<float>(kBlock));
    float* inputs[kChannels] = {in.data(), in.data()};
    float* outputs[kChannels] = {out[0].data(), out[1].data()};

    DirectRig() {
        plugin = halvo::test::FakePluginKit::create();
        plugin->setSampleRate(static_cast<float>(kRate));
        plugin->setBlockSize(kBlock);
        plugin->start();
    }
    ~DirectRig() {
        plugin->stop();
        plugin->destroy();
    }
};

struct Means {
    double direct = 0.0;
    double bundle = 0.0;
} means;

void reportAllocations(benchmark::State& state, std::size_t allocations, std::size_t blocks) {
    state.counters["allocs_per_block"] =
        blocks == 0 ? 0.0 : static_cast<double>(allocations) / static_cast<double>(blocks);
}

void BM_FakePluginDirect(benchmark::State& state) {
    DirectRig rig;
    BlockTiming timings(kMaxTimings);
    std::size_t allocations = 0;
    {
        const AllocationCount counter;
        for (auto _ : state) {
            // The host's share of a block (clearing the outputs) is timed on both sides.
            const double seconds = timed([&] {
                for (auto& channel : rig.out)
                    std::fill(channel.begin(), channel.end(), 0.0f);
                rig.plugin->process(rig.inputs, rig.outputs, kBlock);
            });
            state.SetIterationTime(seconds);
            timings.add(seconds);
        }
        allocations = counter.count();
    }
    reportNanoseconds(state, timings);
    reportAllocations(state, allocations, state.iterations());
    means.direct = timings.mean();
}

void BM_BundleProcess(benchmark::State& state) {
    BundleRig& rig = bundle();
    if (!rig.failure.empty()) {
        state.SkipWithError(rig.failure.c_str());
        return;
    }
    IAudioProcessor& processor = rig.plugin->processor();
    BlockTiming timings(kMaxTimings);
    std::size_t allocations = 0;
    {
        const AllocationCount counter;
        for (auto _ : state) {
            const double seconds = timed([&] { rig.block->process(processor, kBlock); });
            state.SetIterationTime(seconds);
            timings.add(seconds);
        }
        allocations = counter.count();
    }
    reportNanoseconds(state, timings);
    reportAllocations(state, allocations, state.iterations());
    means.bundle = timings.mean();
}

void BM_BundleAutomationAndNotes(benchmark::State& state) {
    BundleRig& rig = bundle();
    if (!rig.failure.empty()) {
        state.SkipWithError(rig.failure.c_str());
        return;
    }
    const auto queues = static_cast<int>(state.range(0));
    IAudioProcessor& processor = rig.plugin->processor();
    BlockTiming timings(kMaxTimings);
    std::size_t allocations = 0;
    int round = 0;
    {
        const AllocationCount counter;
        for (auto _ : state) {
            // Filling the lists is the host's work and stays outside the timed call.
            auto& changes = rig.block->parameterChanges();
            for (int q = 0; q < queues; ++q)
                changes.addSeparate(rig.editable[static_cast<std::size_t>(q) % rig.editable.size()],
                                    q % kBlock, (round + q) % 2 == 0 ? 0.25 : 0.75);
            for (int n = 0; n < kNotes; ++n) {
                Event on{};
                on.type = Event::kNoteOnEvent;
                on.sampleOffset = n * (kBlock / kNotes);
                on.noteOn.pitch = static_cast<int16>(36 + n);
                on.noteOn.velocity = 0.75f;
                on.noteOn.noteId = n;
                rig.block->events().addEvent(on);
                Event off{};
                off.type = Event::kNoteOffEvent;
                off.sampleOffset = on.sampleOffset + kBlock / kNotes - 1;
                off.noteOff.pitch = on.noteOn.pitch;
                off.noteOff.noteId = n;
                rig.block->events().addEvent(off);
            }
            ++round;
            const double seconds = timed([&] { rig.block->process(processor, kBlock); });
            state.SetIterationTime(seconds);
            timings.add(seconds);
        }
        allocations = counter.count();
    }
    reportNanoseconds(state, timings);
    reportAllocations(state, allocations, state.iterations());
    const double total = timings.total();
    if (total > 0.0) {
        state.counters["queues_per_s"] = static_cast<double>(queues) * state.iterations() / total;
        state.counters["events_per_s"] = 2.0 * kNotes * state.iterations() / total;
    }
}

void BM_BundleSetParamNormalized(benchmark::State& state) {
    BundleRig& rig = bundle();
    if (!rig.failure.empty()) {
        state.SkipWithError(rig.failure.c_str());
        return;
    }
    IEditController& controller = rig.plugin->controller();
    IAudioProcessor& processor = rig.plugin->processor();
    BlockTiming timings(kMaxTimings);
    std::size_t call = 0;
    for (auto _ : state) {
        // A value that differs from the last, so every call is a change the plug-in queues.
        const ParamID id = rig.editable[call % rig.editable.size()];
        const double value = (call / rig.editable.size()) % 2 == 0 ? 0.3 : 0.7;
        const double seconds = timed([&] { controller.setParamNormalized(id, value); });
        state.SetIterationTime(seconds);
        timings.add(seconds);
        // The audio thread drains the plug-in's change queue between bursts of edits.
        if (++call % kEditsPerBlock == 0)
            rig.block->process(processor, kBlock);
    }
    reportNanoseconds(state, timings);
    const double total = timings.total();
    if (total > 0.0)
        state.counters["calls_per_s"] = static_cast<double>(state.iterations()) / total;
}

void BM_ReverbBundleAgainstProcess(benchmark::State& state) {
    std::unique_ptr<ReverbSession> session;
    try {
        session = std::make_unique<ReverbSession>();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    BlockTiming::measureAdapterAgainstProcess<MallocCalls>(state, *session, kPeriod, kWarmUpSeconds,
                                                           kMeasuredSeconds);
}

// A saved chunk ("Size", the text's length, the text) with its custom part changed by `edit`.
template <typename Edit> std::vector<std::uint8_t> editedChunk(const std::vector<std::uint8_t>& saved, Edit&& edit) {
    constexpr std::size_t kHeader = 8;
    if (saved.size() <= kHeader || !std::equal(saved.begin(), saved.begin() + 4, "Size"))
        throw std::runtime_error("the reverb bundle saved no chunk of the expected form");
    auto state = nlohmann::json::parse(saved.begin() + kHeader, saved.end());
    edit(state["data"]["custom"]);
    const std::string text = state.dump();
    std::vector<std::uint8_t> chunk{'S', 'i', 'z', 'e'};
    for (int shift = 0; shift < 32; shift += 8)
        chunk.push_back(static_cast<std::uint8_t>((text.size() >> shift) & 0xff));
    chunk.insert(chunk.end(), text.begin(), text.end());
    return chunk;
}

void BM_ReverbPresetLoad(benchmark::State& state) {
    constexpr int kBlocksBetweenLoads = 4;
    std::unique_ptr<ReverbSession> session;
    IComponent* component = nullptr;
    std::vector<std::vector<std::uint8_t>> presets;
    try {
        session = std::make_unique<ReverbSession>();
        component = session->component();
        if (component == nullptr)
            throw std::runtime_error("the reverb bundle has no component face");
        MemoryStream saved;
        if (component->getState(&saved) != kResultOk)
            throw std::runtime_error("the reverb bundle saved no state");
        presets.push_back(editedChunk(saved.contents(), [](nlohmann::json& custom) { custom["positionIndex"] = 1; }));
        presets.push_back(editedChunk(saved.contents(), [](nlohmann::json& custom) {
            custom["positionIndex"] = 2;
            custom["positionBands"] = {{"0", {{"idEq1enabled", true}, {"idEq1gain", 2.0}, {"idEq3q", 2.5}}}};
        }));
    } catch (const std::exception& error) {
        if (component != nullptr)
            component->release();
        state.SkipWithError(error.what());
        return;
    }
    BlockTiming loads(kMaxTimings);
    BlockTiming saves(kMaxTimings);
    BlockTiming loadsCpu(kMaxTimings);
    BlockTiming savesCpu(kMaxTimings);
    std::size_t round = 0;
    bool failed = false;
    for (auto _ : state) {
        for (int b = 0; b < kBlocksBetweenLoads; ++b) {
            session->nextInput();
            session->renderThroughAdapter();
        }
        MemoryStream preset(presets[round++ % presets.size()]);
        MemoryStream readBack(std::vector<std::uint8_t>(std::size_t{1} << 20));
        tresult loaded = kResultFalse;
        tresult saved = kResultFalse;
        const double loadCpu = threadCpuSeconds();
        const double load = timed([&] { loaded = component->setState(&preset); });
        const double saveCpu = threadCpuSeconds();
        const double save = timed([&] { saved = component->getState(&readBack); });
        const double savedCpu = threadCpuSeconds();
        failed = failed || loaded != kResultOk || saved != kResultOk;
        state.SetIterationTime(load + save);
        loads.add(load);
        saves.add(save);
        loadsCpu.add(saveCpu - loadCpu);
        savesCpu.add(savedCpu - saveCpu);
    }
    component->release();
    if (failed)
        state.SkipWithError("a setState or getState of the reverb bundle failed");
    // Wall time is what a host's waiting process call sees; the thread's own CPU time tells the
    // work apart from a machine that is busy elsewhere.
    const auto report = [&](const char* name, const BlockTiming& wall, const BlockTiming& cpu) {
        const std::string prefix(name);
        state.counters[prefix + "_mean_us"] = wall.mean() * 1e6;
        state.counters[prefix + "_p99_us"] = wall.percentile(0.99) * 1e6;
        state.counters[prefix + "_worst_us"] = wall.worst() * 1e6;
        state.counters[prefix + "_cpu_mean_us"] = cpu.mean() * 1e6;
        state.counters[prefix + "_cpu_worst_us"] = cpu.worst() * 1e6;
    };
    report("setState", loads, loadsCpu);
    report("getState", saves, savesCpu);
}

BENCHMARK(BM_FakePluginDirect)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_BundleProcess)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_BundleAutomationAndNotes)->UseManualTime()->Arg(1)->Arg(16)->Arg(137)->MinTime(1.0);
BENCHMARK(BM_BundleSetParamNormalized)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_ReverbBundleAgainstProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverbPresetLoad)->Iterations(400)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    BlockTiming::useInitPresetOfThisBuild();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    BundleRig& rig = bundle();
    if (rig.failure.empty()) {
        std::printf("allocation hook sees the bundle's allocations: %s\n",
                    rig.hookSeesBundle() ? "yes" : "no");
        if (means.direct > 0.0 && means.bundle > 0.0)
            std::printf("adapter cost per block: %.1f ns over the plug-in's own %.1f ns (%.1f%%)\n",
                        (means.bundle - means.direct) * 1e9, means.direct * 1e9,
                        100.0 * (means.bundle - means.direct) / means.direct);
    } else {
        std::printf("bundle not measured: %s\n", rig.failure.c_str());
    }
    rig.close();
    benchmark::Shutdown();
    return 0;
}
