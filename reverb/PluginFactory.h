#pragma once
// The two factories of the plug-in. The adapters call createPluginInstance and createPluginGui;
// hosts and tools that only know the exported names call the C-linkage pair.

namespace Toolkit {
class PluginInterface;
class PluginGuiInterface;
} // namespace Toolkit

class AudioPluginBase;

// A new plug-in object, initialised (137 parameters, stereo in and out, not started), with its
// first A/B snapshot taken. Never null; a failure propagates as an exception. The caller releases
// it with destroy().
AudioPluginBase* createPluginInstance();

// A new editor object, or null when it cannot be made (logged).
Toolkit::PluginGuiInterface* createPluginGui();

extern "C" {
Toolkit::PluginInterface* createNewToolkitPlugin();
Toolkit::PluginGuiInterface* createNewToolkitPluginGui();
}
