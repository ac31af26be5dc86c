#pragma once
// The editor script's link to the other instances: the class "InterPluginViewModel" with its
// root wrappers and the object "interplugin_vm". GUI thread only; the plug-in outlives the engine.

#include "script/SquirrelApi.h"

namespace halvo::tarrow {

class Plugin;

// Throws (as a C string) when the root wrappers fail to compile or run.
void registerInterPluginApi(Plugin& plugin, HSQUIRRELVM vm);

} // namespace halvo::tarrow
