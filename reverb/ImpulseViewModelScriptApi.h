#pragma once
// The editor script's view of the impulse positions and the equaliser: the class
// "ImpulseViewModel" with its root wrappers and the object "impulse_vm", then the class
// "EQParameterWrapper" with the object "eq_parameter_wrapper" and the filter type constants.
// GUI thread only; the plug-in outlives the engine.

#include "script/SquirrelApi.h"

namespace halvo::tarrow {

class Plugin;

// Throws (as a C string) when the root wrappers fail to compile or run.
void registerImpulseViewModelApi(Plugin& plugin, HSQUIRRELVM vm);

} // namespace halvo::tarrow
