#pragma once

// The editor script's view of the window system, the plug-in and the preset store: the objects
// "os", "notifier" and "dsp" (each method also a root function of the same name), the classes
// "ParameterFormat", "Presets" and "OSRect" and the table "Speaker". The editor's creation calls
// these in its fixed order; objects placed by pointer stay the caller's and outlive the engine.
// GUI thread only.

#include "script/SquirrelApi.h"

#include <string>
#include <vector>

class AudioPluginBase;

namespace Toolkit {

class INotifier;
class OSInterface;

class ToolkitScriptApi {
  public:
    // Thrown (as the pointer itself) when an object's root wrappers fail to compile or run.
    static constexpr const char* kOSWrapperFailure =
        "Method to root function script execution for class Toolkit::OSInterface failed!";
    static constexpr const char* kNotifierWrapperFailure =
        "Method to root function script execution for class Toolkit::INotifier failed!";
    static constexpr const char* kPluginWrapperFailure =
        "Method to root function script execution for class AudioPluginBase failed!";

    // A bound method that also gets a root wrapper, with its script argument count.
    struct WrappedMethod {
        const char* name;
        int argumentCount;
    };
    // In binding order.
    static const std::vector<WrappedMethod>& osMethods();
    static const std::vector<WrappedMethod>& notifierMethods();
    static const std::vector<WrappedMethod>& pluginMethods();
    // The root wrapper script of `objectName` over `methods`, one line per method.
    static std::string wrapperScript(const char* objectName, const std::vector<WrappedMethod>& methods);
    // Compiles and runs a wrapper script with the root table as `this`; throws `failureText` (the
    // pointer) when either fails. The stack is left as it was.
    static void runRootWrappers(HSQUIRRELVM vm, const std::string& script, const char* failureText);

    // Class "Toolkit::OSInterface", `os` as "os", then its 29 root wrappers.
    static void bindOSInterface(HSQUIRRELVM vm, OSInterface* os);
    // Class "ParameterFormat": instances come only from "dsp".getParameterFormat.
    static void bindParameterFormat(HSQUIRRELVM vm);
    // Class "Toolkit::INotifier", `notifier` as "notifier", then its root wrapper.
    static void bindNotifier(HSQUIRRELVM vm, INotifier* notifier);
    // The class object "Speaker": one static [high, low] mask per speaker bit, and "count".
    static void bindSpeakerTable(HSQUIRRELVM vm);
    // Class "AudioPluginBase", `plugin` as "dsp", then its 20 root wrappers. Needs "ParameterFormat".
    static void bindAudioPluginBase(HSQUIRRELVM vm, AudioPluginBase* plugin);
    // Class "Presets" over the preset store, constructed by scripts; preset contents travel as
    // ScriptBlob values, the form the state natives take.
    static void bindPresets(HSQUIRRELVM vm);
    // Class "OSRect": the window system's integer rectangle, which "os".getScreenWorkArea returns.
    static void bindOSRect(HSQUIRRELVM vm);
};

} // namespace Toolkit
