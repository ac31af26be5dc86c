#pragma once
// The controller's parameters in host order, found by index or id. Parameters are either held
// elsewhere (the effect's own vector, which must outlive its entries here) or owned here.

#include "toolkit_multiwindow/wrappers/vst3/Vst3Parameter.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace halvo::vst3 {

class Vst3ParameterContainer {
  public:
    void reserve(std::size_t count);
    Vst3Parameter* add(Vst3Parameter* parameter);
    Vst3Parameter* add(std::unique_ptr<Vst3Parameter> parameter);
    void removeAll();

    Steinberg::int32 count() const { return static_cast<Steinberg::int32>(ordered.size()); }
    Vst3Parameter* byIndex(Steinberg::int32 index) const;
    Vst3Parameter* byId(Steinberg::Vst::ParamID id) const;

  private:
    std::vector<Vst3Parameter*> ordered;
    std::vector<std::unique_ptr<Vst3Parameter>> owned;
    std::unordered_map<Steinberg::Vst::ParamID, std::size_t> indexOfId;
};

} // namespace halvo::vst3
