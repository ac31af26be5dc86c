#include "tools/render/ResponseMeasurement.h"

#include "tools/render/ParameterLookup.h"
#include "tools/render/RenderOptions.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace halvo::tools {

ResponseMeasurement::Result ResponseMeasurement::measure(const RenderSession::PluginFactory& factory,
                                                         const std::string& state, int inputChannels,
                                                         double sampleRate, int blockSize,
                                                         const RenderSession::BuildCheck& buildFailed) {
    RenderSession session(factory, buildFailed);
    session.configure(inputChannels, sampleRate, blockSize);
    session.loadState(state);
    try {
        const ParameterLookup lookup(session.plugin());
        session.setParameter(lookup.find(RenderOptions::kDryWetTitle), 1.0f);
    } catch (const std::invalid_argument&) {
        // No such parameter: the response is measured as the render heard it.
    }
    session.start();

    const auto maxFrames = static_cast<std::uint64_t>(kMaxSeconds * sampleRate);
    const auto quietFrames = static_cast<std::uint64_t>(kQuietSeconds * sampleRate);
    const double endRatio = std::pow(10.0, kEndDb / 10.0);
    std::vector<double> energy;
    double loudest = 0.0;
    std::uint64_t quiet = 0;
    std::uint64_t fed = 0;
    const int channels = session.outputChannels();

    session.render(
        [&](float* const* planar, std::size_t frames) -> std::size_t {
            // The input ends once the response has died away (or is long enough).
            if (fed > 0 && (quiet >= quietFrames || energy.size() >= maxFrames))
                return 0;
            for (int c = 0; c < inputChannels; ++c) {
                std::fill_n(planar[c], frames, 0.0f);
                if (fed == 0)
                    planar[c][0] = 1.0f;
            }
            fed += frames;
            return frames;
        },
        [&](const float* const* planar, std::size_t frames, bool) {
            for (std::size_t i = 0; i < frames; ++i) {
                double sum = 0.0;
                for (int c = 0; c < channels; ++c)
                    sum += static_cast<double>(planar[c][i]) * planar[c][i];
                energy.push_back(sum);
                loudest = std::max(loudest, sum);
                quiet = sum <= loudest * endRatio ? quiet + 1 : 0;
            }
        },
        0);

    Result result;
    double total = 0.0;
    for (const double e : energy)
        total += e;
    if (total > 0.0 && std::isfinite(total) && channels > 0)
        result.levelDb = 10.0 * std::log10(total / channels);
    result.reverbTime = RenderSummary::estimateReverbTime(energy, sampleRate);
    return result;
}

} // namespace halvo::tools
