#pragma once
// The reverb time of a rendered impulse response as the render host reports it (T30, or T20 when
// T30 cannot be fitted): Schroeder's backward integration of the channels' summed energy from
// `from` on, so that the direct sound does not bend the start of the curve. 0 when no fit holds.
// Needs the render host's library (halvo_render_host).

#include "tools/render/RenderSummary.h"

#include <cstddef>
#include <vector>

namespace halvo::test {

inline double reverbTimeOf(const std::vector<std::vector<float>>& response, double sampleRate,
                           std::size_t from) {
    std::vector<double> energy(response.empty() || response[0].size() < from ? 0 : response[0].size() - from);
    for (const auto& channel : response)
        for (std::size_t i = from; i < channel.size(); ++i)
            energy[i - from] += static_cast<double>(channel[i]) * channel[i];
    const auto estimate = tools::RenderSummary::estimateReverbTime(energy, sampleRate);
    return estimate ? estimate->seconds : 0.0;
}

} // namespace halvo::test
