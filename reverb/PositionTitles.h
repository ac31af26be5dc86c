#pragma once
// The titles of the reverb's listening positions in list order (a position is its index), for
// hosts that name positions: the render host checks --position against them and names the one it
// used. Main thread, like the data model it reads.

#include <string>
#include <vector>

namespace Toolkit {
class PluginInterface;
}

namespace halvo::tarrow {

class PositionTitles {
  public:
    // Empty when the plug-in is not the reverb or holds no positions (no preset installed).
    static std::vector<std::string> of(Toolkit::PluginInterface& plugin);
    // The same for a host that cannot work without positions: throws std::runtime_error with one
    // line naming the folder the "init" preset was looked for in when there are none.
    static std::vector<std::string> required(Toolkit::PluginInterface& plugin);
};

} // namespace halvo::tarrow
