#pragma once
// Descriptions, packs and measurements shared by the chain builder and engine tests.

#include "TestPacks.h"
#include "common/dsp/Biquad.h"
#include "dsp/QConvolutionReverb.h"
#include "reverb/ImpulseAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace halvo::test {

using tarrow::audioprocessor::PositionProcessorDTO;

// Microphone L feeds output column 0 (Left) and microphone R column 1 (Right), no delays.
inline PositionProcessorDTO::Channel stereoChannel(int position, int angle = 0) {
    PositionProcessorDTO::Channel channel;
    channel.positionIndex = position;
    channel.angle = angle;
    channel.wetGainMatrix.assign(9, std::vector<double>(51, 0.0));
    channel.delayMatrix.assign(9, std::vector<double>(51, 0.0));
    channel.wetGainMatrix[0][0] = 1.0;
    channel.wetGainMatrix[2][1] = 1.0;
    return channel;
}

inline PositionProcessorDTO stereoDescription(int position, double timeStretch = 1.0) {
    PositionProcessorDTO dto;
    dto.channels = {stereoChannel(position), stereoChannel(position)};
    dto.timeStretch = timeStretch;
    return dto;
}

// Nine microphones at position 0 holding `lead` zeros and then `seconds` of a constant level.
inline tools::QPackWriter flatWriter(double seconds, int lead = 20) {
    tools::QPackWriter writer(11);
    std::vector<std::int32_t> samples(static_cast<std::size_t>(lead), 0);
    samples.resize(static_cast<std::size_t>(lead + static_cast<int>(seconds * 44100.0)), 8000);
    for (int m = 0; m < 9; ++m)
        writer.add(packEntry(microphoneOrder()[m], 0, 0, flacOf(samples), 1.0f));
    return writer;
}

// The response of the first numOutputs outputs to a unit impulse on one input, numSamples long.
inline std::vector<std::vector<float>> impulseResponse(QConvolutionReverb& convolver, int input,
                                                       int numOutputs, int numSamples, int blockSize) {
    const int wanted = numOutputs;
    numOutputs = std::max(numOutputs, convolver.getNumOutputs());
    std::vector<std::vector<float>> out(static_cast<std::size_t>(numOutputs),
                                        std::vector<float>(static_cast<std::size_t>(numSamples), 0.0f));
    std::vector<float> in0(static_cast<std::size_t>(blockSize), 0.0f), in1(in0);
    std::vector<float*> outputs(static_cast<std::size_t>(numOutputs));
    for (int done = 0; done < numSamples; done += blockSize) {
        const int n = std::min(blockSize, numSamples - done);
        std::fill(in0.begin(), in0.end(), 0.0f);
        std::fill(in1.begin(), in1.end(), 0.0f);
        if (done == 0)
            (input == 0 ? in0 : in1)[0] = 1.0f;
        for (int o = 0; o < numOutputs; ++o)
            outputs[static_cast<std::size_t>(o)] = out[static_cast<std::size_t>(o)].data() + done;
        const float* inputs[2] = {in0.data(), in1.data()};
        convolver.process(outputs.data(), inputs, n);
    }
    out.resize(static_cast<std::size_t>(wanted));
    return out;
}

inline double levelDb(double value) {
    return 20.0 * std::log10(std::max(std::fabs(value), 1e-30));
}

// Reverb time from the backward-integrated energy of a response band-passed around 1 kHz, fitted
// between -5 and -25 dB and extended to 60 dB. Empty when the decay does not reach -25 dB.
inline std::optional<double> midBandReverbTime(std::vector<float> response, double sampleRate) {
    common::dsp::Biquad band;
    band.setup(6, true, 1, 1.0, 1000.0, sampleRate, 1.4);
    band.processFloatInPlace(response.data(), static_cast<int>(response.size()));
    std::vector<double> energy(response.size() + 1, 0.0);
    for (std::size_t i = response.size(); i-- > 0;)
        energy[i] = energy[i + 1] + static_cast<double>(response[i]) * response[i];
    const double total = energy[0];
    if (!(total > 0.0))
        return std::nullopt;
    std::optional<std::size_t> at5, at25;
    for (std::size_t i = 0; i < response.size(); ++i) {
        const double db = 10.0 * std::log10(std::max(energy[i] / total, 1e-300));
        if (!at5 && db <= -5.0)
            at5 = i;
        if (!at25 && db <= -25.0) {
            at25 = i;
            break;
        }
    }
    if (!at5 || !at25)
        return std::nullopt;
    return 3.0 * static_cast<double>(*at25 - *at5) / sampleRate;
}

} // namespace halvo::test
