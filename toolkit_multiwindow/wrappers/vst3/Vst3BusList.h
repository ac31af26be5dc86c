#pragma once
// One of the effect's four bus lists (audio or event, input or output), as hosts query them.

#include "platform/vst3/IAudioProcessor.h"

#include <string>
#include <vector>

namespace halvo::vst3 {

class Vst3BusList {
  public:
    struct Bus {
        std::u16string name;
        Steinberg::int32 busType = Steinberg::Vst::kMain;
        Steinberg::uint32 flags = Steinberg::Vst::BusInfo::kDefaultActive;
        Steinberg::Vst::SpeakerArrangement arrangement = 0; // audio buses
        Steinberg::int32 channelCount = 0;                  // event buses: channels; audio: speakers
        bool active = true;
    };

    Vst3BusList(Steinberg::int32 mediaType, Steinberg::int32 direction)
        : mediaType(mediaType), direction(direction) {}

    void addAudioBus(std::u16string name, Steinberg::int32 busType,
                     Steinberg::Vst::SpeakerArrangement arrangement);
    void addEventBus(std::u16string name, Steinberg::int32 channelCount);
    void clear() { buses.clear(); }

    Steinberg::int32 count() const { return static_cast<Steinberg::int32>(buses.size()); }
    // Null for an index out of range.
    const Bus* at(Steinberg::int32 index) const;
    Bus* at(Steinberg::int32 index);
    Steinberg::tresult fillInfo(Steinberg::int32 index, Steinberg::Vst::BusInfo& info) const;

  private:
    Steinberg::int32 mediaType;
    Steinberg::int32 direction;
    std::vector<Bus> buses;
};

} // namespace halvo::vst3
