#include "toolkit_multiwindow/wrappers/vst3/Vst3Unit.h"

#include "toolkit_multiwindow/wrappers/vst3/Vst3Text.h"

#include <cstring>

namespace halvo::vst3 {

void Vst3Unit::fillInfo(Steinberg::Vst::UnitInfo& info) const {
    std::memset(&info, 0, sizeof(info));
    info.id = id;
    info.parentUnitId = parentId;
    Vst3Text::toUtf16(name, info.name, 128);
    info.programListId = programListId;
}

} // namespace halvo::vst3
