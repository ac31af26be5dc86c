#include "reverb/PluginFactory.h"

#include "reverb/Plugin.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"

#include <spdlog/spdlog.h>

#include <memory>
#include <stdexcept>

namespace {

// This build carries no editor yet: making one fails as a failed construction of it would.
Toolkit::PluginGuiInterface* constructEditor() {
    throw std::runtime_error("The editor is not part of this build");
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
    } catch (const std::runtime_error& error) {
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
