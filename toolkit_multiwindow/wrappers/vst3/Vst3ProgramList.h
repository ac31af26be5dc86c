#pragma once
// A unit's program list: named programs, published with a list parameter that selects one.

#include "platform/vst3/IEditController.h"

#include <string>
#include <vector>

namespace halvo::vst3 {

class Vst3ProgramList {
  public:
    Vst3ProgramList(std::string name, Steinberg::Vst::ProgramListID id, Steinberg::Vst::UnitID unitId)
        : name(std::move(name)), id(id), unitId(unitId) {}

    void addProgram(std::string programName) { programs.push_back(std::move(programName)); }

    const std::string& getName() const { return name; }
    Steinberg::Vst::ProgramListID getId() const { return id; }
    Steinberg::Vst::UnitID getUnitId() const { return unitId; }
    const std::vector<std::string>& getPrograms() const { return programs; }
    Steinberg::int32 count() const { return static_cast<Steinberg::int32>(programs.size()); }

    void fillInfo(Steinberg::Vst::ProgramListInfo& info) const;

  private:
    std::string name;
    Steinberg::Vst::ProgramListID id;
    Steinberg::Vst::UnitID unitId;
    std::vector<std::string> programs;
};

} // namespace halvo::vst3
