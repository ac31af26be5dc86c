#pragma once
// The host context handed to initialize: it names the host and makes no objects.

#include "platform/vst3/IEditController.h"
#include "tools/vst3host/ReferenceCount.h"

namespace halvo::vst3host {

class HostApplication : public Steinberg::Vst::IHostApplication {
  public:
    static constexpr const char16_t* kName = u"Halvo VST3 Test Host";

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return references.add(); }
    Steinberg::uint32 release() override { return references.remove(); }

    Steinberg::tresult getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;

    // One while no plug-in holds the host.
    Steinberg::uint32 referenceCount() const noexcept { return references.current(); }

  private:
    ReferenceCount references;
};

} // namespace halvo::vst3host
