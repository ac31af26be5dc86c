#include "toolkit_multiwindow/wrappers/vst3/Vst3ProgramList.h"

#include "toolkit_multiwindow/wrappers/vst3/Vst3Text.h"

#include <cstring>

namespace halvo::vst3 {

void Vst3ProgramList::fillInfo(Steinberg::Vst::ProgramListInfo& info) const {
    std::memset(&info, 0, sizeof(info));
    info.id = id;
    Vst3Text::toUtf16(name, info.name, 128);
    info.programCount = count();
}

} // namespace halvo::vst3
