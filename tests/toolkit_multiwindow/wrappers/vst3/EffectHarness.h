#pragma once
// The effect over a configured FakePlugin, as a host holds it (HeldEffect), with helpers for
// blocks.

#include "HeldEffect.h"
#include "Vst3HostFakes.h"
#include "support/FakePlugin.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace halvo::test::vst3 {

// What loading the fake plug-in's state (a few hundred bytes) may hold at its peak, measured with
// the allocation counter: the stream's bytes, the text and what the plug-in parses, never what a
// length field claims.
inline constexpr std::size_t kStateLoadPeakLimit = 1 << 20;

class EffectHarness : public HeldEffect {
  public:
    // The kit's configuration holds for the instance made here only.
    explicit EffectHarness(FakePluginConfig config = {}, FUnknown* context = nullptr, bool initialise = true)
        : HeldEffect(configured(std::move(config), context), initialise) {
        FakePluginKit::configure({});
    }

    FinalFakePlugin& plugin() const { return *static_cast<FinalFakePlugin*>(effect->plugin()); }

    void activate(int32 blockSize = 256, double rate = 48000.0) {
        ASSERT_EQ(setupProcessing(blockSize, rate), kResultOk);
        ASSERT_EQ(setActive(true), kResultOk);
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

  private:
    static FUnknown* configured(FakePluginConfig config, FUnknown* context) {
        FakePluginKit::configure(std::move(config));
        return context;
    }
};

inline std::u16string busName(halvo::vst3::VST3WrapperEffect& effect, int32 type, int32 dir, int32 index) {
    BusInfo info{};
    if (effect.getBusInfo(type, dir, index, info) != kResultOk)
        return u"<none>";
    return std::u16string(info.name);
}

} // namespace halvo::test::vst3
