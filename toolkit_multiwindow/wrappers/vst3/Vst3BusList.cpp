#include "toolkit_multiwindow/wrappers/vst3/Vst3BusList.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace halvo::vst3 {

void Vst3BusList::addAudioBus(std::u16string name, Steinberg::int32 busType,
                              Steinberg::Vst::SpeakerArrangement arrangement) {
    Bus bus;
    bus.name = std::move(name);
    bus.busType = busType;
    bus.arrangement = arrangement;
    bus.channelCount = std::popcount(arrangement);
    buses.push_back(std::move(bus));
}

void Vst3BusList::addEventBus(std::u16string name, Steinberg::int32 channelCount) {
    Bus bus;
    bus.name = std::move(name);
    bus.channelCount = channelCount;
    buses.push_back(std::move(bus));
}

const Vst3BusList::Bus* Vst3BusList::at(Steinberg::int32 index) const {
    return index >= 0 && index < count() ? &buses[static_cast<std::size_t>(index)] : nullptr;
}

Vst3BusList::Bus* Vst3BusList::at(Steinberg::int32 index) {
    return index >= 0 && index < count() ? &buses[static_cast<std::size_t>(index)] : nullptr;
}

Steinberg::tresult Vst3BusList::fillInfo(Steinberg::int32 index, Steinberg::Vst::BusInfo& info) const {
    const Bus* bus = at(index);
    if (bus == nullptr)
        return Steinberg::kInvalidArgument;
    std::memset(&info, 0, sizeof(info));
    info.mediaType = mediaType;
    info.direction = direction;
    info.channelCount = bus->channelCount;
    const std::size_t length = std::min<std::size_t>(bus->name.size(), 127);
    std::copy_n(bus->name.begin(), length, info.name);
    info.busType = bus->busType;
    info.flags = bus->flags;
    return Steinberg::kResultOk;
}

} // namespace halvo::vst3
