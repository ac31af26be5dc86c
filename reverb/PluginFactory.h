#pragma once
// The two factories of the plug-in. The adapters call createPluginInstance and createPluginGui;
// hosts and tools that only know the exported names call the C-linkage pair.

#include "toolkit_multiwindow/PluginFactories.h"

namespace Toolkit {
class PluginInterface;
} // namespace Toolkit

// createPluginInstance gives the plug-in initialised (137 parameters, stereo in and out, not
// started), with its first A/B snapshot taken.
extern "C" {
Toolkit::PluginInterface* createNewToolkitPlugin();
Toolkit::PluginGuiInterface* createNewToolkitPluginGui();
}
