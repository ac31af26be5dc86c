#pragma once
// The parameter changes of one block: one queue per parameter id. The queues are made up front
// (as many as the host will ever send in a block), so a block is filled without allocating.

#include "platform/vst3/IAudioProcessor.h"
#include "tools/vst3host/ParameterValueQueue.h"
#include "tools/vst3host/ReferenceCount.h"

#include <vector>

namespace halvo::vst3host {

class ParameterChangeList : public Steinberg::Vst::IParameterChanges {
  public:
    explicit ParameterChangeList(int maxQueues);

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return references.add(); }
    Steinberg::uint32 release() override { return references.remove(); }

    Steinberg::int32 getParameterCount() override { return used; }
    Steinberg::Vst::IParamValueQueue* getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* addParameterData(const Steinberg::Vst::ParamID& id,
                                                       Steinberg::int32& index) override;

    void clear() noexcept { used = 0; }
    // Adds one point to the queue of id (made when missing); false when there is no room.
    bool add(Steinberg::Vst::ParamID id, Steinberg::int32 offset, Steinberg::Vst::ParamValue value) noexcept;
    // One point in a queue of its own even when id has one already. Hosts send one queue per id;
    // the benchmark uses this to measure many queues over a bundle with few parameters.
    bool addSeparate(Steinberg::Vst::ParamID id, Steinberg::int32 offset,
                     Steinberg::Vst::ParamValue value) noexcept;
    // True when this list and all its queues hold only the host's own reference.
    bool onlyHostReferences() const noexcept;

  private:
    ReferenceCount references;
    std::vector<ParameterValueQueue> queues;
    Steinberg::int32 used = 0;
};

} // namespace halvo::vst3host
