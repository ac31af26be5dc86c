#include "reverb/PositionTitles.h"

#include "reverb/ImpulseViewModel.h"
#include "reverb/InitPresetStore.h"
#include "reverb/Plugin.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionViewModel.h"

#include <stdexcept>

namespace halvo::tarrow {

std::vector<std::string> PositionTitles::of(Toolkit::PluginInterface& plugin) {
    auto* reverb = dynamic_cast<Plugin*>(&plugin);
    if (reverb == nullptr)
        return {};
    const view_model::ImpulseViewModel& positions = reverb->getImpulseViewModel();
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < positions.getNumPositions(); ++i) {
        const auto* position = positions.getPositionViewModel(static_cast<std::int32_t>(i));
        titles.push_back(position != nullptr ? model::getTitle(position->getTree()) : std::string());
    }
    return titles;
}

std::vector<std::string> PositionTitles::required(Toolkit::PluginInterface& plugin) {
    std::vector<std::string> titles = of(plugin);
    if (titles.empty())
        throw std::runtime_error("the plug-in's preset \"init\" is missing: it was looked for in \"" +
                                 InitPresetStore::presetsFolder() + "\"");
    return titles;
}

} // namespace halvo::tarrow
