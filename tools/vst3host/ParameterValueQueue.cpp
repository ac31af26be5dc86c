#include "tools/vst3host/ParameterValueQueue.h"

namespace halvo::vst3host {

using namespace Steinberg;

tresult ParameterValueQueue::queryInterface(const TUID iid, void** obj) {
    return ReferenceCount::answer<Vst::IParamValueQueue>(this, iid, obj);
}

tresult ParameterValueQueue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value) {
    if (index < 0 || index >= count)
        return kResultFalse;
    sampleOffset = points[static_cast<std::size_t>(index)].offset;
    value = points[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

tresult ParameterValueQueue::addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index) {
    // A point at an offset already present replaces it; later offsets keep their order.
    int32 at = 0;
    while (at < count && points[static_cast<std::size_t>(at)].offset < sampleOffset)
        ++at;
    if (at < count && points[static_cast<std::size_t>(at)].offset == sampleOffset) {
        points[static_cast<std::size_t>(at)].value = value;
        index = at;
        return kResultOk;
    }
    if (count == kMaxPoints)
        return kResultFalse;
    for (int32 i = count; i > at; --i)
        points[static_cast<std::size_t>(i)] = points[static_cast<std::size_t>(i - 1)];
    points[static_cast<std::size_t>(at)] = {sampleOffset, value};
    ++count;
    index = at;
    return kResultOk;
}

} // namespace halvo::vst3host
