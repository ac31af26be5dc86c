#include "reverb/PluginFactory.h"

#include "reverb/Plugin.h"
#include "reverb/gui/GuiScript.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/scripthost/PluginGuiSquirrel.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <memory>

namespace {

// The editor over the compiled script in the binary's read-only data, which it never owns.
Toolkit::PluginGuiInterface* constructEditor() {
    return new Toolkit::PluginGuiSquirrel(halvo_gui_script_begin, halvo_gui_script_size, false);
}

} // namespace

AudioPluginBase* createPluginInstance() {
    auto plugin = std::make_unique<AudioPluginFinal<halvo::tarrow::Plugin>>();
    plugin->init();
    plugin->takeABBaseline();
    return plugin.release();
}

Toolkit::PluginGuiInterface* createPluginGui() {
    try {
        return constructEditor();
    } catch (const std::exception& error) {
        spdlog::error("createPluginGui: {}", error.what());
    }
    return nullptr;
}

extern "C" Toolkit::PluginInterface* createNewToolkitPlugin() {
    return createPluginInstance();
}

extern "C" Toolkit::PluginGuiInterface* createNewToolkitPluginGui() {
    return createPluginGui();
}
