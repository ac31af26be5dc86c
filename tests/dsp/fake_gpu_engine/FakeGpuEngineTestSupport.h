#pragma once
// Test helpers around the fake GPU Audio engine: pointing the engine folders at it, switching its
// faults, reading its counters and the module's record, and the direct-convolution reference.
// Only for test targets that the fake's CMakeLists gives the HALVO_FAKE_GPU_* definitions.

#include "dsp/fake_gpu_engine/FakeGpuEngineControl.h"
#include "support/ScopedEnvironment.h"

#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvo::test {

// The engine folders point at the fake engine and its processor modules, no fault is switched on.
class FakeGpuEngineEnvironment {
  public:
    explicit FakeGpuEngineEnvironment(const char* processorFolder = HALVO_FAKE_GPU_PROCESSOR_DIR)
        : engine("GPUAUDIO_PATH", HALVO_FAKE_GPU_ENGINE_DIR),
          processors("GPUAUDIO_PROCESSOR_PATH", processorFolder), fault(FAKE_GPU_FAULT_VARIABLE, nullptr) {}

    // Makes the fake fail the calls the name stands for (FakeGpuEngineControl.h); null: none.
    void setFault(const char* name) { fault.set(name); }
    void setProcessorFolder(const char* folder) { processors.set(folder); }

  private:
    ScopedEnvironment engine;
    ScopedEnvironment processors;
    ScopedEnvironment fault;
};

template <typename Function> Function loadedSymbol(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        throw std::runtime_error(std::string("Not loaded: ") + library);
    auto function = reinterpret_cast<Function>(dlsym(handle, name));
    dlclose(handle);
    if (function == nullptr)
        throw std::runtime_error(std::string("No ") + name + " in " + library);
    return function;
}

// The fake engine's counters; the engine must have been loaded.
inline FakeEngineStats fakeEngineStats() {
    FakeEngineStats stats{};
    loadedSymbol<FakeEngineStatsFunction>(HALVO_FAKE_GPU_ENGINE_FILE, FAKE_ENGINE_STATS_NAME)(&stats);
    return stats;
}

// What the halvo module received last; the module must have been loaded.
inline FakeModuleRecord fakeModuleRecord() {
    FakeModuleRecord record{};
    loadedSymbol<FakeModuleRecordFunction>(HALVO_FAKE_GPU_MODULE_FILE, FAKE_MODULE_RECORD_NAME)(&record);
    return record;
}

using Channels = std::vector<std::vector<float>>;
using ImpulseSet = std::vector<Channels>; // [input][output]

// out[o][n] = sum over i and k of h[i][o][k] x[i][n - k], in double precision, the whole
// output delayed by delay samples; as long as the inputs.
inline std::vector<std::vector<double>> directConvolution(const Channels& inputs, const ImpulseSet& impulses,
                                                          std::size_t numOutputs, std::size_t delay) {
    const std::size_t length = inputs.empty() ? 0 : inputs[0].size();
    std::vector<std::vector<double>> out(numOutputs, std::vector<double>(length, 0.0));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (std::size_t o = 0; o < numOutputs; ++o) {
            const std::vector<float>& h = impulses[i][o];
            for (std::size_t n = delay; n < length; ++n) {
                const std::size_t t = n - delay;
                double sum = 0.0;
                for (std::size_t k = 0; k < h.size() && k <= t; ++k)
                    sum += double(h[k]) * double(inputs[i][t - k]);
                out[o][n] += sum;
            }
        }
    }
    return out;
}

} // namespace halvo::test
