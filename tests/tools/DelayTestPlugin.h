#pragma once
// A small plug-in for the render host's tests: a gain applied to the input, then a delay of
// kLatency samples that it reports as its latency; mono or stereo in (mono feeds both outputs),
// stereo out. Its parameters carry the reverb's titles for the named options and one of every
// kind of format, and its custom state keeps a position index as the reverb's does.

#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/EnumParameterFormat.h"
#include "toolkit_multiwindow/LinearParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"
#include "toolkit_multiwindow/OnOffParameterFormat.h"
#include "toolkit_multiwindow/PanParameterFormat.h"
#include "toolkit_multiwindow/PercentParameterFormat.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvo::test {

class DelayTestPlugin : public AudioPluginBase {
  public:
    static constexpr int kLatency = 100;
    enum Index { kGain = 0, kLevel, kMode, kSwitch, kPlain, kDryWet, kReverbTime, kBalance, kBypass };

    std::uint32_t getPluginCode() override { return 0x646C7970; }       // 'dlyp'
    std::uint32_t getManufacturerCode() override { return 0x484C564F; } // 'HLVO'
    std::uint32_t getVersion() override { return 0x00010000; }
    const char* getProductText() override { return "Delay Test"; }
    const char* getManufacturerText() override { return "HALVO"; }
    const char* getVersionText() override { return "1.0.0"; }
    bool isInstrument() override { return false; }

    void init() override {
        using Format = Toolkit::PluginUtility;
        setLatency(kLatency);
        addParameter(
            "gain", "Gain",
            std::make_shared<Format::LinearParameterFormat>(0.0f, 2.0f, 2, true, false, std::string()), &gain,
            nullptr, 1.0f, true, -1);
        addParameter("level", "Level", Format::makeDecibelFormat(0.001f, std::pow(10.0f, 0.6f), 1), &level,
                     nullptr, 1.0f, true, -1);
        addParameter(
            "mode", "Mode",
            std::make_shared<Format::EnumParameterFormat>(std::vector<std::string>{"Peak", "Notch", "Band"}),
            &mode, nullptr, 0.0f, false, -1);
        addParameter("switch", "Switch", std::make_shared<Format::OnOffParameterFormat>(), nullptr, nullptr,
                     0.0f, true, -1);
        addParameter("plain", "Plain", nullptr, nullptr, nullptr, 0.25f, true, -1);
        addParameter("dryWet", "Dry/Wet", Format::makePercentFormat(0, 1, 1), &dryWet, nullptr, 1.0f, true,
                     -1);
        addParameter("reverbTime", "Reverb Time",
                     std::make_shared<Format::LogarithmicParameterFormat>(0.9f, 3.6f, 2, false, false, "s"),
                     &reverbTime, nullptr, 1.8f, true, -1);
        addParameter("balance", "Balance", std::make_shared<Format::PanParameterFormat>(), nullptr, nullptr,
                     0.5f, true, -1);
        setupChannelConfig3D(Toolkit::SpeakerLayout::Stereo, Toolkit::SpeakerLayout::Stereo, 1);
    }

    bool isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask,
                                    std::uint32_t outputCount) override {
        return outputCount == 1 && outMask == Toolkit::SpeakerLayout::Stereo &&
               (inMask == Toolkit::SpeakerLayout::Stereo || inMask == Toolkit::SpeakerLayout::Mono);
    }

    void setupChannelConfig3D(std::uint64_t, std::uint64_t, std::uint32_t) override {}

    bool start() override {
        ++startCount;
        lines.assign(static_cast<std::size_t>(getNumOutputs()), std::vector<float>(kLatency, 0.0f));
        cursor = 0;
        startedAt = getSampleRate();
        return true;
    }

    void process(float** inputs, float** outputs, int numSamples) override {
        ++processCount;
        blockGains.push_back(gain);
        const int inputCount = getNumInputs();
        const std::size_t startCursor = cursor;
        for (std::size_t channel = 0; channel < lines.size(); ++channel) {
            const float* in = inputs[std::min(static_cast<int>(channel), inputCount - 1)];
            float* out = outputs[channel];
            auto& line = lines[channel];
            std::size_t position = startCursor;
            for (int i = 0; i < numSamples; ++i) {
                const float delayed = line[position];
                line[position] = in[i] * gain;
                out[i] = delayed;
                position = (position + 1) % line.size();
            }
            cursor = position;
        }
    }

    nlohmann::json saveCustom() override { return {{"positionIndex", positionIndex}}; }

    bool loadCustom(const nlohmann::json& value) override {
        if (!value.is_object())
            return false;
        if (value.contains("positionIndex")) {
            if (!value["positionIndex"].is_number_integer())
                return false;
            positionIndex = value["positionIndex"].get<int>();
        }
        return true;
    }

    int positionIndex = 0;
    int startCount = 0;
    int processCount = 0;
    float startedAt = 0.0f;
    std::vector<float> blockGains; // the bound gain of every processed block

  private:
    float gain = 1.0f;
    float level = 1.0f;
    float mode = 0.0f;
    float dryWet = 1.0f;
    float reverbTime = 1.8f;
    std::vector<std::vector<float>> lines;
    std::size_t cursor = 0;
};

using FinalDelayTestPlugin = AudioPluginFinal<DelayTestPlugin>;

} // namespace halvo::test
