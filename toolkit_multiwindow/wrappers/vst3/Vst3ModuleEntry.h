#pragma once
// The module's exported entry points (Linux bundle form) and the module hooks they call.

#include "platform/vst3/IPluginFactory.h"

namespace halvo::vst3 {

// The hooks of the first entry and the last exit (platform/ModuleLifetime.h). InitModule records the
// bundle's handle; DeinitModule, run once the process-wide objects are ended, releases the
// main-thread dispatcher and queue. Both answer true.
bool InitModule(void* handle);
bool DeinitModule();
// The handle ModuleEntry received, null outside it.
void* moduleHandle();

} // namespace halvo::vst3

extern "C" {
Steinberg::IPluginFactory* GetPluginFactory();
bool ModuleEntry(void* sharedLibraryHandle);
bool ModuleExit();
}
