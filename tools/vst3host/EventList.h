#pragma once
// The events of one block (notes and other host events), in a room fixed at construction so the
// audio thread fills it without allocating.

#include "platform/vst3/IAudioProcessor.h"
#include "tools/vst3host/ReferenceCount.h"

#include <vector>

namespace halvo::vst3host {

class EventList : public Steinberg::Vst::IEventList {
  public:
    explicit EventList(int maxEvents);

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return references.add(); }
    Steinberg::uint32 release() override { return references.remove(); }

    Steinberg::int32 getEventCount() override { return used; }
    Steinberg::tresult getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override;
    Steinberg::tresult addEvent(Steinberg::Vst::Event& e) override;

    void clear() noexcept { used = 0; }
    Steinberg::uint32 referenceCount() const noexcept { return references.current(); }

  private:
    ReferenceCount references;
    std::vector<Steinberg::Vst::Event> events;
    Steinberg::int32 used = 0;
};

} // namespace halvo::vst3host
