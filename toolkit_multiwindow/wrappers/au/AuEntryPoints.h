#pragma once
// The two exported entries a host finds in the bundle: the Component Manager dispatcher and the
// AudioComponent factory, both for the adapter.

#include "platform/audiounit/AUComponent.h"
#include "platform/audiounit/ComponentEntry.h"

namespace halvo::au {
class AUWrapper;
}

extern "C" {
__attribute__((visibility("default"))) ComponentResult
OstrellTarrowReverbVemoEntry(ComponentParameters* parameters, halvo::au::AUWrapper* unit);
__attribute__((visibility("default"))) AudioComponentPlugInInterface*
OstrellTarrowReverbVemoFactory(const AudioComponentDescription* description);
}
