#pragma once
// The reverb's engine, one per plug-in instance. Off the audio thread it takes the configuration
// at start and a description of the listening set-up whenever that changes; each description is
// built into a chain on a loader thread. On the audio thread it pans and balances the inputs with
// smoothed gains and runs the current chain through the faded processor, which swaps chains with
// a crossfade and hands retired ones to the deleter pool. The engine keeps the input it played,
// so that a new chain starts warm: it sounds as if it had been playing all along.

#include "common/dsp/SmoothedGain.h"
#include "dsp/QConvolutionReverb.h"
#include "reverb/ChainLiveValues.h"
#include "reverb/ConfigData.h"
#include "toolkit_multiwindow/Benaphore.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace halvo {
template <typename T> class ThreadPool;
class RealtimeThreadPool;
namespace dsp {
class AudioThreadScheduling;
template <typename Data, typename Processor> class FadedProcessor;
} // namespace dsp
} // namespace halvo

namespace halvo::tarrow::data {
class QPackData;
}

namespace halvo::tarrow::audioprocessor {

class BuildObserver;
class ImpulseCache;
class InputHistory;
class PositionProcessorChain;

class ImpulseAudioProcessor {
  public:
    static constexpr int kNumMicrophones = 9;
    static constexpr int kNumSpeakerColumns = 51;
    static constexpr int kNumEqBands = 5;
    // The engine's fixed channel limits: more are refused by setup.
    static constexpr int kMaxInputs = 16;
    static constexpr int kMaxOutputs = 16;
    // The longest block the engine plays at once; its callers cut longer host blocks. A chain plays
    // its block through the convolver in one call, so it is the convolver's longest.
    static constexpr std::uint32_t kMaxChainBlock = QConvolutionReverb::kMaxSamples;

    // Everything one chain is built from.
    struct PositionProcessorDTO {
        struct CutOffOverride {
            double seconds = 0.0;
            bool present = false;
            bool operator==(const CutOffOverride&) const = default;
        };
        struct Channel {
            std::int32_t positionIndex = 0;
            std::int32_t angle = 0;
            // [microphone][speaker column]: linear gains and delays in seconds.
            std::vector<std::vector<double>> wetGainMatrix;
            std::vector<std::vector<double>> delayMatrix;
            std::array<CutOffOverride, kNumMicrophones> cutOffOverrides{};
            bool operator==(const Channel&) const = default;
        };
        struct EqBand {
            std::uint32_t filterType = 0;
            float frequency = 1000.0f;
            float gain = 1.0f;
            float q = 0.707f;
            float enabled = 0.0f;
            bool operator==(const EqBand&) const = default;
        };

        std::vector<Channel> channels;
        std::array<EqBand, kNumEqBands> eq{};
        double dryDelay = 0.0;
        double timeStretch = 1.0;

        bool operator==(const PositionProcessorDTO&) const = default;
    };

    using Faded = dsp::FadedProcessor<PositionProcessorDTO, PositionProcessorChain>;
    using LoaderPool = ThreadPool<PositionProcessorChain*>;

    explicit ImpulseAudioProcessor(std::shared_ptr<const data::QPackData> pack);
    // Hands the faded processor, its builds and its chains to the deleter of the last setup and
    // returns: the deleter frees them (and its owner's end waits for that).
    ~ImpulseAudioProcessor();
    ImpulseAudioProcessor(const ImpulseAudioProcessor&) = delete;
    ImpulseAudioProcessor& operator=(const ImpulseAudioProcessor&) = delete;

    // Main thread. True when a new configuration was accepted and a new faded processor put in
    // place (then a fresh description must follow). May wait for a running block; the replaced
    // processor, its builds and its chains go to the deleter, which must outlive the engine.
    bool setup(ConfigData config, LoaderPool& loader, RealtimeThreadPool& deleter);
    // Main thread. Starts the build of a new chain; never waits for a build it abandons.
    void setNewData(const PositionProcessorDTO& dto);

    // Audio thread: inputs and outputs in speaker-bit order, at most the set-up's block size (a set-up
    // without one, or with a longer one, takes kMaxChainBlock); a longer block plays silence. Also
    // records the calling thread's scheduling, which the chains' convolution workers follow.
    void process(float** inputs, float** outputs, int numSamples) noexcept;
    // Audio thread, after process: whether the block played a chain. Without one (the first is
    // still being built) the outputs are silent.
    bool playedChain() const noexcept { return chainPlayed; }
    // Audio thread, after a block that played no chain: the caller played the input delayed by the
    // latency in its place. The first chain then catches up with the kept input before it takes
    // over, warm and at its gains' targets, and the caller crossfades to it; without a stand-in it
    // starts from silence.
    void stoodIn() noexcept { covering = true; }
    // Back to what a new engine plays: every chain's history cleared, and the engine's input
    // history with it (a chain still to come starts from silence too), and the pan and balance
    // gains silent at rest. The plug-in's reset (under its configuration lock) or the audio thread.
    void restart() noexcept;
    // Audio thread. Going offline waits for the newest pending build and plays it at once; while
    // offline, every block waits for the builds still pending and starts the crossfade to the newest.
    // Going back to real time waits for nothing.
    void setOffline(bool offline) noexcept;
    // Audio thread, once a block before process: whether the chain of the newest description is
    // still to come: not yet taken into play when the last block played the engine, not yet built
    // when it stood still (silence, bypass), where nothing waits to be heard.
    bool newestChainPending() noexcept;
    // Audio thread, before process: the next block comes after silence (nothing has been played
    // since the engine last stood still, see SilenceGate), so its pan and balance gains and the
    // wet and dry gains of the chain that plays it stand at their targets at once instead of
    // ramping up, and a chain that is ready takes over without a crossfade.
    void playAfterSilence() noexcept { afterSilence = true; }

    void setDryWet(float value) noexcept;
    void setHighShelf(float value) noexcept;
    void setLowShelf(float value) noexcept;
    void setDryBalance(float value) noexcept;
    void setSourceCenter(float value) noexcept;
    void setSourceWidth(float value) noexcept;
    void setGain(float value) noexcept;

    static double getLatency() { return 64.0; }

    // Main thread: whether a build for the current set-up failed (it made nothing, or could not be
    // queued); the chain that was running played on in its place.
    bool hasFailedBuild() const noexcept;

    // For tests and diagnostics.
    const Faded* getFadedProcessor() const { return fadedProcessor.get(); }
    // For tests, the one seam into builds: every build of this engine that begins from here on
    // reports to the observer (null: none), which outlives the builds that took it; one that
    // holds BuildObserver::beginning holds the build, to show what does not wait for it.
    void observeBuilds(BuildObserver* observer) noexcept {
        observedBuilds->store(observer, std::memory_order_release);
    }
    std::uint32_t getChainBlockSize() const { return chainBlockSize; }

  private:
    void retire(std::unique_ptr<Faded> retired) noexcept;
    // Audio thread: process, with afterSilence as the caller left it.
    void playBlock(float** inputs, float** outputs, int numSamples) noexcept;

    std::shared_ptr<const data::QPackData> pack;
    // Recorded by process; shared with the chains, which may outlive the engine in the deleter.
    std::shared_ptr<dsp::AudioThreadScheduling> audioThread;
    // The impulses the last builds fetched, for the next builds of every set-up.
    std::shared_ptr<ImpulseCache> impulseCache;
    std::unique_ptr<Faded> fadedProcessor;
    // The input the chains of the current set-up have played, for the warm start of new ones.
    std::shared_ptr<InputHistory> history;
    // Main thread: where replaced faded processors go (the one of the last setup).
    RealtimeThreadPool* deleter = nullptr;
    // Read by each build as it begins, which may outlive the engine.
    std::shared_ptr<std::atomic<BuildObserver*>> observedBuilds =
        std::make_shared<std::atomic<BuildObserver*>>(nullptr);
    std::vector<std::vector<float>> workBuffers;
    std::array<float*, 32> workPointers{};
    // Position gain, dry/wet, shelves and output delay: read by the chains through pointers, and by
    // builds that prime their chains, which may still run after the engine has gone.
    std::shared_ptr<ChainLiveValues> live = std::make_shared<ChainLiveValues>();
    std::atomic<float> dryBalance{0.5f};
    std::atomic<float> sourceCenter{0.5f};
    std::atomic<float> sourceWidth{1.0f};
    std::vector<common::dsp::SmoothedGain> balanceGains;
    std::array<std::vector<common::dsp::SmoothedGain>, 2> panGains;
    std::uint64_t inputMask = 0;
    float sampleRate = 44100.0f;
    Benaphore lock;
    std::optional<ConfigData> lastConfig;
    bool offline = false;
    // Audio thread: the next block, or the one being played, comes after silence.
    bool afterSilence = false;
    bool playedSinceAsked = false;
    bool chainPlayed = false;
    // The caller stands in for the first chain until it arrives.
    bool covering = false;
    // The longest block process plays.
    std::uint32_t chainBlockSize = 0;
    int numOutputs = 0;
};

using PositionProcessorDTO = ImpulseAudioProcessor::PositionProcessorDTO;

} // namespace halvo::tarrow::audioprocessor
