#pragma once
// One VST 3 effect as a host holds it, whatever plug-in it wraps: made through the effect's create
// function, initialised (or not, for the tests of that step), set up and switched on and off, and
// terminated (when initialised) and released at the end. The harnesses over the fake plug-in and
// over the reverb add what their tests need on top.

#include "Vst3HostFakes.h"
#include "toolkit_multiwindow/wrappers/vst3/VST3WrapperEffect.h"

#include <vector>

namespace halvo::test::vst3 {

// A 32-bit block of frames over the given buses, which the caller keeps alive.
inline ProcessData blockOver(std::vector<AudioBusBuffers>& in, std::vector<AudioBusBuffers>& out,
                             int32 frames) {
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = static_cast<int32>(in.size());
    data.numOutputs = static_cast<int32>(out.size());
    data.inputs = in.empty() ? nullptr : in.data();
    data.outputs = out.empty() ? nullptr : out.data();
    return data;
}

class HeldEffect {
  public:
    explicit HeldEffect(FUnknown* context = nullptr, bool initialise = true) {
        auto* unknown = halvo::vst3::VST3WrapperEffect::createInstance(nullptr);
        effect = static_cast<halvo::vst3::VST3WrapperEffect*>(static_cast<IAudioProcessor*>(unknown));
        if (initialise)
            initialised = effect->initialize(context) == kResultOk;
    }
    ~HeldEffect() {
        if (initialised)
            effect->terminate();
        effect->release();
    }
    HeldEffect(const HeldEffect&) = delete;
    HeldEffect& operator=(const HeldEffect&) = delete;

    tresult setupProcessing(int32 maxBlock, double rate, int32 mode = kRealtime) const {
        ProcessSetup setup{mode, kSample32, maxBlock, rate};
        return effect->setupProcessing(setup);
    }
    tresult setActive(bool on) const { return effect->setActive(on ? 1 : 0); }

    halvo::vst3::VST3WrapperEffect* effect = nullptr;
    bool initialised = false;
};

} // namespace halvo::test::vst3
