#pragma once
// The plug-in's own part of the editor script: the root speaker functions and the open-file
// panel, the classes "Channel", "Plugin" and "Notification", the object "plugin" with its root
// wrappers, then the impulse, equaliser and inter-instance objects. Bound again into every new
// engine, on the main thread, while the editor's creation holds the root table on the stack.
// Everything bound here runs on the main thread only; the plug-in outlives the engine.

#include "script/SquirrelApi.h"
#include "toolkit_multiwindow/scripthost/ToolkitScriptApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace halvo::tarrow {

class Plugin;

class PluginScriptApi {
  public:
    // Thrown (as the pointer itself) when the root wrappers of "plugin" fail to compile or run.
    static constexpr const char* kPluginWrapperFailure =
        "Method to root function script execution for class Plugin failed!";
    static constexpr const char* kChannelNotInConfiguration = "Channel not part of configuration!";

    // The sixteen methods of "plugin" in binding order, with the argument count of each wrapper.
    static const std::vector<Toolkit::ToolkitScriptApi::WrappedMethod>& pluginMethods();

    // The whole registration, in its fixed order. Throws what a step throws (C strings included);
    // the steps after a failing one are not done.
    static void registerAll(Plugin& plugin, HSQUIRRELVM vm);

    // The channel index of the speaker with this short name in the output layout outMask, -1 for
    // a name that is no speaker's; throws std::runtime_error(kChannelNotInConfiguration) when the
    // speaker is not part of the layout. Names are exact ("L", never "Left").
    static std::int32_t speakerIndexInOutput(const std::string& shortName, std::uint64_t outMask);

  private:
    static void bindSpeakerFunctions(HSQUIRRELVM vm);
    static void bindChannel(HSQUIRRELVM vm);
    static void bindPlugin(Plugin& plugin, HSQUIRRELVM vm);
    static void bindNotification(HSQUIRRELVM vm);
};

} // namespace halvo::tarrow
