#pragma once
// The module's exported entry points (Linux bundle form) and the module hooks they call.

#include "platform/vst3/IPluginFactory.h"

namespace halvo::vst3 {

// Records the bundle's handle; true.
bool InitModule(void* handle);
// Ends the module's process-wide objects (ModuleResources), then releases its main-thread
// dispatcher and queue; true.
bool DeinitModule();
// The handle ModuleEntry received, null outside it.
void* moduleHandle();

} // namespace halvo::vst3

extern "C" {
Steinberg::IPluginFactory* GetPluginFactory();
bool ModuleEntry(void* sharedLibraryHandle);
bool ModuleExit();
}
