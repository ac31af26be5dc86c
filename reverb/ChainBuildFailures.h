#pragma once
// Whether the reverb failed to build a processing chain it was asked for since its engine was last
// set up (a loader thread out of memory, say): the chain that played instead is not the one asked
// for. For hosts that must not deliver such a render; false for any other plug-in. Main thread.

namespace Toolkit {
class PluginInterface;
}

namespace halvo::tarrow {

class ChainBuildFailures {
  public:
    static bool occurred(Toolkit::PluginInterface& plugin);
};

} // namespace halvo::tarrow
