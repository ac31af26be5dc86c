#include "reverb/PositionTitles.h"

#include "reverb/ImpulseViewModel.h"
#include "reverb/Plugin.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionViewModel.h"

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

} // namespace halvo::tarrow
