#include "reverb/ChainBuildFailures.h"

#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/Plugin.h"

namespace halvo::tarrow {

bool ChainBuildFailures::occurred(Toolkit::PluginInterface& plugin) {
    auto* reverb = dynamic_cast<Plugin*>(&plugin);
    return reverb != nullptr && reverb->getImpulseAudioProcessor().hasFailedBuild();
}

} // namespace halvo::tarrow
