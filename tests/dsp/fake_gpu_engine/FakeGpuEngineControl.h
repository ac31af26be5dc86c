#pragma once
// How tests steer and inspect the fake GPU Audio engine and its processor module.
//
// Faults: the engine and the module read HALVO_FAKE_GPU_FAULT at each call that can fail and
// fail that call when the variable names it (names below). Inspection: both libraries export a
// function that fills a record; tests find it with dlopen(path, RTLD_NOLOAD) and dlsym.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FAKE_GPU_FAULT_VARIABLE "HALVO_FAKE_GPU_FAULT"

// Engine faults: "initialize", "no-device", "device-count", "device-info", "device-name-empty",
// "device-name-unterminated", "launcher", "launcher-null", "graph", "module-list",
// "module-count-huge", "module-id-unterminated", "processor", "processor-null", "ports",
// "message", "launch", "launch-status".

typedef struct FakeEngineStats {
    int32_t initialized; /* initialize calls not yet matched by shutdown */
    int32_t liveLaunchers;
    int32_t liveGraphs;
    int32_t liveProcessors;
    int32_t loadedModules; /* modules loaded through loadModule and not yet released */
    uint64_t launches;     /* launches accepted */
    uint64_t samplesLaunched;
} FakeEngineStats;

#define FAKE_ENGINE_STATS_NAME "fake_gpu_engine_stats"
typedef void (*FakeEngineStatsFunction)(FakeEngineStats* stats);

#define FAKE_MODULE_RECORD_CAPACITY 64

typedef struct FakeModuleRecord {
    uint32_t messages; /* messages received, accepted or not */
    uint32_t lastMessageSize;
    unsigned char lastMessage[FAKE_MODULE_RECORD_CAPACITY];
    uint32_t lastParametersSize; /* the last processor parameter record */
    unsigned char lastParameters[FAKE_MODULE_RECORD_CAPACITY];
    uint32_t impulseLength; /* of the last accepted set-impulses message */
    uint32_t processorsMade;
} FakeModuleRecord;

#define FAKE_MODULE_RECORD_NAME "fake_gpu_module_record"
typedef void (*FakeModuleRecordFunction)(FakeModuleRecord* record);

#ifdef __cplusplus
}
#endif
