#pragma once
// The host's side of the controller: it counts what the plug-in reports. Called from any thread
// (the plug-in may notify from the audio thread), so the counts are atomic and nothing allocates.
// The latest edits are also kept in order in a fixed log, so a check can follow one parameter's
// gesture (begin, performs, end).

#include "platform/vst3/IEditController.h"
#include "tools/vst3host/ReferenceCount.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace halvo::vst3host {

class ComponentHandler : public Steinberg::Vst::IComponentHandler {
  public:
    struct Edit {
        enum Kind : int { Begin, Perform, End };
        Kind kind = Begin;
        Steinberg::Vst::ParamID id = 0;
        Steinberg::Vst::ParamValue value = 0.0; // Perform only
    };
    // Edits logged from the start on; the log keeps the first kLogSize, later ones are counted only.
    static constexpr std::size_t kLogSize = 1024;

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
    // How many edits the log holds, and one of them; read them on the thread the edits came from.
    std::size_t loggedEdits() const noexcept;
    const Edit& loggedEdit(std::size_t index) const noexcept { return log[index]; }

  private:
    void record(Edit::Kind kind, Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) noexcept;

    ReferenceCount references;
    std::atomic<int> begins{0};
    std::atomic<int> performs{0};
    std::atomic<int> ends{0};
    std::atomic<int> restartCount{0};
    std::atomic<Steinberg::int32> flagsSeen{0};
    std::array<Edit, kLogSize> log{};
    std::atomic<std::size_t> logged{0};
};

} // namespace halvo::vst3host
