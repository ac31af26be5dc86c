#include "tools/vst3host/ParameterChangeList.h"

#include <algorithm>

namespace halvo::vst3host {

using namespace Steinberg;

ParameterChangeList::ParameterChangeList(int maxQueues)
    : queues(static_cast<std::size_t>(std::max(maxQueues, 0))) {}

tresult ParameterChangeList::queryInterface(const TUID iid, void** obj) {
    return ReferenceCount::answer<Vst::IParameterChanges>(this, iid, obj);
}

Vst::IParamValueQueue* ParameterChangeList::getParameterData(int32 index) {
    if (index < 0 || index >= used)
        return nullptr;
    return &queues[static_cast<std::size_t>(index)];
}

Vst::IParamValueQueue* ParameterChangeList::addParameterData(const Vst::ParamID& id, int32& index) {
    for (int32 i = 0; i < used; ++i) {
        if (queues[static_cast<std::size_t>(i)].getParameterId() == id) {
            index = i;
            return &queues[static_cast<std::size_t>(i)];
        }
    }
    if (static_cast<std::size_t>(used) == queues.size())
        return nullptr;
    index = used;
    auto& queue = queues[static_cast<std::size_t>(used++)];
    queue.reset(id);
    return &queue;
}

bool ParameterChangeList::add(Vst::ParamID id, int32 offset, Vst::ParamValue value) noexcept {
    int32 index = 0;
    Vst::IParamValueQueue* queue = addParameterData(id, index);
    int32 pointIndex = 0;
    return queue != nullptr && queue->addPoint(offset, value, pointIndex) == kResultOk;
}

bool ParameterChangeList::addSeparate(Vst::ParamID id, int32 offset, Vst::ParamValue value) noexcept {
    if (static_cast<std::size_t>(used) == queues.size())
        return false;
    auto& queue = queues[static_cast<std::size_t>(used++)];
    queue.reset(id);
    int32 pointIndex = 0;
    return queue.addPoint(offset, value, pointIndex) == kResultOk;
}

bool ParameterChangeList::onlyHostReferences() const noexcept {
    return references.current() == 1 && std::all_of(queues.begin(), queues.end(), [](const auto& queue) {
               return queue.referenceCount() == 1;
           });
}

} // namespace halvo::vst3host
