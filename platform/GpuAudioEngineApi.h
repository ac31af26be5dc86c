#pragma once
// The C interface of the separately installed GPU Audio engine library, as the client layer
// (GpuAudioEngineLibrary, GpuAudioEngineManager, GpuAudioEngine, GpuAudioProcessExecutor) uses it.
//
// The engine exports one function, GPUA_ENGINE_ENTRY_NAME, that hands out its table of functions
// for an interface version. Handles are opaque. Everything the engine hands back (table size,
// function pointers, handles, texts, port counts) is checked by the client layer before use.
//
// Contract of a launch: the record and everything it points to stay valid until the engine calls
// the completion exactly once, on any thread, after it has finished with the buffers. When
// launch itself returns an error the completion is never called.

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPUA_ENGINE_API_VERSION 2u
#define GPUA_ENGINE_ENTRY_NAME "gpua_engine_get_api"

typedef struct GpuaLauncher GpuaLauncher;
typedef struct GpuaGraph GpuaGraph;
typedef struct GpuaModule GpuaModule;
typedef struct GpuaProcessor GpuaProcessor;

enum { GPUA_OK = 0, GPUA_FAILURE = 1, GPUA_INVALID_ARGUMENT = 2, GPUA_NOT_FOUND = 3, GPUA_OUT_OF_MEMORY = 4 };

#define GPUA_DEVICE_NAME_CAPACITY 128
#define GPUA_MODULE_ID_CAPACITY 64

typedef struct GpuaDeviceInfo {
    char name[GPUA_DEVICE_NAME_CAPACITY]; /* zero-terminated; empty means unknown */
    uint64_t memoryBytes;
} GpuaDeviceInfo;

typedef struct GpuaModuleInfo {
    wchar_t id[GPUA_MODULE_ID_CAPACITY]; /* zero-terminated */
    uint32_t version;
} GpuaModuleInfo;

typedef struct GpuaPortInfo {
    uint32_t numInputs;  /* audio input ports (one channel each) */
    uint32_t numOutputs; /* audio output ports */
} GpuaPortInfo;

/* The data ports of one processor for one launch: one buffer of numSamples per port. */
typedef struct GpuaProcessorIo {
    GpuaProcessor* processor;
    uint32_t numInputs;
    const float* const* inputs;
    uint32_t numOutputs;
    float* const* outputs;
} GpuaProcessorIo;

typedef struct GpuaLaunch {
    uint32_t numSamples;
    uint32_t processorCount;
    const GpuaProcessorIo* processors;
    double startFraction; /* scheduling hints, in parts of the block period */
    double deadlineFraction;
    int32_t flags;
} GpuaLaunch;

typedef void (*GpuaCompletion)(void* context, int32_t status);

typedef struct GpuaEngineApi {
    uint32_t version;
    uint32_t size; /* sizeof(GpuaEngineApi) as the engine was built */

    int32_t (*initialize)(const char* platformName);
    void (*shutdown)(void); /* one per successful initialize */

    int32_t (*getDeviceCount)(uint32_t* count);
    int32_t (*getDeviceInfo)(uint32_t index, GpuaDeviceInfo* info);
    int32_t (*createLauncher)(uint32_t deviceIndex, GpuaLauncher** launcher);
    void (*releaseLauncher)(GpuaLauncher* launcher);

    int32_t (*createGraph)(GpuaLauncher* launcher, GpuaGraph** graph);
    void (*destroyGraph)(GpuaLauncher* launcher, GpuaGraph* graph);

    /* Processor modules found in the engine's processor folder; loaded modules stay loaded
       until their launcher is released. */
    int32_t (*getModuleCount)(GpuaLauncher* launcher, uint32_t* count);
    int32_t (*getModuleInfo)(GpuaLauncher* launcher, uint32_t index, GpuaModuleInfo* info);
    int32_t (*loadModule)(GpuaLauncher* launcher, uint32_t index, GpuaModule** module);

    int32_t (*createProcessor)(GpuaModule* module, GpuaGraph* graph, const void* parameters, uint32_t size,
                               GpuaProcessor** processor);
    void (*destroyProcessor)(GpuaModule* module, GpuaProcessor* processor);
    int32_t (*getProcessorPorts)(GpuaProcessor* processor, GpuaPortInfo* ports);
    /* The processor's message call; the processor copies what it needs before returning. */
    int32_t (*sendMessage)(GpuaProcessor* processor, const void* data, uint32_t size);

    int32_t (*launch)(GpuaLauncher* launcher, GpuaGraph* graph, const GpuaLaunch* launch,
                      GpuaCompletion completion, void* context);
} GpuaEngineApi;

/* The exported entry: the table for the requested interface version, or null. */
typedef const GpuaEngineApi* (*GpuaEngineEntry)(uint32_t version);

#ifdef __cplusplus
}
#endif
