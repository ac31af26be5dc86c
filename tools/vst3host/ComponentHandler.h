#pragma once
// The host's side of the controller: it counts what the plug-in reports. Called from any thread
// (the plug-in may notify from the audio thread), so the counts are atomic and nothing allocates.

#include "platform/vst3/IEditController.h"
#include "tools/vst3host/ReferenceCount.h"

#include <atomic>

namespace halvo::vst3host {

class ComponentHandler : public Steinberg::Vst::IComponentHandler {
  public:
    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return references.add(); }
    Steinberg::uint32 release() override { return references.remove(); }

    Steinberg::tresult beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult restartComponent(Steinberg::int32 flags) override;

    int beginEdits() const noexcept { return begins.load(); }
    int performEdits() const noexcept { return performs.load(); }
    int endEdits() const noexcept { return ends.load(); }
    int restarts() const noexcept { return restartCount.load(); }
    Steinberg::int32 restartFlags() const noexcept { return flagsSeen.load(); }
    Steinberg::uint32 referenceCount() const noexcept { return references.current(); }

  private:
    ReferenceCount references;
    std::atomic<int> begins{0};
    std::atomic<int> performs{0};
    std::atomic<int> ends{0};
    std::atomic<int> restartCount{0};
    std::atomic<Steinberg::int32> flagsSeen{0};
};

} // namespace halvo::vst3host
