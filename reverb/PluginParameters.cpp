#include "reverb/PluginParameters.h"

#include "reverb/HallReverbTime.h"

#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/LogarithmicParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"
#include "toolkit_multiwindow/OnOffParameterFormat.h"
#include "toolkit_multiwindow/PanParameterFormat.h"
#include "toolkit_multiwindow/PercentParameterFormat.h"

#include <cmath>
#include <memory>
#include <string>

namespace halvo::tarrow {

namespace {

using Format = Toolkit::PluginUtility;

// Our configured formats, made once per process and shared by our parameters only: the format
// factories hand every caller its own instance.
struct ReverbFormats {
    std::shared_ptr<Format::ParameterFormat> solo = std::make_shared<Format::OnOffParameterFormat>();
    std::shared_ptr<Format::ParameterFormat> output =
        Format::makeDecibelFormat(0.001f, std::pow(10.0f, 0.6f), 1);
    std::shared_ptr<Format::ParameterFormat> fraction = Format::makePercentFormat(0, 1, 1);
    std::shared_ptr<Format::ParameterFormat> pan = std::make_shared<Format::PanParameterFormat>();
    std::shared_ptr<Format::ParameterFormat> shelf =
        Format::makeDecibelFormat(std::pow(10.0f, -0.45f), std::pow(10.0f, 0.45f), 0);
    std::shared_ptr<Format::ParameterFormat> width = Format::makePercentFormat(0, 2, 1);
    std::shared_ptr<Format::ParameterFormat> reverbTime =
        std::make_shared<Format::LogarithmicParameterFormat>(0.9f, 3.6f, 2, false, false, "s");
};

const ReverbFormats& reverbFormats() {
    static const ReverbFormats formats;
    return formats;
}

} // namespace

PluginParameters::ValueBlock PluginParameters::defaultBlock() {
    ValueBlock block{};
    for (int speaker = 0; speaker < Toolkit::kNumSpeakers; ++speaker) {
        block[blockOutput(speaker)] = 1.0f;
        block[blockSolo(speaker)] = 0.0f;
    }
    block[kBlockDryBalance] = 0.5f;
    block[kBlockSourceCenter] = 0.5f;
    block[kBlockSourceWidth] = 1.0f;
    block[kBlockDryWet] = 1.0f;
    block[kBlockHighShelf] = 1.0f;
    block[kBlockLowShelf] = 1.0f;
    block[kBlockWidth] = 1.0f;
    block[kBlockReverbTime] = static_cast<float>(kHallReverbTime);
    return block;
}

void PluginParameters::registerParameters(AudioPluginBase& plugin, ValueBlock& block) {
    const ReverbFormats& formats = reverbFormats();
    for (int speaker = 0; speaker < Toolkit::kNumSpeakers; ++speaker) {
        const std::string name = Toolkit::getSpeakerShortName(Toolkit::indexToSpeaker(speaker));
        plugin.addParameter(("solo" + name).c_str(), ("Solo " + name).c_str(), formats.solo,
                            &block[blockSolo(speaker)], nullptr, 0.0f, false, -1);
        plugin.addParameter(("output" + name).c_str(), ("Output " + name).c_str(), formats.output,
                            &block[blockOutput(speaker)], nullptr, 1.0f, true, -1);
    }
    plugin.addParameter("dryWet", "Dry/Wet", formats.fraction, &block[kBlockDryWet], nullptr, 1.0f, true, -1);
    plugin.addParameter("dryBalance", "Dry Balance", formats.pan, &block[kBlockDryBalance], nullptr, 0.5f,
                        true, -1);
    plugin.addParameter("sourceCenter", "Source Center", formats.pan, &block[kBlockSourceCenter], nullptr,
                        0.5f, true, -1);
    plugin.addParameter("sourceWidth", "Source Width", formats.fraction, &block[kBlockSourceWidth], nullptr,
                        1.0f, true, -1);
    plugin.addParameter("highShelf", "HighShelf", formats.shelf, &block[kBlockHighShelf], nullptr, 1.0f, true,
                        -1);
    plugin.addParameter("lowShelf", "LowShelf", formats.shelf, &block[kBlockLowShelf], nullptr, 1.0f, true,
                        -1);
    plugin.addParameter("width", "Width", formats.width, &block[kBlockWidth], nullptr, 1.0f, true, -1);
    plugin.addParameter("reverbTime", "Reverb Time", formats.reverbTime, &block[kBlockReverbTime], nullptr,
                        static_cast<float>(kHallReverbTime), true, -1);
}

} // namespace halvo::tarrow
