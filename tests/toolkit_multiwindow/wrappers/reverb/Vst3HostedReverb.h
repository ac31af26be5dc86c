#pragma once
// The reverb in the VST 3 effect as a host holds it: created by the class's factory function and
// initialised, its state saved and restored, processing set up and activated, and blocks played
// over one stereo bus each way, with the block's parameter changes and process mode.
// Also the impulse the host-order tests play and the response they measure: at the recordings'
// rate, where no impulse is converted and a chain builds quickly.

#include "../../../reverb/PluginTestSupport.h"
#include "../vst3/HeldEffect.h"
#include "../vst3/Vst3HostFakes.h"

#include "support/AllocationCounter.h"
#include "support/ReverbTime.h"
#include "toolkit_multiwindow/ParameterFormat.h"
#include "toolkit_multiwindow/wrappers/vst3/VST3WrapperEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halvo::test::vst3 {

// A state text in the "Size" form, as the component writes it.
inline std::vector<char> sizeForm(const std::string& text) {
    std::vector<char> bytes{'S', 'i', 'z', 'e'};
    const auto length = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>(length >> (8 * i)));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

class HostedEffect : public HeldEffect {
  public:
    using HeldEffect::HeldEffect;
    AudioPluginBase& plugin() const { return *effect->plugin(); }
    // The host's id of a parameter (its registration index).
    ParamID id(const char* parameter) const {
        return static_cast<ParamID>(plugin().getParameterHostId(plugin().getParameterIndex(parameter)));
    }

    // The normalised value of a plain one, as a host sends it.
    ParamValue normalised(const char* parameter, float plain) const {
        return plugin().getParameterFormat(plugin().getParameterIndex(parameter))->unmapValue(plain);
    }
    // A host's automation point at the block's start.
    void automate(ParameterChanges& block, const char* parameter, float plain) const {
        block.add(id(parameter), {{0, normalised(parameter, plain)}});
    }

    // The project's bytes, as the host stores them.
    std::vector<char> save() const {
        MemoryStream stream;
        IComponent* component = effect;
        EXPECT_EQ(component->getState(&stream), kResultOk);
        return stream.bytes;
    }

    // A project or a host preset reopened: the component's state first, then the controller's
    // copy of it.
    void restore(const std::vector<char>& bytes) const {
        MemoryStream forComponent(bytes);
        IComponent* component = effect;
        EXPECT_EQ(component->setState(&forComponent), kResultOk);
        MemoryStream forController(bytes);
        IEditController* controller = effect;
        controller->setComponentState(&forController); // everything travels in the component state
    }

    void activate(int32 maxBlock, double rate, int32 mode) const {
        EXPECT_EQ(setupProcessing(maxBlock, rate, mode), kResultOk);
        EXPECT_EQ(HeldEffect::setActive(true), kResultOk);
    }
    // Switched off and on again without a new set-up.
    void setActive(bool on) const { EXPECT_EQ(HeldEffect::setActive(on), kResultOk); }

    // One block over the host's own channel buffers (stereo in, stereo out); while counting, what
    // the process call allocates is added up.
    void processBlock(float** in, float** out, int32 frames, int32 mode,
                      IParameterChanges* changes = nullptr, ProcessContext* context = nullptr) {
        std::vector<AudioBusBuffers> input(1);
        input[0].numChannels = 2;
        input[0].channelBuffers32 = in;
        std::vector<AudioBusBuffers> output(1);
        output[0].numChannels = 2;
        output[0].channelBuffers32 = out;
        ProcessData data = blockOver(input, output, frames);
        data.processMode = mode;
        data.inputParameterChanges = changes;
        data.processContext = context;
        std::optional<AllocationCounter> counter;
        if (countAllocations)
            counter.emplace();
        EXPECT_EQ(effect->process(data), kResultOk);
        if (counter)
            audioThreadAllocations += counter->allocations();
    }

    // A stereo input played in blocks of blockSize; changesAt answers the changes a host hands
    // with the block that starts at a frame (or none).
    Planar play(const Planar& input, int32 blockSize, int32 mode,
                const std::function<IParameterChanges*(std::size_t frame)>& changesAt = {}) {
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

    bool countAllocations = false;
    std::size_t audioThreadAllocations = 0;
};

// The responses the host-order tests measure: blocks of 512 at the recordings' rate.
inline constexpr double kResponseRate = 44100.0;
inline constexpr int32 kResponseBlock = 512;
inline constexpr std::size_t kImpulseAt = 4410;       // 0.1 s of silence first
inline constexpr std::size_t kResponseFrames = 35280; // 0.8 s: a 0.9 s reverb time falls 45 dB within it
inline constexpr std::size_t kFitFrom = 441;          // 10 ms after the impulse: past the direct sound
inline constexpr double kReverbTimeTolerance = 0.05;  // seconds of T30

// A unit impulse on both inputs after silence.
inline Planar impulse() {
    Planar input(2, std::vector<float>(kImpulseAt + kResponseFrames, 0.0f));
    for (auto& channel : input)
        channel[kImpulseAt] = 1.0f;
    return input;
}

inline Planar fromTheImpulse(const Planar& output) {
    Planar response;
    for (const auto& channel : output)
        response.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(kImpulseAt), channel.end());
    return response;
}

inline double reverbTimeOfResponse(const Planar& response) {
    return reverbTimeOf(response, kResponseRate, kFitFrom);
}

inline constexpr float kShortReverbTime = 0.9f; // seconds, as the plain parameter value
inline constexpr float kNarrowWidth = 0.0f;     // Width 0 %

// An edit as the editor makes it: a gesture around the new value.
inline void editWithGesture(AudioPluginBase& plugin, const char* id, float plain) {
    const int index = plugin.getParameterIndex(id);
    plugin.setParameterEditing(index, true);
    plugin.setParameterMappedValue(index, plain);
    plugin.setParameterEditing(index, false);
}

// The reference: an instance set to Reverb Time 0.9 s and Width 0 in its editor, its saved state,
// and its response rendered offline from its first block.
struct ShortNarrow {
    std::vector<char> state;
    Planar response;
    double reverbTime = 0.0;
};

inline ShortNarrow shortNarrowReference() {
    ShortNarrow reference;
    HostedEffect host;
    EXPECT_TRUE(host.initialised);
    editWithGesture(host.plugin(), "reverbTime", kShortReverbTime);
    editWithGesture(host.plugin(), "width", kNarrowWidth);
    reference.state = host.save();
    host.activate(kResponseBlock, kResponseRate, kOffline);
    reference.response = fromTheImpulse(host.play(impulse(), kResponseBlock, kOffline));
    reference.reverbTime = reverbTimeOfResponse(reference.response);
    return reference;
}

} // namespace halvo::test::vst3
