#pragma once
// Turns one description into a ready chain on a loader thread: the microphone impulses of every
// channel fetched and trimmed, resampled to the working rate, mixed per output speaker, reshaped
// for the reverb time, loaded into a convolver, measured with noise for the wet level, and the
// chain's filters, delay lines and smoothers made. Gives up at its checkpoints once cancelled.

#include "dsp/SampleAllocator.h"
#include "reverb/ChainLiveValues.h"
#include "reverb/ConfigData.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/QPackData.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvo::dsp {
class AudioThreadScheduling;
}

namespace halvo::tarrow::audioprocessor {

class ImpulseCache;
class InputHistory;
class PositionProcessorChain;
class ResamplerTableCache;

// The seam through which a test watches, or steers, a build; the product has none. Called on the
// build's threads, outside any of the build's locks, so an observer may hold a thread for a
// bounded time to force an order.
class BuildObserver {
  public:
    virtual ~BuildObserver() = default;
    // On the loader as each build begins, before anything else: holding it here holds the build.
    virtual void beginning() {}
    // Just before each cancellation test, with the checkpoint's number (from 0).
    virtual void checkpoint(int) {}
    // On the fetching thread as a microphone's fetch begins, with the microphone's index: which of
    // the two fetching threads meets which microphone.
    virtual void fetching(std::size_t) {}
    // On the loader after each round of priming's catch-up with the audio thread, with the round's
    // number (from 0): the chain has heard the kept input written when the round began.
    virtual void primed(int) {}
};

// What the build callable carries: the engine's configuration, the pack and the engine's live
// values, which the chain reads on the audio thread.
struct PositionChainContext {
    ConfigData config;
    std::uint32_t blockSize = 0; // the largest block the chain is run with
    std::shared_ptr<const data::QPackData> pack;
    const ChainLiveValues* live = nullptr;
    // Keeps `live` for a build that outlives its engine (priming reads it).
    std::shared_ptr<const ChainLiveValues> liveValues;
    // The engine's audio thread, whose scheduling the convolver's workers follow.
    std::shared_ptr<const dsp::AudioThreadScheduling> audioThread;
    // The engine's recent input, which a finished chain is played before it is handed over, so
    // that it starts warm; none for a chain that starts from silence.
    std::shared_ptr<const InputHistory> history;
    // The impulses of the last builds, which a build at the same position takes instead of
    // fetching them again; none fetches every one.
    std::shared_ptr<ImpulseCache> impulses;
    // Null in the product; outlives the build.
    BuildObserver* observer = nullptr;
};

// The host rates at which the hall is played. Below the lowest the impulse resampler's phases no
// longer fit its history; above the highest one build would hold hundreds of megabytes of
// impulses (2.5 s each, eighteen of them at once). Outside, the chain plays the dry signal.
inline constexpr double kLowestHallRate = 2902.0;
inline constexpr double kHighestHallRate = 384000.0;
bool hallPlaysAt(double sampleRate) noexcept;
// What the editor tells the user at a rate where the hall is not played; empty where it is and
// before a rate is set (0).
std::string hallCondition(double sampleRate);

// None when cancelled; throws the pack's, the decoder's and the matrix's errors. At a rate where
// the hall is not played, a chain that plays the dry signal at the convolution's latency.
PositionProcessorChain* buildPositionChain(const PositionChainContext& context,
                                           const PositionProcessorDTO& dto,
                                           const std::atomic<bool>& cancelled);

// The entry's impulse at targetRate (44100 exactly: as decoded); empty when the pack has none or
// once `cancelled` is set.
halvo::dsp::SampleVector fetchImpulse(double targetRate, const data::QPackData& pack,
                                      const data::QPackData::IndexEntry& entry, double startOverride,
                                      bool hasOverride, ResamplerTableCache& tables,
                                      const std::atomic<bool>* cancelled = nullptr);

// n uniform values in [0, 1) from a fresh MT19937 at its default seed: the same on every call.
halvo::dsp::SampleVector makeNoise(int n);

} // namespace halvo::tarrow::audioprocessor
