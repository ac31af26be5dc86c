#pragma once
// The plug-in's own impulse response at a render's settings, measured offline in a second
// instance made by the same factory: the state of the render, Dry/Wet at 100 % where the plug-in
// has that parameter (so the response is the reverb's own), and a unit impulse on every input,
// rendered until the response has fallen 100 dB below its loudest frame or kMaxSeconds have gone.
// It gives the reverb time of the response (T30, or T20 when T30 cannot be fitted) and the level of
// white noise through it against the input: a source centred on all inputs, averaged over the
// outputs. Allocates and renders: for the end of a render, not for an audio thread.

#include "tools/render/RenderSession.h"
#include "tools/render/RenderSummary.h"

#include <optional>
#include <string>

namespace halvo::tools {

class ResponseMeasurement {
  public:
    static constexpr double kMaxSeconds = 8.0;
    // The response has ended once this long runs below kEndDb of its loudest frame.
    static constexpr double kQuietSeconds = 0.25;
    static constexpr double kEndDb = -100.0;

    struct Result {
        std::optional<RenderSummary::ReverbTime> reverbTime;
        std::optional<double> levelDb; // empty for a silent response
    };

    // Throws what the session throws (a plug-in that cannot be made, a refused state, a failed
    // build that the check finds).
    static Result measure(const RenderSession::PluginFactory& factory, const std::string& state,
                          int inputChannels, double sampleRate, int blockSize,
                          const RenderSession::BuildCheck& buildFailed = {});
};

} // namespace halvo::tools
