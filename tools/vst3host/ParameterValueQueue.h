#pragma once
// One parameter's automation points for one block, ordered by sample offset. Its room is fixed at
// construction, so filling and reading it on the audio thread never allocates.

#include "platform/vst3/IAudioProcessor.h"
#include "tools/vst3host/ReferenceCount.h"

#include <array>

namespace halvo::vst3host {

class ParameterValueQueue : public Steinberg::Vst::IParamValueQueue {
  public:
    static constexpr int kMaxPoints = 16;

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return references.add(); }
    Steinberg::uint32 release() override { return references.remove(); }

    Steinberg::Vst::ParamID getParameterId() override { return id; }
    Steinberg::int32 getPointCount() override { return count; }
    Steinberg::tresult getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                Steinberg::int32& index) override;

    void reset(Steinberg::Vst::ParamID parameter) noexcept {
        id = parameter;
        count = 0;
    }
    Steinberg::uint32 referenceCount() const noexcept { return references.current(); }

  private:
    struct Point {
        Steinberg::int32 offset;
        Steinberg::Vst::ParamValue value;
    };

    ReferenceCount references;
    Steinberg::Vst::ParamID id = 0;
    Steinberg::int32 count = 0;
    std::array<Point, kMaxPoints> points{};
};

} // namespace halvo::vst3host
