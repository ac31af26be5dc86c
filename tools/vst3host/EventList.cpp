#include "tools/vst3host/EventList.h"

#include <algorithm>

namespace halvo::vst3host {

using namespace Steinberg;

EventList::EventList(int maxEvents) : events(static_cast<std::size_t>(std::max(maxEvents, 0))) {}

tresult EventList::queryInterface(const TUID iid, void** obj) {
    return ReferenceCount::answer<Vst::IEventList>(this, iid, obj);
}

tresult EventList::getEvent(int32 index, Vst::Event& e) {
    if (index < 0 || index >= used)
        return kInvalidArgument;
    e = events[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult EventList::addEvent(Vst::Event& e) {
    if (static_cast<std::size_t>(used) == events.size())
        return kOutOfMemory;
    events[static_cast<std::size_t>(used++)] = e;
    return kResultOk;
}

} // namespace halvo::vst3host
