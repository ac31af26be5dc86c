// halvo_render: renders an audio file through the plug-in (see RenderOptions for the command line).

#include "tools/render/AllocationWatch.h"
#include "tools/render/PartFile.h"
#include "tools/render/RenderCommand.h"

#include "reverb/ChainBuildFailures.h"
#include "reverb/PluginFactory.h"
#include "reverb/PositionTitles.h"
#include "toolkit_multiwindow/PluginInterface.h"

#include <iostream>

int main(int argc, char** argv) {
    halvo::tools::AllocationWatch::install();
    // Ctrl-C, a kill or a closed pipe leaves no hidden partial file behind.
    halvo::tools::PartFile::removeOnSignals();
    const halvo::tools::RenderCommand command([] { return createNewToolkitPlugin(); },
                                              &halvo::tarrow::PositionTitles::required,
                                              &halvo::tarrow::ChainBuildFailures::occurred);
    return command.run(argc, argv, std::cout, std::cerr);
}
