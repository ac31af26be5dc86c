// A stand-in GPU Audio engine for the tests: one device, processor modules found in
// GPUAUDIO_PROCESSOR_PATH, and per launcher a worker thread that plays the device, running each
// launch's processors and then calling its completion. Faults are switched on through the
// environment (FakeGpuEngineControl.h).

#include "FakeGpuEngineControl.h"
#include "FakeProcessorModuleApi.h"
#include "platform/GpuAudioEngineApi.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A processor library found in the processor folder; api holds what its entry function returned,
// and loaded marks that loadModule has already counted it once in loadedModules.
struct GpuaModule {
    std::string path;
    void* library = nullptr;
    const FakeModuleApi* api = nullptr; // null: not a module
    bool loaded = false;
};

struct GpuaProcessor;

// One per createLauncher call: it owns the modules found when it was made and a device thread that
// drains jobs in queue order; mutex guards jobs and stopping, and wake signals a change to either.
struct GpuaLauncher {
    // A queued launch; fail is decided when launch is called, so a later change of the fault
    // variable does not alter a job already queued.
    struct Job {
        GpuaLaunch launch;
        GpuaCompletion completion;
        void* context;
        bool fail;
    };

    // unique_ptr keeps each GpuaModule at a fixed address, so the module pointers loadModule hands
    // out stay valid while the vector grows.
    std::vector<std::unique_ptr<GpuaModule>> modules;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::thread device;
};

// A graph records only its launcher; launch and destroyGraph refuse a graph paired with a
// different launcher.
struct GpuaGraph {
    GpuaLauncher* launcher = nullptr;
};

// numInputs and numOutputs are the port counts the module reported at creation; runJob rejects any
// launch entry whose counts differ from them.
struct GpuaProcessor {
    GpuaModule* module = nullptr;
    GpuaGraph* graph = nullptr;
    void* state = nullptr;
    uint32_t numInputs = 0;
    uint32_t numOutputs = 0;
};

namespace {

// Process-wide counters reported by fake_gpu_engine_stats; they are atomics so the stats can be
// read from any thread while calls are in progress.
std::atomic<int32_t> initialized{0};
std::atomic<int32_t> liveLaunchers{0};
std::atomic<int32_t> liveGraphs{0};
std::atomic<int32_t> liveProcessors{0};
std::atomic<int32_t> loadedModules{0};
std::atomic<uint64_t> launches{0};
std::atomic<uint64_t> samplesLaunched{0};

// The variable is read on every call, so a test can switch faults between calls; a fault matches
// only when the whole value equals its name, so one fault is active at a time.
bool fault(const char* name) {
    const char* value = std::getenv(FAKE_GPU_FAULT_VARIABLE);
    return value != nullptr && std::strcmp(value, name) == 0;
}

// Runs the job's processors in order and stops at the first entry whose processor is null or whose
// port counts do not match; the completion is called exactly once with the final status, and a job
// marked fail reports failure without running any processor.
void runJob(const GpuaLauncher::Job& job) {
    int32_t status = job.fail ? GPUA_FAILURE : GPUA_OK;
    for (uint32_t p = 0; status == GPUA_OK && p < job.launch.processorCount; ++p) {
        const GpuaProcessorIo& io = job.launch.processors[p];
        GpuaProcessor* processor = io.processor;
        if (processor == nullptr || io.numInputs != processor->numInputs ||
            io.numOutputs != processor->numOutputs) {
            status = GPUA_INVALID_ARGUMENT;
            break;
        }
        processor->module->api->process(processor->state, io.inputs, io.outputs, job.launch.numSamples);
    }
    job.completion(job.context, status);
}

// The device thread waits while holding the mutex, pops one job and runs it unlocked so launch can
// queue more meanwhile. On stop it returns only once the queue is empty, so every accepted launch
// gets its completion before releaseLauncher's join returns.
void deviceLoop(GpuaLauncher* launcher) {
    std::unique_lock<std::mutex> lock(launcher->mutex);
    for (;;) {
        launcher->wake.wait(lock, [launcher] { return launcher->stopping || !launcher->jobs.empty(); });
        if (launcher->jobs.empty())
            return; // stopping, and nothing left to complete
        const GpuaLauncher::Job job = launcher->jobs.front();
        launcher->jobs.pop_front();
        lock.unlock();
        runJob(job);
        lock.lock();
    }
}

// Sorting the paths gives module indices a fixed order independent of the directory listing. A
// library that fails to dlopen is skipped, but one without the entry symbol is kept with a null
// api, so it counts in getModuleCount while getModuleInfo and loadModule fail for it.
void findModules(GpuaLauncher& launcher) {
    const char* folder = std::getenv("GPUAUDIO_PROCESSOR_PATH");
    if (folder == nullptr)
        return;
    std::error_code error;
    std::vector<std::string> paths;
    // The error_code overload makes a missing or unreadable folder yield no modules instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error) && entry.path().extension() == ".so")
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            continue;
        auto module = std::make_unique<GpuaModule>();
        module->path = path;
        module->library = library;
        if (auto entry = reinterpret_cast<FakeModuleEntry>(dlsym(library, FAKE_MODULE_ENTRY_NAME)))
            module->api = entry();
        launcher.modules.push_back(std::move(module));
    }
}

// A counter rather than a flag: each initialize needs its own shutdown for the stats to return to
// zero.
int32_t initialize(const char* platformName) {
    if (platformName == nullptr || fault("initialize"))
        return GPUA_FAILURE;
    initialized.fetch_add(1);
    return GPUA_OK;
}

void shutdown() {
    initialized.fetch_sub(1);
}

int32_t getDeviceCount(uint32_t* count) {
    if (count == nullptr || fault("device-count"))
        return GPUA_FAILURE;
    *count = fault("no-device") ? 0 : 1;
    return GPUA_OK;
}

int32_t getDeviceInfo(uint32_t index, GpuaDeviceInfo* info) {
    if (info == nullptr || index != 0 || fault("device-info"))
        return GPUA_FAILURE;
    std::memset(info, 0, sizeof *info);
    // The unterminated fault fills the whole name buffer with no terminator, to exercise a
    // caller's bound on the name; the empty fault leaves it all zero.
    if (fault("device-name-unterminated"))
        std::memset(info->name, 'x', sizeof info->name);
    else if (!fault("device-name-empty"))
        std::strcpy(info->name, "Fake GPU");
    info->memoryBytes = 1ull << 30;
    return GPUA_OK;
}

int32_t createLauncher(uint32_t deviceIndex, GpuaLauncher** launcher) {
    if (launcher == nullptr || deviceIndex != 0 || fault("launcher"))
        return GPUA_FAILURE;
    // Reports success yet hands back null, for callers that must check the pointer themselves.
    if (fault("launcher-null")) {
        *launcher = nullptr;
        return GPUA_OK;
    }
    auto made = std::make_unique<GpuaLauncher>();
    // Modules are discovered per launcher at creation, so changing the processor folder affects
    // only launchers created afterwards.
    findModules(*made);
    made->device = std::thread(deviceLoop, made.get());
    liveLaunchers.fetch_add(1);
    *launcher = made.release();
    return GPUA_OK;
}

// The device thread is stopped and joined first, so pending completions run before the modules are
// closed and the launcher freed; loaded modules are uncounted here, as there is no separate unload
// call.
void releaseLauncher(GpuaLauncher* launcher) {
    if (launcher == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(launcher->mutex);
        launcher->stopping = true;
    }
    launcher->wake.notify_all();
    launcher->device.join();
    for (auto& module : launcher->modules) {
        if (module->loaded)
            loadedModules.fetch_sub(1);
        dlclose(module->library);
    }
    delete launcher;
    liveLaunchers.fetch_sub(1);
}

int32_t createGraph(GpuaLauncher* launcher, GpuaGraph** graph) {
    if (launcher == nullptr || graph == nullptr || fault("graph"))
        return GPUA_FAILURE;
    *graph = new GpuaGraph{launcher};
    liveGraphs.fetch_add(1);
    return GPUA_OK;
}

// A graph that belongs to another launcher is ignored and not freed.
void destroyGraph(GpuaLauncher* launcher, GpuaGraph* graph) {
    if (launcher == nullptr || graph == nullptr || graph->launcher != launcher)
        return;
    delete graph;
    liveGraphs.fetch_sub(1);
}

// With "module-count-huge" the count exceeds the real modules, and getModuleInfo and loadModule
// return invalid argument for the indices beyond them.
int32_t getModuleCount(GpuaLauncher* launcher, uint32_t* count) {
    if (launcher == nullptr || count == nullptr || fault("module-list"))
        return GPUA_FAILURE;
    *count = fault("module-count-huge") ? 0xFFFFFFFFu : static_cast<uint32_t>(launcher->modules.size());
    return GPUA_OK;
}

int32_t getModuleInfo(GpuaLauncher* launcher, uint32_t index, GpuaModuleInfo* info) {
    if (launcher == nullptr || info == nullptr || index >= launcher->modules.size())
        return GPUA_INVALID_ARGUMENT;
    const GpuaModule& module = *launcher->modules[index];
    // A library without the entry, or whose api has no id, is listed but has no info.
    if (module.api == nullptr || module.api->id == nullptr)
        return GPUA_FAILURE;
    std::memset(info, 0, sizeof *info);
    if (fault("module-id-unterminated")) {
        std::wmemset(info->id, L'x', GPUA_MODULE_ID_CAPACITY);
    } else {
        // At most capacity - 1 characters go into the zeroed buffer, so the id stays terminated
        // unless the unterminated fault has filled all of it.
        std::wcsncpy(info->id, module.api->id, GPUA_MODULE_ID_CAPACITY - 1);
    }
    info->version = 1;
    return GPUA_OK;
}

int32_t loadModule(GpuaLauncher* launcher, uint32_t index, GpuaModule** module) {
    if (launcher == nullptr || module == nullptr || index >= launcher->modules.size())
        return GPUA_INVALID_ARGUMENT;
    GpuaModule& found = *launcher->modules[index];
    // The module's load runs on every call, but loadedModules rises only on the first success for
    // a module; a failed load leaves loaded unchanged.
    if (found.api == nullptr || found.api->load() != 0)
        return GPUA_FAILURE;
    if (!found.loaded) {
        found.loaded = true;
        loadedModules.fetch_add(1);
    }
    *module = &found;
    return GPUA_OK;
}

int32_t createProcessor(GpuaModule* module, GpuaGraph* graph, const void* parameters, uint32_t size,
                        GpuaProcessor** processor) {
    // loadModule must have succeeded for this module first.
    if (module == nullptr || !module->loaded || graph == nullptr || processor == nullptr)
        return GPUA_INVALID_ARGUMENT;
    if (fault("processor"))
        return GPUA_FAILURE;
    if (fault("processor-null")) {
        *processor = nullptr;
        return GPUA_OK;
    }
    uint32_t inputs = 0, outputs = 0;
    // The module derives its own port counts from the parameters; a null state from it means the
    // parameters were refused.
    void* state = module->api->createProcessor(parameters, size, &inputs, &outputs);
    if (state == nullptr)
        return GPUA_FAILURE;
    *processor = new GpuaProcessor{module, graph, state, inputs, outputs};
    liveProcessors.fetch_add(1);
    return GPUA_OK;
}

// Only the module that made the processor can destroy it; any other pairing is ignored.
void destroyProcessor(GpuaModule* module, GpuaProcessor* processor) {
    if (module == nullptr || processor == nullptr || processor->module != module)
        return;
    module->api->destroyProcessor(processor->state);
    delete processor;
    liveProcessors.fetch_sub(1);
}

int32_t getProcessorPorts(GpuaProcessor* processor, GpuaPortInfo* ports) {
    if (processor == nullptr || ports == nullptr)
        return GPUA_INVALID_ARGUMENT;
    // The "ports" fault reports one input more than the processor has, so launches built from it
    // are rejected by runJob.
    ports->numInputs = processor->numInputs + (fault("ports") ? 1 : 0);
    ports->numOutputs = processor->numOutputs;
    return GPUA_OK;
}

int32_t sendMessage(GpuaProcessor* processor, const void* data, uint32_t size) {
    if (processor == nullptr || data == nullptr)
        return GPUA_INVALID_ARGUMENT;
    if (fault("message"))
        return GPUA_FAILURE;
    return processor->module->api->message(processor->state, data, size) == 0 ? GPUA_OK : GPUA_FAILURE;
}

// Validates what it can at once, queues a copy of the record and returns; the processing and the
// completion happen later on the device thread. launches and samplesLaunched count every accepted
// launch, including "launch-status" ones whose completion will report failure.
int32_t launch(GpuaLauncher* launcher, GpuaGraph* graph, const GpuaLaunch* record, GpuaCompletion completion,
               void* context) {
    if (launcher == nullptr || graph == nullptr || graph->launcher != launcher || record == nullptr ||
        completion == nullptr || record->numSamples == 0 || record->processorCount == 0 ||
        record->processors == nullptr)
        return GPUA_INVALID_ARGUMENT;
    if (fault("launch"))
        return GPUA_FAILURE;
    const bool fail = fault("launch-status");
    {
        std::lock_guard<std::mutex> lock(launcher->mutex);
        launcher->jobs.push_back({*record, completion, context, fail});
    }
    launcher->wake.notify_one();
    launches.fetch_add(1);
    samplesLaunched.fetch_add(record->numSamples);
    return GPUA_OK;
}

// Positional initializer: the order must match GpuaEngineApi's field order.
const GpuaEngineApi engineApi = {
    GPUA_ENGINE_API_VERSION, sizeof(GpuaEngineApi), initialize,      shutdown,        getDeviceCount,
    getDeviceInfo,           createLauncher,        releaseLauncher, createGraph,     destroyGraph,
    getModuleCount,          getModuleInfo,         loadModule,      createProcessor, destroyProcessor,
    getProcessorPorts,       sendMessage,           launch,
};

#if defined(FAKE_ENGINE_INCOMPLETE)
// A table with no launch function, for callers that must reject an incomplete engine.
GpuaEngineApi withoutLaunch() {
    GpuaEngineApi api = engineApi;
    api.launch = nullptr;
    return api;
}
const GpuaEngineApi servedApi = withoutLaunch();
#else
const GpuaEngineApi& servedApi = engineApi;
#endif

} // namespace

extern "C" {

#if defined(FAKE_ENGINE_NO_ENTRY)
// Built under another name: the library loads but offers no engine.
__attribute__((visibility("default"))) const GpuaEngineApi* fake_gpu_engine_misnamed_entry(uint32_t version) {
    // Still checks the version, so only the entry's name differs from the normal build.
    return version == GPUA_ENGINE_API_VERSION ? &servedApi : nullptr;
}
#else
__attribute__((visibility("default"))) const GpuaEngineApi* gpua_engine_get_api(uint32_t version) {
#if defined(FAKE_ENGINE_OLD_VERSION)
    (void)version;
    // Refuses every version, as if the engine were too old.
    return nullptr;
#else
    return version == GPUA_ENGINE_API_VERSION ? &servedApi : nullptr;
#endif
}
#endif

// stats must point at a writable record; it is not checked for null.
__attribute__((visibility("default"))) void fake_gpu_engine_stats(FakeEngineStats* stats) {
    stats->initialized = initialized.load();
    stats->liveLaunchers = liveLaunchers.load();
    stats->liveGraphs = liveGraphs.load();
    stats->liveProcessors = liveProcessors.load();
    stats->loadedModules = loadedModules.load();
    stats->launches = launches.load();
    stats->samplesLaunched = samplesLaunched.load();
}

} // extern "C"
