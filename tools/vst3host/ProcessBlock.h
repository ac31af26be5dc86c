#pragma once
// Everything one process call hands the plug-in: the channel buffers of every bus, the parameter
// changes, the events and the transport. All of it is sized at construction for the largest
// block, so the audio thread fills and sends blocks without allocating.

#include "platform/vst3/IAudioProcessor.h"
#include "tools/vst3host/EventList.h"
#include "tools/vst3host/ParameterChangeList.h"

#include <vector>

namespace halvo::vst3host {

class ProcessBlock {
  public:
    static constexpr int kMaxQueues = 160;
    static constexpr int kMaxEvents = 128;

    // Channel counts per input and output bus.
    ProcessBlock(std::vector<int> inputChannels, std::vector<int> outputChannels, int maxSamples,
                 double sampleRate);

    ParameterChangeList& parameterChanges() noexcept { return changes; }
    EventList& events() noexcept { return eventList; }
    float* input(int bus, int channel) noexcept;
    const float* output(int bus, int channel) const noexcept;
    int inputBusCount() const noexcept { return static_cast<int>(inputBuses.size()); }
    int outputBusCount() const noexcept { return static_cast<int>(outputBuses.size()); }
    int inputChannels(int bus) const noexcept {
        return inputBuses[static_cast<std::size_t>(bus)].numChannels;
    }
    int outputChannels(int bus) const noexcept {
        return outputBuses[static_cast<std::size_t>(bus)].numChannels;
    }

    // What the outputs' silence flags hold when process is called (0 unless set): a host may
    // preset them either way, and the plug-in must answer every bit.
    void presetSilenceFlags(Steinberg::uint64 flags) noexcept { silencePreset = flags; }
    // The process mode every block is sent with (real time unless set).
    void setProcessMode(Steinberg::int32 mode) noexcept { processMode = mode; }
    // The flags of an output bus as the last process call left them.
    Steinberg::uint64 silenceFlags(int bus) const noexcept {
        return outputBuses[static_cast<std::size_t>(bus)].silenceFlags;
    }

    // Clears the outputs and calls process with the changes and events filled since the last call;
    // the transport advances by numSamples. The lists are emptied afterwards.
    Steinberg::tresult process(Steinberg::Vst::IAudioProcessor& processor, int numSamples) noexcept;
    // False when any output sample of the last block is NaN or infinite.
    bool outputsFinite() const noexcept;
    // True when the plug-in kept no reference to the lists it was handed.
    bool onlyHostReferences() const noexcept;

  private:
    struct Bus {
        std::vector<std::vector<float>> channels;
        std::vector<float*> pointers;
    };

    static void build(const std::vector<int>& counts, int maxSamples, std::vector<Bus>& buses,
                      std::vector<Steinberg::Vst::AudioBusBuffers>& buffers);

    int maxSamples;
    int lastSamples = 0;
    Steinberg::uint64 silencePreset = 0;
    Steinberg::int32 processMode = Steinberg::Vst::kRealtime;
    std::vector<Bus> inputStore;
    std::vector<Bus> outputStore;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputBuses;
    std::vector<Steinberg::Vst::AudioBusBuffers> outputBuses;
    ParameterChangeList changes{kMaxQueues};
    ParameterChangeList outputChanges{kMaxQueues};
    EventList eventList{kMaxEvents};
    EventList outputEvents{kMaxEvents};
    Steinberg::Vst::ProcessContext context{};
};

} // namespace halvo::vst3host
