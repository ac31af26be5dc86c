#pragma once
// A unit of the controller: an id, its parent, a name and the program list it uses.

#include "platform/vst3/IEditController.h"

#include <string>

namespace halvo::vst3 {

class Vst3Unit {
  public:
    Vst3Unit(Steinberg::Vst::UnitID id, Steinberg::Vst::UnitID parentId, std::string name,
             Steinberg::Vst::ProgramListID programListId)
        : id(id), parentId(parentId), name(std::move(name)), programListId(programListId) {}

    Steinberg::Vst::UnitID getId() const { return id; }
    void fillInfo(Steinberg::Vst::UnitInfo& info) const;

  private:
    Steinberg::Vst::UnitID id;
    Steinberg::Vst::UnitID parentId;
    std::string name;
    Steinberg::Vst::ProgramListID programListId;
};

} // namespace halvo::vst3
