#pragma once
// The link seam between an adapter and the plug-in it hosts: the product links the reverb's
// definitions, test executables a kit that builds a configured fake plug-in. Every adapter uses
// the same two functions.

class AudioPluginBase;

namespace Toolkit {
class PluginGuiInterface;
}

// A new, initialised plug-in object, never null; a construction failure propagates as an
// exception. The caller ends it with AudioPluginBase::destroy.
AudioPluginBase* createPluginInstance();

// A new editor object, or null when none could be made (the failure is logged).
Toolkit::PluginGuiInterface* createPluginGui();
