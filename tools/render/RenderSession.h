#pragma once
// Drives one plug-in object the way a format adapter does, on one thread that plays both the
// host's main and audio thread: create (through a factory) and register as observer; negotiate the
// channel configuration; set sample rate, block size and offline mode; start; process blocks with
// parameter changes; save and load state; stop; destroy.
//
// The render compensates the plug-in's latency: the first latency() output samples are dropped and
// latency() + tail samples of silence are fed after the input, so the output holds exactly the
// input's length plus the tail, aligned with the input. Not for the audio thread of another host:
// it allocates while rendering.

#include "toolkit_multiwindow/PluginObserver.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Toolkit {
class PluginInterface;
}

namespace halvo::tools {

class RenderSession : private Toolkit::PluginObserver {
  public:
    using PluginFactory = std::function<Toolkit::PluginInterface*()>;
    // Fills each of the input buffers with up to frames samples; returns how many, fewer only at
    // the end of the input.
    using InputSource = std::function<std::size_t(float* const* planar, std::size_t frames)>;
    // Receives the compensated output in order; tail is true for frames after the input's end.
    using OutputSink = std::function<void(const float* const* planar, std::size_t frames, bool tail)>;
    // Output frames delivered so far.
    using ProgressCallback = std::function<void(std::uint64_t frames)>;

    static constexpr int kMaxBlockSize = 16384;
    static constexpr const char* kHostName = "HALVO Render";

    // A parameter change that lands on the block containing frame (hosts hand automation with the
    // block it belongs to). Wrapped in an edit gesture, as a touch or an editor edit would be, so
    // that parameters a plug-in takes up at the end of a gesture follow too.
    struct ParameterChange {
        std::uint64_t frame;
        int index;
        float normalised;
    };

    struct Result {
        std::uint64_t inputFrames = 0;
        std::uint64_t outputFrames = 0;
    };

    // Whether the plug-in failed to build what it was asked to play (a chain its loader thread could
    // not make, and played on without); plug-ins that say nothing of it get none.
    using BuildCheck = std::function<bool(Toolkit::PluginInterface&)>;
    // What render() throws when the check finds a failed build.
    class BuildFailure : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
    };

    // Creates the plug-in; throws std::runtime_error when the factory gives none.
    explicit RenderSession(const PluginFactory& factory, BuildCheck buildFailed = {});
    // Stops the plug-in, unregisters and destroys it.
    ~RenderSession() override;
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    Toolkit::PluginInterface& plugin() { return *pluginObject; }

    // Chooses the channel configuration for an input of this many channels (mono and stereo by
    // name, other counts as the first speakers of the model), the output the same layout when the
    // plug-in takes it, else stereo. Throws std::invalid_argument "unsupported channel count ...".
    // Then sets sample rate, block size and offline mode (stopped: nothing restarts).
    void configure(int inputChannels, double sampleRate, int blockSize);
    int inputChannels() const { return inputCount; }
    int outputChannels() const { return outputCount; }

    // The state chunk as the plug-in writes it, and loading one (throws std::runtime_error when the
    // plug-in refuses it).
    std::string saveState();
    void loadState(const std::string& chunk);
    // Merges patch into the chunk's "data"/"custom" object and loads the result back, so the
    // parameters stay as they are.
    void mergeCustomState(const nlohmann::json& patch);

    // Sets a parameter now (before start it reaches the plug-in with the first block).
    void setParameter(int index, float normalised);

    // Starts the plug-in and reads its latency; throws std::runtime_error when it does not start
    // (it would pass the input through unprocessed).
    void start();
    int latency() const { return latencySamples; }

    // Renders until the input ends and tailFrames more have been delivered, after one frame of
    // silence whose output is dropped: the input starts from silence, as after a host's stopped
    // transport, so a sound on its first frame is not taken for a cut into one. changes must be
    // sorted by frame. The progress callback, when given, is called after every block. Throws
    // BuildFailure at the end when the build check finds a failed build.
    Result render(const InputSource& input, const OutputSink& output, std::uint64_t tailFrames,
                  const std::vector<ParameterChange>& changes = {}, const ProgressCallback& progress = {});

    // Whether the plug-in reported a new latency after start (the render keeps the first).
    bool latencyChangedDuringRender() const { return latencyChanged; }

  private:
    struct PluginDestroyer {
        void operator()(Toolkit::PluginInterface* plugin) const;
    };

    bool notify(int what, void* data) override;

    std::unique_ptr<Toolkit::PluginInterface, PluginDestroyer> pluginObject;
    BuildCheck buildFailed;
    int inputCount = 0;
    int outputCount = 0;
    int block = 512;
    double rate = 0.0;
    int latencySamples = 0;
    bool started = false;
    bool latencyChanged = false;
    std::uint64_t position = 0; // plug-in frames processed, for the host's transport
};

} // namespace halvo::tools
