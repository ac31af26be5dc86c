#pragma once
// One effect as a host holds it: created through the effect's create function, initialised over
// a configured FakePlugin, with helpers for blocks, and released (after terminate) at the end.

#include "Vst3HostFakes.h"
#include "support/FakePlugin.h"
#include "toolkit_multiwindow/wrappers/vst3/VST3WrapperEffect.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace halvo::test::vst3 {

// What loading the fake plug-in's state (a few hundred bytes) may hold at its peak, measured with
// the allocation counter: the stream's bytes, the text and what the plug-in parses, never what a
// length field claims.
inline constexpr std::size_t kStateLoadPeakLimit = 1 << 20;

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

class EffectHarness {
  public:
    explicit EffectHarness(FakePluginConfig config = {}, FUnknown* context = nullptr,
                           bool initialise = true) {
        FakePluginKit::configure(std::move(config));
        auto* unknown = halvo::vst3::VST3WrapperEffect::createInstance(nullptr);
        effect = static_cast<halvo::vst3::VST3WrapperEffect*>(static_cast<IAudioProcessor*>(unknown));
        if (initialise)
            initialised = effect->initialize(context) == kResultOk;
        FakePluginKit::configure({});
    }
    ~EffectHarness() {
        if (initialised)
            effect->terminate();
        effect->release();
    }
    EffectHarness(const EffectHarness&) = delete;
    EffectHarness& operator=(const EffectHarness&) = delete;

    FinalFakePlugin& plugin() const { return *static_cast<FinalFakePlugin*>(effect->plugin()); }

    void activate(int32 blockSize = 256, double rate = 48000.0) {
        ProcessSetup setup{kRealtime, kSample32, blockSize, rate};
        ASSERT_EQ(effect->setupProcessing(setup), kResultOk);
        ASSERT_EQ(effect->setActive(true), kResultOk);
    }

    // One block over the given buses (each a list of channel buffers).
    tresult process(std::vector<std::vector<float*>>& inputs, std::vector<std::vector<float*>>& outputs,
                    int32 frames, IParameterChanges* changes = nullptr, IEventList* events = nullptr,
                    ProcessContext* context = nullptr) {
        std::vector<AudioBusBuffers> in(inputs.size());
        std::vector<AudioBusBuffers> out(outputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            in[i].numChannels = static_cast<int32>(inputs[i].size());
            in[i].silenceFlags = 0;
            in[i].channelBuffers32 = inputs[i].empty() ? nullptr : inputs[i].data();
        }
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            out[i].numChannels = static_cast<int32>(outputs[i].size());
            out[i].silenceFlags = 0;
            out[i].channelBuffers32 = outputs[i].empty() ? nullptr : outputs[i].data();
        }
        ProcessData data = blockOver(in, out, frames);
        data.processMode = kRealtime;
        data.inputParameterChanges = changes;
        data.inputEvents = events;
        data.processContext = context;
        return effect->process(data);
    }

    halvo::vst3::VST3WrapperEffect* effect = nullptr;
    bool initialised = false;
};

inline std::u16string busName(halvo::vst3::VST3WrapperEffect& effect, int32 type, int32 dir, int32 index) {
    BusInfo info{};
    if (effect.getBusInfo(type, dir, index, info) != kResultOk)
        return u"<none>";
    return std::u16string(info.name);
}

} // namespace halvo::test::vst3
