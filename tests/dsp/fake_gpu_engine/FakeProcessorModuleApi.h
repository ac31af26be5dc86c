#pragma once
// What the fake engine asks of a processor module it loads: one exported entry with the module's
// identifier and its processor functions. The engine's business, not the program's.

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FAKE_MODULE_ENTRY_NAME "fake_gpu_module_api"

typedef struct FakeModuleApi {
    const wchar_t* id;
    int32_t (*load)(void); /* 0 when the module is usable */
    /* Null when the parameter record is refused. */
    void* (*createProcessor)(const void* parameters, uint32_t size, uint32_t* numInputs,
                             uint32_t* numOutputs);
    void (*destroyProcessor)(void* processor);
    int32_t (*message)(void* processor, const void* data, uint32_t size); /* 0 when accepted */
    void (*process)(void* processor, const float* const* inputs, float* const* outputs, uint32_t numSamples);
} FakeModuleApi;

typedef const FakeModuleApi* (*FakeModuleEntry)(void);

#ifdef __cplusplus
}
#endif
