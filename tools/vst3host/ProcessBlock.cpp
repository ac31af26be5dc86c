#include "tools/vst3host/ProcessBlock.h"

#include <algorithm>
#include <cmath>

namespace halvo::vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// ProcessContext state bits: playing, with valid musical position, tempo and time signature.
constexpr uint32 kPlaying = 1u << 1;
constexpr uint32 kProjectTimeMusicValid = 1u << 9;
constexpr uint32 kTempoValid = 1u << 10;
constexpr uint32 kTimeSigValid = 1u << 13;
constexpr double kTempo = 120.0;

} // namespace

ProcessBlock::ProcessBlock(std::vector<int> inputChannels, std::vector<int> outputChannels, int maxSamples,
                           double sampleRate)
    : maxSamples(maxSamples) {
    build(inputChannels, maxSamples, inputStore, inputBuses);
    build(outputChannels, maxSamples, outputStore, outputBuses);
    context.state = kPlaying | kProjectTimeMusicValid | kTempoValid | kTimeSigValid;
    context.sampleRate = sampleRate;
    context.tempo = kTempo;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
}

void ProcessBlock::build(const std::vector<int>& counts, int samples, std::vector<Bus>& buses,
                         std::vector<AudioBusBuffers>& buffers) {
    buses.resize(counts.size());
    buffers.resize(counts.size());
    for (std::size_t b = 0; b < counts.size(); ++b) {
        const auto channels = static_cast<std::size_t>(std::max(counts[b], 0));
        buses[b].channels.assign(channels, std::vector<float>(static_cast<std::size_t>(samples), 0.0f));
        buses[b].pointers.resize(channels);
        for (std::size_t c = 0; c < channels; ++c)
            buses[b].pointers[c] = buses[b].channels[c].data();
        buffers[b] = AudioBusBuffers{};
        buffers[b].numChannels = static_cast<int32>(channels);
        buffers[b].channelBuffers32 = buses[b].pointers.data();
    }
}

float* ProcessBlock::input(int bus, int channel) noexcept {
    return inputStore[static_cast<std::size_t>(bus)].channels[static_cast<std::size_t>(channel)].data();
}

const float* ProcessBlock::output(int bus, int channel) const noexcept {
    return outputStore[static_cast<std::size_t>(bus)].channels[static_cast<std::size_t>(channel)].data();
}

tresult ProcessBlock::process(IAudioProcessor& processor, int numSamples) noexcept {
    numSamples = std::clamp(numSamples, 0, maxSamples);
    for (auto& bus : outputStore)
        for (auto& channel : bus.channels)
            std::fill(channel.begin(), channel.begin() + numSamples, 0.0f);
    for (auto& buffers : outputBuses)
        buffers.silenceFlags = silencePreset;
    context.projectTimeMusic =
        static_cast<double>(context.projectTimeSamples) / context.sampleRate * kTempo / 60.0;

    ProcessData data{};
    data.processMode = processMode;
    data.symbolicSampleSize = kSample32;
    data.numSamples = numSamples;
    data.numInputs = static_cast<int32>(inputBuses.size());
    data.numOutputs = static_cast<int32>(outputBuses.size());
    data.inputs = inputBuses.empty() ? nullptr : inputBuses.data();
    data.outputs = outputBuses.empty() ? nullptr : outputBuses.data();
    data.inputParameterChanges = &changes;
    data.outputParameterChanges = &outputChanges;
    data.inputEvents = &eventList;
    data.outputEvents = &outputEvents;
    data.processContext = &context;
    const tresult result = processor.process(data);

    lastSamples = numSamples;
    context.projectTimeSamples += numSamples;
    context.continousTimeSamples += numSamples;
    changes.clear();
    outputChanges.clear();
    eventList.clear();
    outputEvents.clear();
    return result;
}

bool ProcessBlock::outputsFinite() const noexcept {
    for (const auto& bus : outputStore)
        for (const auto& channel : bus.channels)
            for (int i = 0; i < lastSamples; ++i)
                if (!std::isfinite(channel[static_cast<std::size_t>(i)]))
                    return false;
    return true;
}

bool ProcessBlock::onlyHostReferences() const noexcept {
    return changes.onlyHostReferences() && outputChanges.onlyHostReferences() &&
           eventList.referenceCount() == 1 && outputEvents.referenceCount() == 1;
}

} // namespace halvo::vst3host
