// halvo_render: renders an audio file through the plug-in (see RenderOptions for the command line).

#include "tools/render/RenderCommand.h"

#include "reverb/PluginFactory.h"
#include "reverb/PositionTitles.h"
#include "toolkit_multiwindow/PluginInterface.h"

#include <iostream>

int main(int argc, char** argv) {
    const halvo::tools::RenderCommand command([] { return createNewToolkitPlugin(); },
                                              &halvo::tarrow::PositionTitles::of);
    return command.run(argc, argv, std::cout, std::cerr);
}
