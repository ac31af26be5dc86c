#pragma once
// A plug-in with the reverb's parameter layout up to the equaliser: filler parameters 0 to 107,
// "width" at 108 and "reverbTime" at 109 with their formats, then the equaliser wrapper's 26
// parameters from 110 ("eqEnabled") to 135; the final class adds "bypass" at 136. It owns its
// equaliser wrapper as the reverb does.

#include "reverb/EQParameterWrapper.h"
#include "reverb/PositionAccessors.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/INotifier.h"
#include "toolkit_multiwindow/LinearParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicParameterFormat.h"
#include "toolkit_multiwindow/PercentParameterFormat.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "value/ValueTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvo::test {

class EqTestPlugin : public AudioPluginBase {
  public:
    static constexpr int kWidth = 108;
    static constexpr int kReverbTime = 109;
    static constexpr int kEqEnabled = 110;
    static constexpr int kBypass = 136;

    std::uint32_t getPluginCode() override { return 0x74737165; }
    std::uint32_t getManufacturerCode() override { return 0x484c564f; }
    std::uint32_t getVersion() override { return 0x00010000; }
    const char* getProductText() override { return "EQ Test Plugin"; }
    const char* getManufacturerText() override { return "HALVO"; }
    const char* getVersionText() override { return "1.0.0"; }
    bool isInstrument() override { return false; }

    void init() override {
        using Format = Toolkit::PluginUtility;
        const auto filler =
            std::make_shared<Format::LinearParameterFormat>(0.0f, 1.0f, 2, true, false, std::string());
        for (int i = 0; i < kWidth; ++i)
            addParameter(("filler" + std::to_string(i)).c_str(), "Filler", filler, nullptr, nullptr, 0.0f,
                         true, -1);
        addParameter("width", "Width", Format::makePercentFormat(0, 2, 1), nullptr, nullptr, 1.0f, true, -1);
        addParameter("reverbTime", "Reverb Time",
                     std::make_shared<Format::LogarithmicParameterFormat>(0.9f, 3.6f, 2, false, false, "s"),
                     nullptr, nullptr, 1.8f, true, -1);
        eqWrapper.registerParameters();
    }

    // One whole edit gesture that ends on `plain`.
    void gesture(int index, float plain) {
        setParameterEditing(index, true);
        setParameterMappedValue(index, plain);
        setParameterEditing(index, false);
    }

    tarrow::EQParameterWrapper eqWrapper{this};
};

// Distinct, in-range equaliser settings per band and per seed (position), and their writer. Plain
// values travel as floats: a double in the tree reaches the parameter rounded to the nearest float
// and comes back widened exactly, so tests compare them exactly.
struct EqBandSettings {
    bool enabled;
    std::int32_t type;
    double frequency;
    double gain;
    double q;
};

inline EqBandSettings eqBandSettings(int seed, std::uint32_t band) {
    const double b = static_cast<double>(band);
    return {(band + static_cast<std::uint32_t>(seed)) % 2 == 1, static_cast<std::int32_t>((band + 1) % 7),
            100.0 * (b + 1.0) + 1000.0 * seed, 0.5 + 0.25 * b + 0.125 * seed, 0.5 + 0.5 * b + 0.25 * seed};
}

inline void writeEqBands(ValueTree position, int seed) {
    for (std::uint32_t band = 0; band < tarrow::EQParameterWrapper::kNumBands; ++band) {
        const EqBandSettings settings = eqBandSettings(seed, band);
        tarrow::model::setEqBandEnabled(position, band, settings.enabled);
        tarrow::model::setEqBandType(position, band, settings.type);
        tarrow::model::setEqBandFrequency(position, band, settings.frequency);
        tarrow::model::setEqBandGain(position, band, settings.gain);
        tarrow::model::setEqBandQ(position, band, settings.q);
    }
}

// Whether the plug-in's 25 band parameters hold the settings of `seed`.
inline ::testing::AssertionResult eqParametersHold(AudioPluginBase& plugin,
                                                   const tarrow::EQParameterWrapper& wrapper, int seed) {
    using Field = tarrow::EQParameterWrapper::Field;
    for (std::uint32_t band = 0; band < tarrow::EQParameterWrapper::kNumBands; ++band) {
        const EqBandSettings expected = eqBandSettings(seed, band);
        const struct {
            Field field;
            float value;
        } fields[] = {{Field::Enabled, expected.enabled ? 1.0f : 0.0f},
                      {Field::Type, static_cast<float>(expected.type)},
                      {Field::Frequency, static_cast<float>(expected.frequency)},
                      {Field::Gain, static_cast<float>(expected.gain)},
                      {Field::Q, static_cast<float>(expected.q)}};
        for (const auto& f : fields) {
            const int index = static_cast<int>(wrapper.parameterIndex(band, f.field));
            const float actual = plugin.getParameterMappedValue(index);
            if (actual != f.value)
                return ::testing::AssertionFailure() << "parameter " << index << " holds " << actual
                                                     << ", seed " << seed << " has " << f.value;
        }
    }
    return ::testing::AssertionSuccess();
}

// Counts what the view models post to the editor.
class CountingNotifier : public Toolkit::INotifier {
  public:
    void postNotification(int id) override { posted.push_back(id); }
    int count() const { return static_cast<int>(posted.size()); }
    void clear() { posted.clear(); }

    std::vector<int> posted;
};

using FinalEqTestPlugin = AudioPluginFinal<EqTestPlugin>;

struct EqPluginDestroyer {
    void operator()(FinalEqTestPlugin* plugin) const { plugin->destroy(); }
};
using EqPluginPtr = std::unique_ptr<FinalEqTestPlugin, EqPluginDestroyer>;

inline EqPluginPtr makeEqTestPlugin() {
    EqPluginPtr plugin(new FinalEqTestPlugin());
    plugin->init();
    return plugin;
}

} // namespace halvo::test
