#pragma once
// One effect made through a module's factory as a host makes it: createInstance, initialize, the
// processing set-up and activation, stereo blocks in and out, then setActive(false), terminate and
// release. Any factory: the one a test links, or one of a bundle it loaded.

#include "platform/vst3/IEditController.h"

#include <vector>

namespace halvo::test {

class Vst3FactoryEffect {
  public:
    explicit Vst3FactoryEffect(Steinberg::IPluginFactory& factory) {
        using namespace Steinberg;
        PClassInfo info{};
        void* object = nullptr;
        if (factory.getClassInfo(0, &info) != kResultOk ||
            factory.createInstance(info.cid, Vst::IComponent::iid.data(), &object) != kResultOk)
            return;
        component = static_cast<Vst::IComponent*>(object);
        if (component->initialize(nullptr) != kResultOk)
            return;
        initialised = true;
        processor = queryInterfaceOf<Vst::IAudioProcessor>(component);
    }
    ~Vst3FactoryEffect() { release(); }
    Vst3FactoryEffect(const Vst3FactoryEffect&) = delete;
    Vst3FactoryEffect& operator=(const Vst3FactoryEffect&) = delete;

    // True when the effect was made and initialised.
    bool made() const { return processor != nullptr; }

    // Set up for blocks of blockSize frames and activated; true when both answered kResultOk.
    bool activate(Steinberg::int32 blockSize, double rate,
                  Steinberg::int32 mode = Steinberg::Vst::kRealtime) {
        using namespace Steinberg;
        if (processor == nullptr)
            return false;
        processMode = mode;
        left.assign(static_cast<std::size_t>(blockSize), 0.0f);
        right.assign(left.size(), 0.0f);
        Vst::ProcessSetup setup{mode, Vst::kSample32, blockSize, rate};
        active = processor->setupProcessing(setup) == kResultOk && component->setActive(true) == kResultOk;
        return active;
    }

    // One block with level on both inputs, into left and right; true when process answered kResultOk.
    bool process(float level) {
        using namespace Steinberg;
        if (!active)
            return false;
        std::vector<float> in(left.size(), level);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        Vst::AudioBusBuffers inBus{};
        inBus.numChannels = 2;
        inBus.channelBuffers32 = inputs;
        Vst::AudioBusBuffers outBus{};
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outputs;
        Vst::ProcessData data{};
        data.processMode = processMode;
        data.numSamples = static_cast<int32>(left.size());
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        return processor->process(data) == kResultOk;
    }

    // Deactivated, terminated and released; true when that was the host's last reference.
    bool release() {
        if (component == nullptr)
            return false;
        if (active)
            component->setActive(false);
        active = false;
        if (processor != nullptr)
            processor->release();
        processor = nullptr;
        if (initialised)
            component->terminate();
        const bool last = component->release() == 0;
        component = nullptr;
        return last;
    }

    std::vector<float> left;
    std::vector<float> right;

  private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::int32 processMode = Steinberg::Vst::kRealtime;
    bool initialised = false;
    bool active = false;
};

} // namespace halvo::test
