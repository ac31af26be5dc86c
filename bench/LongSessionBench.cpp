// A long offline session through the VST 3 adapter: the product bundle loaded with dlopen, stereo
// noise in and out at 48 kHz in blocks of 480 samples, sent as an export sends them, with a random
// change every 100 ms of audio: Reverb Time or Width through the block's parameter changes, or the
// position through a state load between two blocks (a fixed seed, so every run makes the same
// changes). Each change asks for a new chain, so ten minutes ask for some six thousand.
//
// Per minute of audio: the CPU of every thread of the process, of the engine's deleter thread and
// of its loaders, and the process's memory mappings (lines of /proc/self/maps) and resident
// memory at the minute's end. Then a second instance from the same module, in the same process,
// is fed the same first minute. A build must cost the same whatever came before it in the process,
// so the last minute and the second instance's minute should cost what the first did.
//
// HALVO_LONG_SESSION_MINUTES sets the minutes of the first instance (2 unless set; the full
// session is 10); HALVO_VST3_BENCH_REVERB_BUNDLE names another bundle. The init preset of this
// build is used when found beside the program (InitPresetBenchMain.cpp).

#include "ProcessUsage.h"
#include "platform/vst3/ExtensionInterfaces.h"
#include "support/ProcessMappings.h"
#include "tools/vst3host/ComponentHandler.h"
#include "tools/vst3host/HostApplication.h"
#include "tools/vst3host/PluginInstance.h"
#include "tools/vst3host/ProcessBlock.h"
#include "tools/vst3host/Vst3Module.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace halvo::vst3host;
using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;
constexpr int kBlock = 480;
constexpr int kBlocksPerChange = 10; // 100 ms
constexpr int kBlocksPerMinute = static_cast<int>(60 * kRate) / kBlock;
constexpr int kPositions = 6;
constexpr std::uint32_t kSeed = 20261216;
constexpr int kDefaultMinutes = 2;

int sessionMinutes() {
    const char* chosen = std::getenv("HALVO_LONG_SESSION_MINUTES");
    const int minutes = chosen != nullptr ? std::atoi(chosen) : kDefaultMinutes;
    return std::max(minutes, 1);
}

std::filesystem::path reverbBundle() {
    if (const char* chosen = std::getenv("HALVO_VST3_BENCH_REVERB_BUNDLE"))
        return chosen;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
           "Ostrell Tarrow Reverb Vemo.vst3";
}

// CPU seconds so far of the process's living threads whose name starts with prefix.
double threadCpuSeconds(const char* prefix) {
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double total = 0.0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream commFile(task.path() / "comm");
        std::string comm;
        std::getline(commFile, comm);
        if (comm.rfind(prefix, 0) != 0)
            continue;
        std::ifstream statFile(task.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        // The fields after the name (which may hold spaces) start past its closing parenthesis;
        // utime and stime are the 14th and 15th of the line.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::vector<std::string> fields;
        std::string field;
        for (char c : stat.substr(close + 2)) {
            if (c == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        fields.push_back(field);
        if (fields.size() > 12)
            total += (std::stod(fields[11]) + std::stod(fields[12])) / tick;
    }
    return total;
}

struct Minute {
    double cpu = 0.0;
    double deleterCpu = 0.0;
    double loaderCpu = 0.0;
    int mappings = 0;
    double residentMb = 0.0;
};

// One instance of the bundle, rendering offline with a change every 100 ms.
class Session {
  public:
    Session(Vst3Module& module, HostApplication& host, ComponentHandler& handler)
        : instance(module.factory(), module.audioEffectClass().cid, host, handler) {
        instance.arrangeStereo();
        instance.setupProcessing(kBlock, kRate, kOffline);
        instance.readParameters();
        for (const auto& parameter : instance.parameters()) {
            if (parameter.title == "Reverb Time")
                reverbTime = parameter.info.id;
            else if (parameter.title == "Width")
                width = parameter.info.id;
        }
        if (reverbTime == kNoParamId || width == kNoParamId)
            throw std::runtime_error("the bundle publishes no Reverb Time or Width");
        if (instance.inputChannelCounts() != std::vector<int>{2} || instance.outputChannelCounts() != std::vector<int>{2})
            throw std::runtime_error("the bundle did not come up stereo in and out");
        // The state as text (the stream writes "Size" and a length in front of it).
        const std::vector<std::uint8_t> saved = instance.saveState();
        if (saved.size() < 8)
            throw std::runtime_error("the bundle saved no state");
        stateText.assign(saved.begin() + 8, saved.end());
        if (stateText.find("\"positionIndex\":") == std::string::npos)
            throw std::runtime_error("the saved state names no position");
        instance.activate(true);
        block = std::make_unique<ProcessBlock>(instance.inputChannelCounts(), instance.outputChannelCounts(),
                                               kBlock, kRate);
        block->setProcessMode(kOffline);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        block.reset();
        instance.shutDown();
    }

    Minute renderMinute() {
        const double cpu = halvo::bench::ProcessUsage::cpuSeconds();
        const double deleter = threadCpuSeconds("processorDelet");
        const double loaders = threadCpuSeconds("impulseLoader");
        for (int b = 0; b < kBlocksPerMinute; ++b) {
            if (blocks++ % kBlocksPerChange == 0)
                change();
            for (int channel = 0; channel < 2; ++channel) {
                float* samples = block->input(0, channel);
                for (int i = 0; i < kBlock; ++i)
                    samples[i] = noise(random);
            }
            if (block->process(instance.processor(), kBlock) != kResultOk)
                throw std::runtime_error("process failed");
        }
        return {halvo::bench::ProcessUsage::cpuSeconds() - cpu, threadCpuSeconds("processorDelet") - deleter,
                threadCpuSeconds("impulseLoader") - loaders, halvo::test::ProcessMappings::count(),
                halvo::bench::ProcessUsage::residentMegabytes()};
    }

  private:
    void change() {
        switch (pick(random)) {
        case 0:
            block->parameterChanges().add(reverbTime, 0, unit(random));
            break;
        case 1:
            block->parameterChanges().add(width, 0, unit(random));
            break;
        default:
            loadPosition(position(random));
            break;
        }
    }

    void loadPosition(int index) {
        std::string text = stateText;
        const std::string key = "\"positionIndex\":";
        const auto at = text.find(key) + key.size();
        const auto end = text.find_first_of(",}", at);
        text.replace(at, end - at, std::to_string(index));
        instance.loadState(std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    PluginInstance instance;
    std::unique_ptr<ProcessBlock> block;
    ParamID reverbTime = kNoParamId;
    ParamID width = kNoParamId;
    std::string stateText;
    long blocks = 0;
    std::mt19937 random{kSeed};
    std::uniform_int_distribution<int> pick{0, 2};
    std::uniform_int_distribution<int> position{0, kPositions - 1};
    std::uniform_real_distribution<double> unit{0.0, 1.0};
    std::uniform_real_distribution<float> noise{-0.25f, 0.25f};
};

void BM_LongOfflineSession(benchmark::State& state) {
    const int minutes = sessionMinutes();
    HostApplication host;
    ComponentHandler handler;
    std::unique_ptr<Vst3Module> module;
    std::vector<Minute> first;
    Minute second;
    try {
        module = std::make_unique<Vst3Module>(reverbBundle(), &host);
        for (auto _ : state) {
            {
                Session session(*module, host, handler);
                for (int m = 0; m < minutes; ++m) {
                    first.push_back(session.renderMinute());
                    const Minute& done = first.back();
                    std::printf("minute %2d: CPU %6.1f s (deleter %6.2f s, loaders %6.1f s), %6d mappings, %5.0f MB "
                                "resident\n",
                                m + 1, done.cpu, done.deleterCpu, done.loaderCpu, done.mappings, done.residentMb);
                    std::fflush(stdout);
                }
            }
            Session again(*module, host, handler);
            second = again.renderMinute();
            std::printf("second instance, minute 1: CPU %6.1f s (deleter %6.2f s, loaders %6.1f s), %6d mappings, "
                        "%5.0f MB resident\n",
                        second.cpu, second.deleterCpu, second.loaderCpu, second.mappings, second.residentMb);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    module->close();
    const Minute& one = first.front();
    const Minute& last = first.back();
    state.counters["minutes"] = minutes;
    state.counters["cpu_s_minute_1"] = one.cpu;
    state.counters["cpu_s_minute_last"] = last.cpu;
    state.counters["cpu_last_over_first"] = last.cpu / one.cpu;
    state.counters["deleter_cpu_s_minute_1"] = one.deleterCpu;
    state.counters["deleter_cpu_s_minute_last"] = last.deleterCpu;
    state.counters["mappings_minute_1"] = one.mappings;
    state.counters["mappings_minute_last"] = last.mappings;
    state.counters["second_instance_cpu_s"] = second.cpu;
    state.counters["second_instance_over_first"] = second.cpu / one.cpu;
    state.counters["second_instance_mappings"] = second.mappings;
}
BENCHMARK(BM_LongOfflineSession)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
