#pragma once
// The reverb in the VST 3 effect as a host holds it: created by the class's factory function and
// initialised, its state saved and restored, processing set up and activated, and blocks played
// over one stereo bus each way, with the block's parameter changes and process mode.

#include "../../../reverb/PluginTestSupport.h"
#include "../vst3/Vst3HostFakes.h"

#include "toolkit_multiwindow/wrappers/vst3/VST3WrapperEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace halvo::test::vst3 {

class HostedEffect {
  public:
    HostedEffect() {
        effect = static_cast<halvo::vst3::VST3WrapperEffect*>(
            static_cast<IAudioProcessor*>(halvo::vst3::VST3WrapperEffect::createInstance(nullptr)));
        initialised = effect->initialize(nullptr) == kResultOk;
    }
    ~HostedEffect() {
        if (initialised)
            effect->terminate();
        effect->release();
    }
    HostedEffect(const HostedEffect&) = delete;
    HostedEffect& operator=(const HostedEffect&) = delete;

    AudioPluginBase& plugin() const { return *effect->plugin(); }

    // The project's bytes, as the host stores them.
    std::vector<char> save() const {
        MemoryStream stream;
        IComponent* component = effect;
        EXPECT_EQ(component->getState(&stream), kResultOk);
        return stream.bytes;
    }

    // A project reopened: the component's state first, then the controller's copy of it.
    void restore(const std::vector<char>& bytes) const {
        MemoryStream forComponent(bytes);
        IComponent* component = effect;
        EXPECT_EQ(component->setState(&forComponent), kResultOk);
        MemoryStream forController(bytes);
        IEditController* controller = effect;
        controller->setComponentState(&forController); // everything travels in the component state
    }

    void activate(int32 maxBlock, double rate, int32 mode) const {
        ProcessSetup setup{mode, kSample32, maxBlock, rate};
        EXPECT_EQ(effect->setupProcessing(setup), kResultOk);
        EXPECT_EQ(effect->setActive(true), kResultOk);
    }

    // One block over the host's own channel buffers (stereo in, stereo out).
    void processBlock(float** in, float** out, int32 frames, int32 mode,
                      IParameterChanges* changes = nullptr) const {
        AudioBusBuffers input{};
        input.numChannels = 2;
        input.channelBuffers32 = in;
        AudioBusBuffers output{};
        output.numChannels = 2;
        output.channelBuffers32 = out;
        ProcessData data{};
        data.processMode = mode;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        data.inputParameterChanges = changes;
        EXPECT_EQ(effect->process(data), kResultOk);
    }

    // A stereo input played in blocks of blockSize; changesAt answers the changes a host hands
    // with the block that starts at a frame (or none).
    Planar play(const Planar& input, int32 blockSize, int32 mode,
                const std::function<IParameterChanges*(std::size_t frame)>& changesAt = {}) const {
        const std::size_t length = input[0].size();
        Planar output(2, std::vector<float>(length, 0.0f));
        Planar block(2, std::vector<float>(static_cast<std::size_t>(blockSize)));
        for (std::size_t frame = 0; frame < length; frame += static_cast<std::size_t>(blockSize)) {
            const auto n = std::min(static_cast<std::size_t>(blockSize), length - frame);
            for (std::size_t c = 0; c < 2; ++c)
                std::copy_n(input[c].begin() + static_cast<std::ptrdiff_t>(frame), n, block[c].begin());
            float* in[2] = {block[0].data(), block[1].data()};
            float* out[2] = {output[0].data() + frame, output[1].data() + frame};
            processBlock(in, out, static_cast<int32>(n), mode, changesAt ? changesAt(frame) : nullptr);
        }
        return output;
    }

    halvo::vst3::VST3WrapperEffect* effect = nullptr;
    bool initialised = false;
};

} // namespace halvo::test::vst3
