#include "toolkit_multiwindow/wrappers/vst3/Vst3ParameterContainer.h"

#include <utility>

namespace halvo::vst3 {

void Vst3ParameterContainer::reserve(std::size_t count) {
    ordered.reserve(count);
    indexOfId.reserve(count);
}

Vst3Parameter* Vst3ParameterContainer::add(Vst3Parameter* parameter) {
    indexOfId.emplace(parameter->getInfo().id, ordered.size());
    ordered.push_back(parameter);
    return parameter;
}

Vst3Parameter* Vst3ParameterContainer::add(std::unique_ptr<Vst3Parameter> parameter) {
    owned.push_back(std::move(parameter));
    return add(owned.back().get());
}

void Vst3ParameterContainer::removeAll() {
    ordered.clear();
    owned.clear();
    indexOfId.clear();
}

Vst3Parameter* Vst3ParameterContainer::byIndex(Steinberg::int32 index) const {
    return index >= 0 && index < count() ? ordered[static_cast<std::size_t>(index)] : nullptr;
}

Vst3Parameter* Vst3ParameterContainer::byId(Steinberg::Vst::ParamID id) const {
    const auto found = indexOfId.find(id);
    return found == indexOfId.end() ? nullptr : ordered[found->second];
}

} // namespace halvo::vst3
